#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

struct Ran
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the command line in folder with its own trash, standard input fed from input.
Ran run_cli(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder + u"/.home"_s);
    environment.insert(u"XDG_DATA_HOME"_s, folder + u"/.home"_s);
    environment.insert(u"XDG_STATE_HOME"_s, folder + u"/.home/state"_s);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(AMBREL_CLI), arguments);
    if (!process.waitForStarted())
        qFatal("the command line did not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("the command line did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
}

QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QByteArray small_png(QRgb colour, int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return encoded_image(image, "png");
}

// Lines that say a file gets a new name.
QStringList arrows(const QString &out)
{
    return out.split(u'\n', Qt::SkipEmptyParts).filter(u" -> "_s);
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // The dry run prints what the run then does, by the same walk.
    void dry_run_says_what_the_run_does_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("rule");
        QTest::addColumn<int>("status");
        QTest::newRow("numbered") << QStringList{u"b.png"_s, u"a.png"_s, u"c.txt"_s} << QStringList{u"--pattern"_s, u"Trip-@@"_s} << 0;
        QTest::newRow("a taken name gets a suffix")
            << QStringList{u"x1.png"_s, u"x2.png"_s, u"x.png"_s} << QStringList{u"--after-chars"_s, u"1"_s} << 0;
        QTest::newRow("remove, one unchanged") << QStringList{u"a copy.png"_s, u"b.png"_s} << QStringList{u"--remove"_s, u" copy"_s} << 0;
        QTest::newRow("stops at a separator")
            << QStringList{u"one.png"_s, u"two.png"_s, u"three.png"_s} << QStringList{u"--pattern"_s, u"a/@"_s} << 1;
        QTest::newRow("fields") << QStringList{u"b.png"_s, u"a.txt"_s}
                                << QStringList{u"--pattern"_s, u"{taken}_{name}-{{@}}"_s} << 0;
        QTest::newRow("a separator from a date format")
            << QStringList{u"one.png"_s} << QStringList{u"--pattern"_s, u"{modified:yyyy/MM}"_s} << 1;
    }

    void dry_run_says_what_the_run_does()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, rule);
        QFETCH(int, status);
        QTemporaryDir tmp;
        for (const QString &name : files)
            write_test_file(tmp.filePath(name), name.toUtf8());
        const QStringList before = files_in(tmp.path());

        const Ran dry = run_cli(tmp.path(), QStringList{u"rename"_s} + rule + QStringList{u"--dry-run"_s, u"--"_s} + files);
        QCOMPARE(dry.status, status);
        QCOMPARE(files_in(tmp.path()), before);
        const Ran real = run_cli(tmp.path(), QStringList{u"rename"_s} + rule + QStringList{u"--"_s} + files);

        QCOMPARE(real.status, status);
        QCOMPARE(arrows(real.out), arrows(dry.out));
        if (status != 0)
            QVERIFY2(dry.out.contains(u"path separator"_s) && real.err.contains(u"path separator"_s), qPrintable(real.err));
    }

    void exit_statuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("no command") << QStringList() << 2 << u"Try 'ambrel-cli --help'"_s;
        QTest::newRow("unknown command") << QStringList{u"shrink"_s} << 2 << u"unknown command"_s;
        QTest::newRow("unknown option") << QStringList{u"rename"_s, u"--frob"_s, u"a.png"_s} << 2 << u"frob"_s;
        QTest::newRow("no rule") << QStringList{u"rename"_s, u"a.png"_s} << 2 << u"no rule"_s;
        QTest::newRow("two rules") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--after"_s, u"b"_s, u"a.png"_s} << 2
                                   << u"one rule"_s;
        QTest::newRow("X not a number") << QStringList{u"rename"_s, u"--after-chars"_s, u"x"_s, u"a.png"_s} << 2 << u"integer"_s;
        QTest::newRow("start without pattern") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--start"_s, u"3"_s, u"a.png"_s}
                                               << 2 << u"--start"_s;
        QTest::newRow("unknown format") << QStringList{u"convert"_s, u"--to"_s, u"gif"_s, u"a.png"_s} << 2 << u"unknown format"_s;
        QTest::newRow("no format") << QStringList{u"convert"_s, u"a.png"_s} << 2 << u"--to"_s;
        QTest::newRow("bad depth") << QStringList{u"convert"_s, u"--to"_s, u"png"_s, u"--depth"_s, u"deep"_s, u"."_s} << 2
                                   << u"depth"_s;
        QTest::newRow("a file that is gone") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"gone.png"_s} << 1 << u"no such file"_s;
        QTest::newRow("not an image") << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"fake.png"_s} << 1
                                      << u"could not be converted"_s;
        QTest::newRow("all done") << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"--keep"_s, u"a.png"_s} << 0
                                  << u"Converted 1 images."_s;
        QTest::newRow("nothing to undo") << QStringList{u"undo"_s} << 1 << u"No rename run can be undone."_s;
        QTest::newRow("help") << QStringList{u"convert"_s, u"--help"_s} << 0 << QString();
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << QString();
    }

    void exit_statuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));
        write_test_file(tmp.filePath(u"fake.png"_s), "not an image");

        const Ran ran = run_cli(tmp.path(), arguments);

        QCOMPARE(ran.status, status);
        QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
        if (status == 2)
            QCOMPARE(ran.out, QString());
    }

    // Names with spaces and line breaks travel whole through -0; a name the program cannot spell
    // is named as such and left alone, never taken for another file.
    void null_separated_names()
    {
        QTemporaryDir tmp;
        const QByteArrayList names{"with space.png", "line\nbreak.png"
#ifdef Q_OS_LINUX
                                   , "bad\xff.png"
#endif
        };
        QByteArray list;
        for (const QByteArray &name : names) {
            QFile file(QFile::decodeName(QFile::encodeName(tmp.path()) + '/' + name));
            if (name.contains('\xff')) {
                // Written by its bytes: the program's text cannot hold this name.
                const QByteArray path = QFile::encodeName(tmp.path()) + '/' + name;
                std::FILE *raw = std::fopen(path.constData(), "wb");
                QVERIFY(raw);
                std::fputs("keep me", raw);
                std::fclose(raw);
            } else {
                write_test_file(file.fileName(), small_png(qRgb(9, 9, 9)));
            }
            list += name + '\0';
        }

        const Ran ran = run_cli(tmp.path(), {u"convert"_s, u"--to"_s, u"bmp"_s, u"--keep"_s, u"-0"_s, u"-"_s}, list);

        QVERIFY(QFile::exists(tmp.filePath(u"with space.bmp"_s)));
        QVERIFY(QFile::exists(tmp.filePath(u"line\nbreak.bmp"_s)));
#ifdef Q_OS_LINUX
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(u"not in the system's encoding"_s), qPrintable(ran.err));
        std::FILE *bad = std::fopen((QFile::encodeName(tmp.path()) + "/bad\xff.png").constData(), "rb");
        QVERIFY(bad);
        char kept[16] = {};
        QCOMPARE(std::fread(kept, 1, sizeof kept, bad), size_t(7));
        std::fclose(bad);
        QCOMPARE(QByteArray(kept), QByteArray("keep me"));
#else
        QCOMPARE(ran.status, 0);
#endif
    }

    // A file already in the target format under its name is left as it is, which is no failure:
    // the dry run says so as the run does.
    void already_in_format_is_no_failure()
    {
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));
        const QStringList arguments{u"convert"_s, u"--to"_s, u"png"_s, u"--json"_s, u"a.png"_s};

        const Ran dry = run_cli(tmp.path(), arguments + QStringList{u"--dry-run"_s});
        const Ran real = run_cli(tmp.path(), arguments);

        QCOMPARE(dry.status, 0);
        QCOMPARE(real.status, 0);
        for (const Ran &ran : {dry, real}) {
            const QJsonObject first = QJsonDocument::fromJson(ran.out.section(u'\n', 0, 0).toUtf8()).object();
            QCOMPARE(first.value(u"status"_s).toString(), u"unchanged"_s);
        }
        QCOMPARE(files_in(tmp.path()), QStringList{u"a.png"_s});
    }

    void json_holds_one_object_per_file()
    {
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));
        write_test_file(tmp.filePath(u"b.png"_s), "broken");

        const Ran ran = run_cli(tmp.path(), {u"convert"_s, u"--to"_s, u"jpg"_s, u"--keep"_s, u"--json"_s, u"a.png"_s, u"b.png"_s});

        QCOMPARE(ran.status, 1);
        const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QList<QJsonObject> objects;
        for (const QString &line : lines) {
            QJsonParseError error;
            objects.append(QJsonDocument::fromJson(line.toUtf8(), &error).object());
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
        QCOMPARE(objects.at(0).value(u"status"_s).toString(), u"converted"_s);
        QCOMPARE(objects.at(1).value(u"status"_s).toString(), u"failed"_s);
        QVERIFY(!objects.at(1).value(u"error"_s).toString().isEmpty());
        QCOMPARE(objects.at(2).value(u"failed"_s).toInt(), 1);
    }

#ifdef Q_OS_UNIX
    // Ctrl+C stops between files as Stop does: what was written is whole, the rest untouched.
    void interrupt_stops_between_files()
    {
        QTemporaryDir tmp;
        QImage noise(600, 600, QImage::Format_RGB32);
        quint32 state = 7;
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                noise.setPixel(x, y, state);
            }
        }
        const QByteArray jpeg = encoded_image(noise, "jpeg");
        QStringList arguments{u"convert"_s, u"--to"_s, u"png"_s, u"--jobs"_s, u"1"_s};
        for (int index = 0; index < 60; ++index) {
            write_test_file(tmp.filePath(u"n%1.jpg"_s.arg(index, 2, 10, QLatin1Char('0'))), jpeg);
            arguments.append(u"n%1.jpg"_s.arg(index, 2, 10, QLatin1Char('0')));
        }
        QProcess process;
        process.setWorkingDirectory(tmp.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, tmp.filePath(u".home"_s));
        environment.insert(u"XDG_DATA_HOME"_s, tmp.filePath(u".home"_s));
        environment.insert(u"XDG_STATE_HOME"_s, tmp.filePath(u".home"_s));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(AMBREL_CLI), arguments);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(process.bytesAvailable() > 0 || process.state() != QProcess::Running, 60000);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));

        QCOMPARE(process.exitCode(), 130);
        const QStringList left = files_in(tmp.path());
        const QStringList converted = left.filter(u".png"_s);
        QVERIFY2(!converted.isEmpty() && converted.size() < 60, qPrintable(left.join(u' ')));
        QCOMPARE(left.size(), 60);  // every file is either its original or its new image
        for (const QString &name : converted)
            QCOMPARE(QImageReader(tmp.filePath(name)).read().size(), QSize(600, 600));
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(u"Stopped:"_s));
    }
#endif

    // The manual's examples run as written.
    void manual_examples_run()
    {
        QFile manual(QStringLiteral(AMBREL_MANUAL));
        QVERIFY(manual.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(manual.readAll());
        const qsizetype begin = text.indexOf(u".EX\n"_s);
        const qsizetype end = text.indexOf(u".EE\n"_s);
        QVERIFY(begin >= 0 && end > begin);
        const QStringList examples = text.mid(begin + 4, end - begin - 4).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(examples.size() >= 4);
        QTemporaryDir tmp;
        QTemporaryDir home;  // outside the folder, which the examples search
        write_test_file(tmp.filePath(u"photo-a.jpg"_s), encoded_image(QImage(8, 8, QImage::Format_RGB32), "jpeg"));
        write_test_file(tmp.filePath(u"photo-b.jpg"_s), encoded_image(QImage(8, 8, QImage::Format_RGB32), "jpeg"));
        write_test_file(tmp.filePath(u"notes (copy).txt"_s), "notes");
        const QString folder = QFileInfo(QStringLiteral(AMBREL_CLI)).absolutePath();
        for (QString example : examples) {
            example.replace(u"\\-"_s, u"-"_s);
            QProcess shell;
            shell.setWorkingDirectory(tmp.path());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"PATH"_s, folder + u':' + environment.value(u"PATH"_s));
            environment.insert(u"HOME"_s, home.path());
            environment.insert(u"XDG_DATA_HOME"_s, home.path());
            environment.insert(u"XDG_STATE_HOME"_s, home.path());
            shell.setProcessEnvironment(environment);
            shell.start(u"bash"_s, {u"-c"_s, u"set -o pipefail; "_s + example});
            QVERIFY(shell.waitForFinished(60000));
            QVERIFY2(shell.exitCode() == 0, qPrintable(example + u": "_s + QString::fromLocal8Bit(shell.readAllStandardError())));
        }
        QVERIFY(QFile::exists(tmp.filePath(u"notes.txt"_s)));
        QVERIFY(QFile::exists(tmp.filePath(u"Trip-001.tiff"_s)));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
