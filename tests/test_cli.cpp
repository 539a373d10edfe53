/*
 * Starts the built command-line program as a child process in a temporary folder and judges it
 * from outside: by exit status, by the text on its two output streams and by the files left on
 * disk. A test writes its input files, runs the program through run_cli, run_shell or a QProcess
 * of its own, then compares. Where a method has a partner ending in _data, Qt Test runs it once
 * per row of that table, and QFETCH reads the row's columns. The child's home and data folders are
 * temporary, so runs share an undo journal just where a test starts them in one folder.
 */
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "image_fixtures.h"
#include "photo_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

// What a finished child left behind. Both streams are decoded from the local 8-bit encoding, so
// expected texts with letters outside ASCII need a locale that can hold them.
struct Ran
{
    // The exit code, or -1 after a crash. No table expects -1, so a child that a signal killed
    // cannot pass for one that exited by itself.
    int status = -1;
    QString out;
    QString err;
};

// Runs the command line in folder with its own trash, standard input fed from input.
Ran run_cli(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    // The call blocks until the child has ended, so a test can look at the folder right after it.
    // It suits runs that end by themselves; tests that must act on a running child keep a QProcess
    // of their own.
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The leading dot matters: the listings in these tests that walk folders leave hidden ones
    // out, so what the program keeps under .home is not counted among a run's results.
    environment.insert(u"HOME"_s, folder + u"/.home"_s);
    environment.insert(u"XDG_DATA_HOME"_s, folder + u"/.home"_s);
    environment.insert(u"XDG_STATE_HOME"_s, folder + u"/.home/state"_s);
    // Has to come before start(): a child gets its environment when it is created, and a later
    // change would not reach it.
    process.setProcessEnvironment(environment);
    // The arguments go to the program as a list, with no shell between. Spaces, "$1" or "(a+)+$"
    // therefore arrive exactly as a test writes them.
    process.start(QStringLiteral(AMBREL_CLI), arguments);
    // qFatal ends the whole test program. QVERIFY cannot be used here, because on failure it
    // returns without a value and this function has to return a Ran.
    if (!process.waitForStarted())
        qFatal("the command line did not start");
    // The bytes are queued here and sent while waitForFinished runs. Closing the channel next lets
    // them go out first and then gives the child an end of input; without it a run that reads its
    // list from "-" would wait until the timeout.
    process.write(input);
    process.closeWriteChannel();
    // Two minutes at most, in milliseconds. The wait also collects the child's output, so a child
    // that prints a lot does not block on a full pipe.
    if (!process.waitForFinished(120000))
        qFatal("the command line did not finish");
    // exitCode() has a meaning just after a normal exit, so exitStatus() is asked first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
}

// The environment every run gets: a home, a trash and a journal folder of its own in folder.
QProcessEnvironment own_environment(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder + u"/.home"_s);
    environment.insert(u"XDG_DATA_HOME"_s, folder + u"/.home"_s);
    environment.insert(u"XDG_STATE_HOME"_s, folder + u"/.home/state"_s);
    // The folder of the built program goes in front of the inherited PATH, so "ambrel-cli" in a
    // script finds this build before an installed one.
    environment.insert(u"PATH"_s, QFileInfo(QStringLiteral(AMBREL_CLI)).absolutePath() + QDir::listSeparator()
                                      + environment.value(u"PATH"_s));
    return environment;
}

// Runs a bash script in folder, with the command line on its PATH: for words that are bytes no
// text holds.
Ran run_shell(const QString &folder, const QString &script)
{
    // There is no separate wait for the start: waitForFinished also returns false when bash could
    // not be started, so the one check covers both cases.
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setProcessEnvironment(own_environment(folder));
    // bash returns the status of the script's last command, and for a pipeline that of its last
    // part. A script whose status is tested must therefore end with the ambrel-cli call.
    shell.start(u"bash"_s, {u"-c"_s, script});
    if (!shell.waitForFinished(120000))
        qFatal("the shell did not finish");
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
            QString::fromLocal8Bit(shell.readAllStandardOutput()), QString::fromLocal8Bit(shell.readAllStandardError())};
}

// Lists the visible files directly in folder; subfolders and dot files are left out. The order is
// by characters and not by number, so expected lists must have "a10.jpg" before "a2.jpg".
QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The lines of --json output, each an object.
QList<QJsonObject> json_objects(const QString &out)
{
    // The list keeps the order of the lines, with the closing summary, where a command prints one,
    // as its last element. Callers count it in: two files give three objects.
    QList<QJsonObject> objects;
    // Splitting at line breaks cannot cut an object in two as long as each is printed on one line,
    // because a line break inside a JSON string has to be escaped.
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        // A line that is valid JSON but no object gives an empty object here. It passes the check
        // below and shows up later, when the caller looks for its keys.
        objects.append(QJsonDocument::fromJson(line.toUtf8(), &error).object());
        if (error.error != QJsonParseError::NoError)
            qFatal("not JSON: %s", qPrintable(line));
    }
    return objects;
}

#ifdef Q_OS_LINUX
// Whether the signal mask on the line of /proc/PID/status that starts with field holds sig.
bool status_mask_holds(qint64 pid, const QByteArray &field, int sig)
{
    // The file exists as long as the process does. Once the process is gone it cannot be opened
    // and the answer is false: signal_and_wait then stops waiting, while a wait for catches() goes
    // on to its timeout.
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The mask is one hexadecimal number in which signal n is bit n - 1. For SIGINT, signal 2,
        // a mask of 4002 shifted right by 1 gives 2001, whose lowest bit is 1, so the signal is
        // held.
        if (line.startsWith(field))
            return (line.mid(field.size()).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

// Whether the process catches sig: once it does, a signal reaches the program, not the default.
bool catches(qint64 pid, int sig)
{
    // SigCgt is the set of signals that have a handler. It is empty of sig until the program has
    // installed its own, which takes a moment after the start.
    return status_mask_holds(pid, "SigCgt:", sig);
}

// Sends sig and waits until the process has taken it: two signals sent at once may arrive as one.
void signal_and_wait(qint64 pid, int sig)
{
    ::kill(pid_t(pid), sig);
    // ShdPnd holds the signals sent to the process as a whole, which is where kill() puts them;
    // the bit clears once a thread takes the signal. The macro runs the event loop while it polls,
    // so the QProcess may already know of the child's end when this returns.
    QTRY_VERIFY_WITH_TIMEOUT(!status_mask_holds(pid, "ShdPnd:", sig), 30000);
}
#endif

// The bytes of a square PNG in one colour, side pixels wide. It decodes as a real image yet is
// tiny, for tests where the picture itself does not matter.
QByteArray small_png(QRgb colour, int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return encoded_image(image, "png");
}

// Lines that say a file gets a new name.
QStringList arrows(const QString &out)
{
    // The lines keep their order. Summaries and reasons have no arrow and drop out, so the plan of
    // a dry run can be compared with the report of a run even though their other lines differ.
    return out.split(u'\n', Qt::SkipEmptyParts).filter(u" -> "_s);
}

} // namespace

// Holds no fields: whatever a test needs lives in its own method and goes with its QTemporaryDir,
// so the tests can be run singly or in another order.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // The dry run prints what the run then does, by the same walk.
    void dry_run_says_what_the_run_does_data()
    {
        // "files" are created and then passed in this order, "rule" is the options between the
        // command and the files, and "status" is the exit status both the dry run and the run must
        // give.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("rule");
        QTest::addColumn<int>("status");
        QTest::newRow("numbered") << QStringList{u"b.png"_s, u"a.png"_s, u"c.txt"_s} << QStringList{u"--pattern"_s, u"Trip-@@"_s} << 0;
        // Keeping one character turns both x1.png and x2.png into x.png, a name that x.png itself
        // already has. The dry run has to foresee the suffixes the run will give.
        QTest::newRow("a taken name gets a suffix")
            << QStringList{u"x1.png"_s, u"x2.png"_s, u"x.png"_s} << QStringList{u"--after-chars"_s, u"1"_s} << 0;
        // "a copy.png" becomes "a.png". "b.png" does not hold the text, and a file without a
        // change does not raise the status.
        QTest::newRow("remove, one unchanged") << QStringList{u"a copy.png"_s, u"b.png"_s} << QStringList{u"--remove"_s, u" copy"_s} << 0;
        QTest::newRow("stops at a separator")
            << QStringList{u"one.png"_s, u"two.png"_s, u"three.png"_s} << QStringList{u"--pattern"_s, u"a/@"_s} << 1;
        QTest::newRow("fields") << QStringList{u"b.png"_s, u"a.txt"_s}
                                << QStringList{u"--pattern"_s, u"{taken}_{name}-{{@}}"_s} << 0;
        // Here the slash comes out of the date format inside a field, so the check has to look at
        // the finished name.
        QTest::newRow("a separator from a date format")
            << QStringList{u"one.png"_s} << QStringList{u"--pattern"_s, u"{modified:yyyy/MM}"_s} << 1;
    }

    // No expected names are written down. The dry run and the run are compared with each other, so
    // a row passes when both come to the same plan, whatever the names in it are.
    void dry_run_says_what_the_run_does()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, rule);
        QFETCH(int, status);
        QTemporaryDir tmp;
        // Each file holds its own name as content.
        for (const QString &name : files)
            write_test_file(tmp.filePath(name), name.toUtf8());
        const QStringList before = files_in(tmp.path());

        // The dry run has to come first: the run changes the names that both must start from. "--"
        // ends the options, so a file name cannot be read as one.
        const Ran dry = run_cli(tmp.path(), QStringList{u"rename"_s} + rule + QStringList{u"--dry-run"_s, u"--"_s} + files);
        QCOMPARE(dry.status, status);
        QCOMPARE(files_in(tmp.path()), before);
        const Ran real = run_cli(tmp.path(), QStringList{u"rename"_s} + rule + QStringList{u"--"_s} + files);

        QCOMPARE(real.status, status);
        // The same lines in the same order, also at status 1: what is listed before the stop must
        // agree too.
        QCOMPARE(arrows(real.out), arrows(dry.out));
        // The reason for the stop is expected in different places: on standard output for a dry
        // run, where it is part of the plan, and on standard error for the run.
        if (status != 0)
            QVERIFY2(dry.out.contains(u"path separator"_s) && real.err.contains(u"path separator"_s), qPrintable(real.err));
    }

    // Three statuses are told apart: 2 for a command line that makes no sense, 1 for a valid one
    // whose work could not be done, 0 for success. "says" is text that standard error must
    // contain; a row with QString() asks nothing of it, since every text contains the empty one.
    void exit_statuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // With no command, standard error points to the help and the status is 2, as for other
        // mistakes in the command line.
        QTest::newRow("no command") << QStringList() << 2 << u"Try 'ambrel-cli --help'"_s;
        QTest::newRow("unknown command") << QStringList{u"shrink"_s} << 2 << u"unknown command"_s;
        QTest::newRow("unknown option") << QStringList{u"rename"_s, u"--frob"_s, u"a.png"_s} << 2 << u"frob"_s;
        QTest::newRow("no rule") << QStringList{u"rename"_s, u"a.png"_s} << 2 << u"no rule"_s;
        QTest::newRow("two rules") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--after"_s, u"b"_s, u"a.png"_s} << 2
                                   << u"one rule"_s;
        QTest::newRow("X not a number") << QStringList{u"rename"_s, u"--after-chars"_s, u"x"_s, u"a.png"_s} << 2 << u"integer"_s;
        QTest::newRow("start without pattern") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--start"_s, u"3"_s, u"a.png"_s}
                                               << 2 << u"--start"_s;
        // Both options are rules of their own, so together they are refused like the older pair
        // above. This shows that --replace and --case are counted among the rules.
        QTest::newRow("two rules, one of them new")
            << QStringList{u"rename"_s, u"--replace"_s, u"a"_s, u"--case"_s, u"lower"_s, u"a.png"_s} << 2 << u"one rule"_s;
        // This row and the next four give an option without the rule it belongs to. It is refused
        // with the rule's name and not silently ignored, so a typing mistake cannot rename files
        // in a way nobody asked for.
        QTest::newRow("with without replace") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--with"_s, u"b"_s, u"a.png"_s}
                                              << 2 << u"--with goes with --replace"_s;
        QTest::newRow("regex without replace") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--regex"_s, u"a.png"_s}
                                               << 2 << u"--regex goes with --replace"_s;
        QTest::newRow("ignore-case without replace")
            << QStringList{u"rename"_s, u"--after"_s, u"a"_s, u"--ignore-case"_s, u"a.png"_s} << 2
            << u"--ignore-case goes with --replace"_s;
        QTest::newRow("restart-numbers without pattern")
            << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"--restart-numbers"_s, u"a.png"_s} << 2
            << u"--restart-numbers goes with --pattern"_s;
        QTest::newRow("extension-too without case")
            << QStringList{u"rename"_s, u"--replace"_s, u"a"_s, u"--extension-too"_s, u"a.png"_s} << 2
            << u"--extension-too goes with --case"_s;
        // The words are matched in their exact spelling: capitals are refused, and so is the
        // longer caption in the next row.
        QTest::newRow("unknown case") << QStringList{u"rename"_s, u"--case"_s, u"LOWER"_s, u"a.png"_s} << 2
                                      << u"--case takes lower, upper, title or sentence"_s;
        QTest::newRow("a case caption is no case word") << QStringList{u"rename"_s, u"--case"_s, u"lower case"_s, u"a.png"_s}
                                                        << 2 << u"--case takes lower, upper, title or sentence"_s;
        // The empty QString reaches the program as an argument of its own. This is an option with
        // an empty value, which is not the same as an option left out, and the message has to say
        // so.
        QTest::newRow("empty case") << QStringList{u"rename"_s, u"--case"_s, QString(), u"a.png"_s} << 2
                                    << u"--case takes a value that is not empty"_s;
        QTest::newRow("empty text to replace") << QStringList{u"rename"_s, u"--replace"_s, QString(), u"a.png"_s} << 2
                                               << u"--replace takes a value that is not empty"_s;
        // The reason, and where in the expression as typed.
        QTest::newRow("invalid expression")
            << QStringList{u"rename"_s, u"--replace"_s, u"IMG_(\\d+"_s, u"--regex"_s, u"a.png"_s} << 2
            << u"--replace takes a valid regular expression: missing closing parenthesis at 8"_s;
        // The position counts from 0 in the expression as typed. In "a)" the parenthesis is
        // character 1; in the row above, "IMG_(\d+" is 8 characters long, so position 8 is its
        // end, where the closing parenthesis is missing.
        QTest::newRow("invalid expression, a bad group") << QStringList{u"rename"_s, u"--replace"_s, u"a)"_s, u"--regex"_s, u"a.png"_s}
                                                         << 2 << u"--replace takes a valid regular expression: unmatched closing parenthesis at 1"_s;
        QTest::newRow("unknown format") << QStringList{u"convert"_s, u"--to"_s, u"gif"_s, u"a.png"_s} << 2 << u"unknown format"_s;
        QTest::newRow("no format") << QStringList{u"convert"_s, u"a.png"_s} << 2 << u"--to"_s;
        QTest::newRow("bad depth") << QStringList{u"convert"_s, u"--to"_s, u"png"_s, u"--depth"_s, u"deep"_s, u"."_s} << 2
                                   << u"depth"_s;
        // The command line is valid and just the file is missing, hence status 1 and not 2.
        QTest::newRow("a file that is gone") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"gone.png"_s} << 1 << u"no such file"_s;
        // fake.png has the right extension but holds plain text, so the failure has to come from
        // reading its content.
        QTest::newRow("not an image") << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"fake.png"_s} << 1
                                      << u"could not be converted"_s;
        // The closing message is expected on standard error even when everything went well.
        // Standard output is left to the lines about the files.
        QTest::newRow("all done") << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"--keep"_s, u"a.png"_s} << 0
                                  << u"Converted 1 image."_s;
        // No file argument at all is a mistake with status 2. A list that was given but turns out
        // empty has status 0; empty_list_is_no_mistake tests that side.
        QTest::newRow("no files at all") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s} << 2 << u"no files given"_s;
        // The journal folder lies in this row's new temporary folder, so there is no earlier run
        // to find.
        QTest::newRow("nothing to undo") << QStringList{u"undo"_s} << 1 << u"No rename run can be undone."_s;
        // Help wins over the missing --to, which without --help is status 2.
        QTest::newRow("help") << QStringList{u"convert"_s, u"--help"_s} << 0 << QString();
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << QString();
    }

    // Every row gets the same two files, used or not, so a refusal comes from the arguments under
    // test and not from an absent a.png.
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
        // A command line that is refused prints nothing on standard output, so a program reading
        // from a pipe does not take an error message for a result.
        if (status == 2)
            QCOMPARE(ran.out, QString());
    }

    // --sort orders the files before the run as the list's orders do; every order here differs
    // from the others and from the order given.
    void sort_orders_the_files_data()
    {
        // "renamed" lists the old names in the order in which they received their numbers.
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("renamed");
        // "name" compares character by character, so a10 comes before a2 because "1" is below "2".
        // "natural" compares the digits as numbers, so 2 comes before 10.
        QTest::newRow("name") << u"name"_s << 0 << QStringList{u"a10.jpg"_s, u"a2.jpg"_s, u"b10.jpg"_s};
        QTest::newRow("natural") << u"natural"_s << 0 << QStringList{u"a2.jpg"_s, u"a10.jpg"_s, u"b10.jpg"_s};
        QTest::newRow("modified") << u"modified"_s << 0 << QStringList{u"b10.jpg"_s, u"a10.jpg"_s, u"a2.jpg"_s};
        // a2 was taken in 2019 and a10 in 2023. b10 has no date taken, so its modification date,
        // January 2021, puts it between them.
        QTest::newRow("taken, else modified") << u"taken"_s << 0 << QStringList{u"a2.jpg"_s, u"b10.jpg"_s, u"a10.jpg"_s};
        QTest::newRow("unknown order") << u"size"_s << 2 << QStringList();
    }

    // The three files are built so that names, dates taken and modification dates each give a
    // different order. They are passed in yet another one, so a sort that did nothing would be
    // noticed.
    void sort_orders_the_files()
    {
        QFETCH(QString, order);
        QFETCH(int, status);
        QFETCH(QStringList, renamed);
        QTemporaryDir tmp;
        using namespace photo_fixtures;
        const QDir dir(tmp.path());
        write_test_file(dir.filePath(u"a2.jpg"_s), jpeg_with(exif_block("2019:01:01 00:00:00")));
        write_test_file(dir.filePath(u"a10.jpg"_s), jpeg_with(exif_block("2023:01:01 00:00:00")));
        write_test_file(dir.filePath(u"b10.jpg"_s), plain_jpeg());
        // The dates are set after the files are written, because writing gives a file the current
        // time. A month lies between them, far more than a file system's rounding of times.
        set_modified(dir.filePath(u"b10.jpg"_s), QDateTime(QDate(2021, 1, 1), QTime(12, 0), Qt::LocalTime));
        set_modified(dir.filePath(u"a10.jpg"_s), QDateTime(QDate(2021, 2, 1), QTime(12, 0), Qt::LocalTime));
        set_modified(dir.filePath(u"a2.jpg"_s), QDateTime(QDate(2021, 3, 1), QTime(12, 0), Qt::LocalTime));

        // The numbers are handed out in sorted order, so the order of the output lines shows how
        // the files were sorted.
        const Ran ran = run_cli(tmp.path(), {u"rename"_s, u"--pattern"_s, u"N-@"_s, u"--sort"_s, order, u"b10.jpg"_s,
                                             u"a2.jpg"_s, u"a10.jpg"_s});
        QCOMPARE(ran.status, status);
        QStringList taken_in_order;
        // The old name is what stands left of the arrow. A refused order prints no lines, which
        // leaves the list empty as its row expects.
        for (const QString &line : ran.out.split(u'\n', Qt::SkipEmptyParts))
            taken_in_order.append(line.section(u" -> "_s, 0, 0));
        QCOMPARE(taken_in_order, renamed);
        if (status == 2) {
            QVERIFY2(ran.err.contains(u"unknown order 'size' (name, natural, modified or taken)"_s), qPrintable(ran.err));
            // An unknown order is refused before the first rename: the old names are still there.
            QCOMPARE(files_in(tmp.path()), (QStringList{u"a10.jpg"_s, u"a2.jpg"_s, u"b10.jpg"_s}));
        } else {
            // The new names alone do not show which file got which number; the comparison of the
            // lines above does that.
            QCOMPARE(files_in(tmp.path()), (QStringList{u"N-1.jpg"_s, u"N-2.jpg"_s, u"N-3.jpg"_s}));
        }
    }

    // Names with spaces and line breaks travel whole through -0; a name the program cannot spell
    // is named as such and left alone, never taken for another file.
    void null_separated_names()
    {
        // The names go in through standard input as raw bytes, because the bad one cannot be
        // written as a QString argument.
        QTemporaryDir tmp;
        // The name with the byte FF is tried on Linux, where a file name is a row of bytes that
        // need not be valid text.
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
                // fopen takes the path's bytes as they are. A Qt file class would first need the
                // path as a QString, and the byte would be lost on the way.
                std::FILE *raw = std::fopen(path.constData(), "wb");
                QVERIFY(raw);
                std::fputs("keep me", raw);
                std::fclose(raw);
            } else {
                write_test_file(file.fileName(), small_png(qRgb(9, 9, 9)));
            }
            // A NUL closes each name, the last one too, which is the form -0 reads. The line break
            // inside the second name is then an ordinary character.
            list += name + '\0';
        }

        const Ran ran = run_cli(tmp.path(), {u"convert"_s, u"--to"_s, u"bmp"_s, u"--keep"_s, u"-0"_s, u"-"_s}, list);

        QVERIFY(QFile::exists(tmp.filePath(u"with space.bmp"_s)));
        QVERIFY(QFile::exists(tmp.filePath(u"line\nbreak.bmp"_s)));
#ifdef Q_OS_LINUX
        // One name that cannot be held makes the status 1, yet the two files before it were
        // converted, as the checks above show.
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(u"not in the system's encoding"_s), qPrintable(ran.err));
        std::FILE *bad = std::fopen((QFile::encodeName(tmp.path()) + "/bad\xff.png").constData(), "rb");
        QVERIFY(bad);
        // The buffer is larger than the seven bytes of "keep me", so a count of 7 also shows that
        // nothing was added. The zeros it starts with end the string for the comparison below.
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
        // The converting commands leave out --keep, so a file that was needlessly rewritten or
        // moved to the trash would change the folder.
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));
        const QStringList arguments{u"convert"_s, u"--to"_s, u"png"_s, u"--json"_s, u"a.png"_s};

        const Ran dry = run_cli(tmp.path(), arguments + QStringList{u"--dry-run"_s});
        const Ran real = run_cli(tmp.path(), arguments);

        QCOMPARE(dry.status, 0);
        QCOMPARE(real.status, 0);
        for (const Ran &ran : {dry, real}) {
            // The first line is the file's own object; the summary comes after it.
            const QJsonObject first = QJsonDocument::fromJson(ran.out.section(u'\n', 0, 0).toUtf8()).object();
            QCOMPARE(first.value(u"status"_s).toString(), u"unchanged"_s);
        }
        // The same single file after both runs: no numbered copy beside it, and the original not
        // taken away.
        QCOMPARE(files_in(tmp.path()), QStringList{u"a.png"_s});
    }

    // A good and a broken image go through one run. The broken one must be reported in its own
    // line, and the summary must count it.
    void json_holds_one_object_per_file()
    {
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));
        write_test_file(tmp.filePath(u"b.png"_s), "broken");

        const Ran ran = run_cli(tmp.path(), {u"convert"_s, u"--to"_s, u"jpg"_s, u"--keep"_s, u"--json"_s, u"a.png"_s, u"b.png"_s});

        QCOMPARE(ran.status, 1);
        const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        // Two files and the closing summary.
        QCOMPARE(lines.size(), 3);
        QList<QJsonObject> objects;
        for (const QString &line : lines) {
            QJsonParseError error;
            objects.append(QJsonDocument::fromJson(line.toUtf8(), &error).object());
            // Checked here with QCOMPARE and not through json_objects, so a bad line fails this
            // test and does not end the whole test program.
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
        QCOMPARE(objects.at(0).value(u"status"_s).toString(), u"done"_s);
        QCOMPARE(objects.at(1).value(u"status"_s).toString(), u"failed"_s);
        QVERIFY(!objects.at(1).value(u"reason"_s).toString().isEmpty());
        QCOMPARE(objects.at(2).value(u"failed"_s).toInt(), 1);
    }

    // Every file has one object, with the same keys in every command, and the closing object
    // counts them by status. Files: a.png, b.png (no image), xa.txt; gone.png is missing.
    void json_gives_every_file_one_object_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("statuses");  // of the objects, in order
        QTest::addColumn<int>("status");
        // For convert: a missing file, a good image and a text file with an image's extension. The
        // missing one stands first, so the rows also show that it does not stop the files after
        // it.
        const QStringList files{u"gone.png"_s, u"a.png"_s, u"b.png"_s};
        // For rename with --remove a: gone.png is missing, xa.txt becomes x.txt, and b.png has no
        // "a" in its name and stays.
        const QStringList names{u"gone.png"_s, u"xa.txt"_s, u"b.png"_s};
        QTest::newRow("rename") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s} + names
                                << QStringList{u"refused"_s, u"done"_s, u"unchanged"_s} << 1;
        QTest::newRow("rename, dry run") << QStringList{u"rename"_s, u"--remove"_s, u"a"_s, u"-n"_s} + names
                                         << QStringList{u"refused"_s, u"planned"_s, u"unchanged"_s} << 1;
        // The slash makes the first new name impossible and the run stops there. b.png is not
        // tried and is reported as skipped, so it still has its object.
        QTest::newRow("rename stopped by a name it may not give")
            << QStringList{u"rename"_s, u"--pattern"_s, u"x/@"_s, u"a.png"_s, u"b.png"_s}
            << QStringList{u"refused"_s, u"skipped"_s} << 1;
        QTest::newRow("the same, dry run") << QStringList{u"rename"_s, u"--pattern"_s, u"x/@"_s, u"-n"_s, u"a.png"_s, u"b.png"_s}
                                           << QStringList{u"refused"_s, u"skipped"_s} << 1;
        QTest::newRow("convert") << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"--keep"_s} + files
                                 << QStringList{u"refused"_s, u"done"_s, u"failed"_s} << 1;
        // The dry run expects "refused" for b.png where the run above expects "failed": no
        // conversion has been tried that could fail, but the file is already known not to work.
        QTest::newRow("convert, dry run") << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"-n"_s} + files
                                          << QStringList{u"refused"_s, u"planned"_s, u"refused"_s} << 1;
        QTest::newRow("convert, one already in the format")
            << QStringList{u"convert"_s, u"--to"_s, u"png"_s, u"a.png"_s} << QStringList{u"unchanged"_s} << 0;
    }

    // Checks the shape of the output and not just its values: the keys, which of them are filled,
    // and a summary that agrees with the objects before it.
    void json_gives_every_file_one_object()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, statuses);
        QFETCH(int, status);
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));
        write_test_file(tmp.filePath(u"b.png"_s), "not an image");
        write_test_file(tmp.filePath(u"xa.txt"_s));

        const Ran ran = run_cli(tmp.path(), arguments + QStringList{u"--json"_s});

        QCOMPARE(ran.status, status);
        QList<QJsonObject> objects = json_objects(ran.out);
        QVERIFY(!objects.isEmpty());
        // takeLast removes the summary, so the loop below sees file objects alone. It needs a list
        // that is not empty, which the line above makes sure of.
        const QJsonObject summary = objects.takeLast();
        QStringList said;
        // In alphabetical order, because QJsonObject::keys() returns them sorted.
        const QStringList keys{u"file"_s, u"new"_s, u"notes"_s, u"reason"_s, u"status"_s};
        for (const QJsonObject &object : std::as_const(objects)) {
            QCOMPARE(object.keys(), keys);
            said.append(object.value(u"status"_s).toString());
            // A name where the file is or would be; a reason where it is not.
            const bool placed = said.last() == u"done"_s || said.last() == u"planned"_s || said.last() == u"unchanged"_s;
            // "new" and "reason" exclude each other: one is a string and the other is not. Both
            // keys are present either way, as the comparison of the keys shows, so a reader of the
            // output need not test for them.
            QCOMPARE(object.value(u"new"_s).isString(), placed);
            QCOMPARE(object.value(u"reason"_s).isString(), !placed);
        }
        QCOMPARE(said, statuses);
        QVERIFY(summary.value(u"summary"_s).toBool());
        QCOMPARE(summary.value(u"command"_s).toString(), arguments.first());
        // The rows spell the option "-n", which is why that is looked for here. A new row with
        // --dry-run would need this line changed.
        QCOMPARE(summary.value(u"dry_run"_s).toBool(), arguments.contains(u"-n"_s));
        QCOMPARE(summary.value(u"files"_s).toInt(), statuses.size());
        // The loop goes through the six statuses, so those that did not occur are checked to be 0
        // as well.
        for (const QString &name : {u"done"_s, u"planned"_s, u"unchanged"_s, u"failed"_s, u"refused"_s, u"skipped"_s})
            QCOMPARE(summary.value(name).toInt(), statuses.count(name));
        QCOMPARE(summary.value(u"exit_status"_s).toInt(), status);
        QCOMPARE(summary.value(u"interrupted"_s).toBool(), false);
        QVERIFY(!summary.value(u"message"_s).toString().isEmpty());
    }

    // A run's messages name the command line's own options and commands, in correct plurals.
    void messages_in_the_command_lines_words_data()
    {
        // "never_says" is wording that must not appear on standard error: the caption of a button
        // or field, or a wrong plural.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("never_says");
        // {name}{name} doubles 130 letters to 260, which with ".txt" is more than the 255 bytes
        // that common file systems allow. a.txt comes first and succeeds, so the error finds one
        // file already renamed.
        const QString long_name = QString(130, u'n') + u".txt"_s;
        QTest::newRow("renamed before an error")
            << QStringList{u"rename"_s, u"--pattern"_s, u"{name}{name}"_s, u"a.txt"_s, long_name} << 1
            << u"1 file was renamed before this. ambrel-cli undo gives it its old name back."_s << u"Undo Rename"_s;
        QTest::newRow("X not a number") << QStringList{u"rename"_s, u"--after-chars"_s, u"1x"_s, u"a.txt"_s} << 2
                                        << u"--after-chars takes an integer, not '1x'"_s << u"X characters"_s;
        QTest::newRow("an empty pattern") << QStringList{u"rename"_s, u"--pattern"_s, QString(), u"a.txt"_s} << 2
                                          << u"--pattern takes a value"_s << u"Please provide"_s;
        QTest::newRow("start not a number")
            << QStringList{u"rename"_s, u"--pattern"_s, u"@"_s, u"--start"_s, u"one"_s, u"a.txt"_s} << 2
            << u"--start takes an integer"_s << u"Start Number"_s;
        // The full stop right after "file" is part of the expected text, so "1 files." could not
        // match it.
        QTest::newRow("one file renamed") << QStringList{u"rename"_s, u"--pattern"_s, u"b"_s, u"a.txt"_s} << 0
                                          << u"Renamed 1 file.\n"_s << u"1 files"_s;
        QTest::newRow("one image converted")
            << QStringList{u"convert"_s, u"--to"_s, u"bmp"_s, u"--keep"_s, u"a.png"_s} << 0 << u"Converted 1 image.\n"_s
            << u"1 images"_s;
    }

    // All three files are written for every row. The long name has to be spelled as in the table,
    // or the first row would end with a missing file and not with a name that is too long.
    void messages_in_the_command_lines_words()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        QFETCH(QString, never_says);
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.txt"_s));
        write_test_file(tmp.filePath(QString(130, u'n') + u".txt"_s));
        write_test_file(tmp.filePath(u"a.png"_s), small_png(qRgb(1, 2, 3)));

        const Ran ran = run_cli(tmp.path(), arguments);

        QCOMPARE(ran.status, status);
        QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
        QVERIFY2(!ran.err.contains(never_says), qPrintable(ran.err));
    }

    // {taken} falls back to the modification date for a file without a date taken: its line and
    // its object say so, as the window marks its row; a photo with a date says nothing.
    void date_taken_fallback_is_marked_data()
    {
        // Dry run or run, text or JSON: the four combinations of two switches, so the note cannot
        // be lost in one of the forms.
        QTest::addColumn<bool>("dry");
        QTest::addColumn<bool>("json");
        QTest::newRow("dry run") << true << false;
        QTest::newRow("run") << false << false;
        QTest::newRow("dry run, JSON") << true << true;
        QTest::newRow("run, JSON") << false << true;
    }

    void date_taken_fallback_is_marked()
    {
        QFETCH(bool, dry);
        QFETCH(bool, json);
        QTemporaryDir tmp;
        // dated.jpg has a date in its EXIF block and undated.jpg has none, so within one run the
        // first must go without the note and the second must have it.
        write_test_file(tmp.filePath(u"dated.jpg"_s), photo_fixtures::jpeg_with(photo_fixtures::exif_block("2024:05:03 09:00:00")));
        write_test_file(tmp.filePath(u"undated.jpg"_s), photo_fixtures::plain_jpeg());
        QStringList arguments{u"rename"_s, u"--pattern"_s, u"{taken:yyyyMMdd}-@"_s, u"dated.jpg"_s, u"undated.jpg"_s};
        if (dry)
            arguments.append(u"-n"_s);
        if (json)
            arguments.append(u"--json"_s);

        const Ran ran = run_cli(tmp.path(), arguments);

        // Falling back to the modification date is a remark and not a failure.
        QCOMPARE(ran.status, 0);
        const QString note = u"no date taken: modification date used"_s;
        if (json) {
            const QList<QJsonObject> objects = json_objects(ran.out);
            // Two files and the summary. The photo with a date has an empty array under "notes",
            // not a missing key.
            QCOMPARE(objects.size(), 3);
            QCOMPARE(objects.at(0).value(u"notes"_s).toArray(), QJsonArray());
            QCOMPARE(objects.at(1).value(u"notes"_s).toArray(), QJsonArray{note});
        } else {
            const QStringList lines = arrows(ran.out);
            QCOMPARE(lines.size(), 2);
            QVERIFY2(!lines.at(0).contains(note), qPrintable(lines.at(0)));
            // endsWith ties the note to the end of the line, in brackets after the new name.
            QVERIFY2(lines.at(1).endsWith(u" ("_s + note + u')'), qPrintable(lines.at(1)));
        }
    }

    // {folder} is the name of the folder the file is in, however its path is typed.
    void folder_field_whatever_the_spelling()
    {
        // The program is started inside Lisbon, so the bare "abc.txt" has no folder in its path
        // and the name must come from the folder's real location. "./abd.txt" could give ".", and
        // the third path is absolute.
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir(u"Lisbon"_s));
        const QString folder = tmp.filePath(u"Lisbon"_s);
        for (const QString &name : {u"abc.txt"_s, u"abd.txt"_s, u"Makefile"_s})
            write_test_file(folder + u'/' + name);

        const Ran ran = run_cli(folder, {u"rename"_s, u"--pattern"_s, u"{folder}-@"_s, u"abc.txt"_s, u"./abd.txt"_s,
                                         folder + u"/Makefile"_s});

        QCOMPARE(ran.status, 0);
        // One count runs through the three spellings, so they are seen as the same folder.
        // Makefile has no extension, and its new name gets no dot.
        QCOMPARE(files_in(folder), (QStringList{u"Lisbon-1.txt"_s, u"Lisbon-2.txt"_s, u"Lisbon-3"_s}));
    }

    // Replace, Change case and numbers counted apart, end to end: the dry run plans the names
    // and renames nothing, the run gives them on disk, --json reports them both times, and
    // undo gives the old names back. Files are relative paths; a folder in one is made.
    void new_rules_end_to_end_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("rule");
        QTest::addColumn<QStringList>("after");  // every file on disk, sorted
        // "12-345" becomes "345-12" as the two groups change places. "a-b" has no digits, does not
        // match and keeps its name.
        QTest::newRow("numbers swapped by groups")
            << QStringList{u"12-345.txt"_s, u"a-b.txt"_s}
            << QStringList{u"--replace"_s, u"(\\d+)-(\\d+)"_s, u"--with"_s, u"$2-$1"_s, u"--regex"_s}
            << QStringList{u"345-12.txt"_s, u"a-b.txt"_s};
        // Without --regex, "$1" is plain text and no group. --ignore-case makes "img_" match
        // "IMG_" too.
        QTest::newRow("literal, in any case, $ taken as written")
            << QStringList{u"IMG_1.jpg"_s, u"img_2.jpg"_s}
            << QStringList{u"--replace"_s, u"img_"_s, u"--with"_s, u"$1 "_s, u"--ignore-case"_s}
            << QStringList{u"$1 1.jpg"_s, u"$1 2.jpg"_s};
        QTest::newRow("no --with removes") << QStringList{u"a copy.txt"_s} << QStringList{u"--replace"_s, u" copy"_s}
                                           << QStringList{u"a.txt"_s};
        // Both dots in "a.b.c" go, yet ".txt" keeps its own: the rule works on the name without
        // its extension.
        QTest::newRow("an empty --with removes") << QStringList{u"a.b.c.txt"_s}
                                                 << QStringList{u"--replace"_s, u"\\."_s, u"--with"_s, QString(), u"--regex"_s}
                                                 << QStringList{u"abc.txt"_s};
        QTest::newRow("lower case, extension too") << QStringList{u"IMG_1234.JPG"_s}
                                                   << QStringList{u"--case"_s, u"lower"_s, u"--extension-too"_s}
                                                   << QStringList{u"img_1234.jpg"_s};
        // The capital form of ß is two letters, so the name grows by one. A change of case made
        // letter by letter would miss this.
        QTest::newRow("upper case, extension kept") << QStringList{u"straße.jpg"_s} << QStringList{u"--case"_s, u"upper"_s}
                                                    << QStringList{u"STRASSE.jpg"_s};
        // A hyphen starts a new word as a space does, and with --extension-too the extension is
        // treated as a word as well.
        QTest::newRow("title case") << QStringList{u"my HOLIDAY-day.JPG"_s}
                                    << QStringList{u"--case"_s, u"title"_s, u"--extension-too"_s}
                                    << QStringList{u"My Holiday-Day.Jpg"_s};
        QTest::newRow("sentence case") << QStringList{u"hELLO World.TXT"_s}
                                       << QStringList{u"--case"_s, u"sentence"_s, u"--extension-too"_s}
                                       << QStringList{u"Hello world.txt"_s};
        // The folders alternate in the list, so a count that merely restarted when the folder
        // changes would give 00 twice in Rome. Each folder's count has to be remembered: 00, then
        // 01. --start 0 shows that 0 is taken as a real start.
        QTest::newRow("numbers restart in each folder")
            << QStringList{u"Rome/x.txt"_s, u"Oslo/y.txt"_s, u"Rome/z.txt"_s, u"Oslo/w.txt"_s}
            << QStringList{u"--pattern"_s, u"{folder}-@@"_s, u"--restart-numbers"_s, u"--start"_s, u"0"_s}
            << QStringList{u"Oslo/Oslo-00.txt"_s, u"Oslo/Oslo-01.txt"_s, u"Rome/Rome-00.txt"_s, u"Rome/Rome-01.txt"_s};
    }

    // The same expected list is compared three times: with the plan, with the names on disk and
    // with the run's report. undo must then bring back the list from the start.
    void new_rules_end_to_end()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, rule);
        QFETCH(QStringList, after);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        for (const QString &file : files) {
            // For a file without a folder the path is ".", which exists already, so mkpath
            // succeeds there as well.
            QVERIFY(dir.mkpath(QFileInfo(file).path()));
            write_test_file(dir.filePath(file), file.toUtf8());
        }
        // The files on disk, and the new names a run's objects give, relative and sorted.
        const auto on_disk = [&dir] {
            // Looks one folder deep, which is as deep as the table's files go; a row with deeper
            // paths would need more here. Hidden folders are not asked for, so .home stays out.
            QStringList found;
            for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                for (const QString &name : QDir(dir.filePath(folder)).entryList(QDir::Files))
                    found.append(folder + u'/' + name);
            }
            found += files_in(dir.path());
            // Sorted after the parts are joined, so the result does not depend on the order in
            // which the folders were read.
            found.sort();
            return found;
        };
        const auto reported = [&dir](const Ran &ran) {
            QStringList names;
            for (const QJsonObject &object : json_objects(ran.out)) {
                // The summary describes no file and has no new name, so it is passed over.
                if (!object.contains(u"summary"_s))
                    names.append(QDir::fromNativeSeparators(dir.relativeFilePath(object.value(u"new"_s).toString())));
            }
            names.sort();
            return names;
        };
        const QStringList before = on_disk();
        const QStringList options = QStringList{u"rename"_s} + rule + QStringList{u"--json"_s};

        // The dry run goes first, while the files still have their old names. Its plan is checked
        // against "after" although the disk must still equal "before".
        const Ran dry = run_cli(tmp.path(), options + QStringList{u"--dry-run"_s, u"--"_s} + files);
        QCOMPARE(dry.status, 0);
        QCOMPARE(on_disk(), before);
        QCOMPARE(reported(dry), after);

        const Ran ran = run_cli(tmp.path(), options + QStringList{u"--"_s} + files);
        QCOMPARE(ran.status, 0);
        QCOMPARE(on_disk(), after);
        QCOMPARE(reported(ran), after);

        // undo finds the run because it is started in the same folder and so gets the same
        // journal. The dry run must not have left an entry, or this undo might take that one.
        QCOMPARE(run_cli(tmp.path(), {u"undo"_s}).status, 0);
        QCOMPARE(on_disk(), before);
    }

    // An expression that backtracks without end stops the run at its name, with the reason,
    // in the dry run as in the run, and in a moment: nothing waits for it to finish.
    void runaway_expression_stops_the_run_data()
    {
        QTest::addColumn<bool>("dry");
        QTest::newRow("dry run") << true;
        QTest::newRow("run") << false;
    }

    void runaway_expression_stops_the_run()
    {
        QFETCH(bool, dry);
        QTemporaryDir tmp;
        // The expression needs the letters to reach the end of the name, but "!" follows them.
        // Forty letters can be split into groups in 2 to the power of 39 ways, and a matcher that
        // backtracks would try them one after another before giving up.
        const QString runaway = QString(40, u'a') + u'!';
        for (const QString &name : {u"b-a.txt"_s, runaway, u"c-a.txt"_s})
            write_test_file(tmp.filePath(name));
        // The difficult name stands in the middle: the file before it shows what is already done
        // at the stop, and the one after it that nothing further is tried.
        QStringList arguments{u"rename"_s, u"--replace"_s, u"(a+)+$"_s, u"--with"_s, u"z"_s, u"--regex"_s, u"--json"_s,
                              u"b-a.txt"_s, runaway, u"c-a.txt"_s};
        if (dry)
            arguments.append(u"--dry-run"_s);
        QElapsedTimer clock;
        clock.start();

        const Ran ran = run_cli(tmp.path(), arguments);

        // Thirty seconds lies well under the two minutes run_cli allows, so a slow run fails here
        // with this message and does not end the whole test program.
        QVERIFY2(clock.elapsed() < 30000, "the run waited for the expression");
        QCOMPARE(ran.status, 1);
        const QString reason = u"the expression takes too long on this name"_s;
        QVERIFY2(ran.err.contains(reason), qPrintable(ran.err));
        const QList<QJsonObject> objects = json_objects(ran.out);
        // Three files and the summary.
        QCOMPARE(objects.size(), 4);
        // b-a.txt comes before the stop: planned in a dry run, renamed to b-z.txt in a run. A stop
        // does not take back what was done.
        QCOMPARE(objects.at(0).value(u"status"_s).toString(), dry ? u"planned"_s : u"done"_s);
        QCOMPARE(objects.at(1).value(u"status"_s).toString(), u"refused"_s);
        QVERIFY2(objects.at(1).value(u"reason"_s).toString().contains(reason), qPrintable(ran.out));
        QCOMPARE(objects.at(2).value(u"status"_s).toString(), u"skipped"_s);
        QCOMPARE(files_in(tmp.path()), (QStringList{runaway, dry ? u"b-a.txt"_s : u"b-z.txt"_s, u"c-a.txt"_s}));
    }

    // A list that holds no names, as an empty pipe gives, is nothing to do, not a mistake.
    void empty_list_is_no_mistake_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // run_cli sends no input and closes the channel, which is what the program sees at the end
        // of an empty pipe.
        QTest::newRow("rename, standard input") << QStringList{u"rename"_s, u"--pattern"_s, u"X"_s, u"-"_s};
        QTest::newRow("convert, standard input") << QStringList{u"convert"_s, u"--to"_s, u"png"_s, u"-0"_s, u"-"_s};
        QTest::newRow("a list file") << QStringList{u"rename"_s, u"--pattern"_s, u"X"_s, u"--files-from"_s, u"list.txt"_s};
    }

    void empty_list_is_no_mistake()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir tmp;
        // Written for every row, though the row with --files-from is the one that reads it.
        write_test_file(tmp.filePath(u"list.txt"_s), QByteArray());

        const Ran ran = run_cli(tmp.path(), arguments);

        QCOMPARE(ran.status, 0);
        // The whole of standard error is compared, so no warning or usage text may come along.
        QCOMPARE(ran.err, u"No files.\n"_s);
        QCOMPARE(ran.out, QString());
    }

#ifdef Q_OS_LINUX
    // caf\xe9.txt (no UTF-8) beside caf\uFFFD.txt, the name it decodes to: however the first comes
    // in, it is said in the same words and left alone, and the second is never taken for it.
    void names_not_held_are_left_alone_data()
    {
        QTest::addColumn<QString>("command");     // bash; $bad holds the name's bytes
        QTest::addColumn<QStringList>("after");   // the names in top/ afterwards, caf\xe9.txt aside
        QTest::addColumn<int>("status");
        // The rows put a shell command together from this. The quotes around $bad keep its bytes
        // together as one word.
        const QString rename = u"ambrel-cli rename --pattern E-@ "_s;
        const QStringList untouched{u"caf\uFFFD.txt"_s};
        QTest::newRow("an argument") << rename + u"\"$bad\""_s << untouched << 1;
        QTest::newRow("a line of a list") << u"printf '%s\\n' \"$bad\" | "_s + rename + u"-"_s << untouched << 1;
        // The list is written to the folder above, so it does not turn up among the files in top.
        QTest::newRow("a list file") << u"printf '%s\\n' \"$bad\" >../list; "_s + rename + u"--files-from ../list"_s
                                     << untouched << 1;
        QTest::newRow("a convert argument") << u"ambrel-cli convert --to png \"$bad\""_s << untouched << 1;
        // The folder's other file is renamed as usual.
        QTest::newRow("a folder's file") << rename + u"."_s << QStringList{u"E-1.txt"_s} << 1;
    }

    void names_not_held_are_left_alone()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, after);
        QFETCH(int, status);
        QTemporaryDir tmp;
        // The test's files get a folder of their own below the temporary one, so the list file can
        // lie beside it and not in it.
        const QString top = tmp.filePath(u"top"_s);
        QVERIFY(QDir(tmp.path()).mkdir(u"top"_s));
        write_test_file(top + u"/caf\uFFFD.txt"_s, "decoded");
        const QByteArray bad = QFile::encodeName(top) + "/caf\xe9.txt";
        // QTemporaryDir cannot remove what it cannot name.
        const auto remove_bad = qScopeGuard([&bad] { ::unlink(bad.constData()); });
        // The path goes to the system as bytes, as QFile cannot express it. If open fails it
        // returns -1, close(-1) fails too, and the one check catches both.
        QVERIFY(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644)) == 0);

        // printf makes the byte from octal 351, which is 3 x 64 + 5 x 8 + 1 = 233, or hexadecimal
        // E9. The script's text itself then stays plain ASCII.
        const Ran ran = run_shell(top, u"bad=$(printf 'caf\\351.txt'); "_s + command);

        QCOMPARE(ran.status, status);
        // The message shows the byte as \xE9 and not as a replacement character, so it cannot be
        // confused with the name of the file beside it.
        QVERIFY2(ran.err.contains(u"caf\\xE9.txt: the name is not in the system's encoding, left alone"_s), qPrintable(ran.err));
        // Asked by the bytes of the path, because a check through QFile would look at the other
        // file.
        QVERIFY2(::access(bad.constData(), F_OK) == 0, "the file was moved");
        ::unlink(bad.constData());  // QDir would list it under the other file's name
        // With the undecodable file gone, what is listed can just be the second file, under its
        // old name or its new one.
        QCOMPARE(files_in(top), after);
    }

    // A line of a list with a NUL byte in it names no file, not the file named by the bytes
    // before the NUL.
    void name_with_a_nul_names_no_file_data()
    {
        // Both commands are tried, as each could pass a cut-off name on to the system.
        QTest::addColumn<QString>("command");
        QTest::newRow("rename") << u"ambrel-cli rename --pattern X --files-from ../list"_s;
        QTest::newRow("convert") << u"ambrel-cli convert --to jpg --files-from ../list"_s;
    }

    void name_with_a_nul_names_no_file()
    {
        QFETCH(QString, command);
        QTemporaryDir tmp;
        const QString top = tmp.filePath(u"top"_s);
        QVERIFY(QDir(tmp.path()).mkdir(u"top"_s));
        write_test_file(top + u"/a.png"_s, small_png(qRgb(10, 20, 30)));

        // The line holds "a.png", a NUL and "b.png". Since a.png exists, a program that stopped
        // reading at the NUL would rename or convert it, and the last check would show that.
        const Ran ran = run_shell(top, u"printf 'a.png\\000b.png\\n' >../list; "_s + command);

        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(u": no such file"_s), qPrintable(ran.err));
        QCOMPARE(files_in(top), QStringList{u"a.png"_s});
    }

    // A signal stops the reading of a list that is still open, with the status of its signal.
    void signals_stop_the_reading_of_a_list_data()
    {
        QTest::addColumn<bool>("from_fifo");
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("status");
        // The status is 128 plus the signal's number, the convention of shells: 128 + 2 is 130 for
        // SIGINT, and 128 + 15 is 143 for SIGTERM.
        QTest::newRow("standard input, Ctrl+C") << false << int(SIGINT) << 130;
        QTest::newRow("standard input, SIGTERM") << false << int(SIGTERM) << 143;
        QTest::newRow("a list from a pipe, Ctrl+C") << true << int(SIGINT) << 130;
    }

    // The list has one name ready or none, but no end. The program is therefore waiting in a read
    // when the signal comes, and it has to give up that wait.
    void signals_stop_the_reading_of_a_list()
    {
        QFETCH(bool, from_fifo);
        QFETCH(int, sig);
        QFETCH(int, status);
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.txt"_s));
        const QByteArray fifo = QFile::encodeName(tmp.filePath(u"list"_s));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // Held open for writing, with nothing written: the list never ends by itself.
        const int writer = ::open(fifo.constData(), O_RDWR);
        // On Linux a FIFO opened with O_RDWR is ready at once; opening it for writing alone would
        // block until somebody reads. Our own open end also keeps the child from seeing an end of
        // the list.
        QVERIFY(writer >= 0);
        QProcess process;
        process.setWorkingDirectory(tmp.path());
        process.setProcessEnvironment(own_environment(tmp.path()));
        process.start(QStringLiteral(AMBREL_CLI), {u"rename"_s, u"--pattern"_s, u"Q-@"_s, u"--json"_s, u"--files-from"_s,
                                                   from_fifo ? u"list"_s : u"-"_s});
        QVERIFY(process.waitForStarted());
        // When the list comes from the FIFO, this line is written all the same, but the child was
        // not told to read it.
        process.write("a.txt\n");  // standard input stays open

        // Before the handler is in place the signal would simply kill the child: no summary, and a
        // crash in place of a status.
        QTRY_VERIFY_WITH_TIMEOUT(catches(process.processId(), sig), 30000);
        ::kill(pid_t(process.processId()), sig);
        // The result is kept and checked after both ends are closed, since a failing QVERIFY
        // leaves the method at once and would skip the closing.
        const bool ended = process.waitForFinished(30000);
        process.closeWriteChannel();
        ::close(writer);
        QVERIFY2(ended, "still reading the list");

        // The program has to end by itself with this code after printing its summary. A child
        // killed by the signal would count as a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QJsonObject summary = json_objects(QString::fromUtf8(process.readAllStandardOutput())).constLast();
        QVERIFY(summary.value(u"interrupted"_s).toBool());
        QCOMPARE(summary.value(u"exit_status"_s).toInt(), status);
        // The name already read was not acted on: nothing is renamed from a list that is not
        // complete. The FIFO is not shown, because QDir lists such files just with QDir::System.
        QCOMPARE(files_in(tmp.path()), QStringList{u"a.txt"_s});
    }

    // The progress line never runs past the terminal's width, and a terminal that cannot go
    // back to the start of a line gets none.
    void progress_line_fits_the_terminal_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("columns");
        // Thirty columns are fewer than the 64 characters of the file's name, so the progress line
        // has to be shortened to fit.
        QTest::newRow("a narrow terminal") << u"xterm"_s << 30;
        QTest::newRow("a dumb terminal") << u"dumb"_s << 80;
    }

    // The child gets a pseudo-terminal for standard error, the stream it draws its progress on.
    // What it drew is then read from the other end and cut into the pieces that stood on one line.
    void progress_line_fits_the_terminal()
    {
        QFETCH(QString, term);
        QFETCH(int, columns);
        QTemporaryDir tmp;
        const QString name = QString(60, u'x') + u".txt"_s;
        write_test_file(tmp.filePath(name));
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // itself. grantpt and unlockpt must both succeed before the child's end can be opened.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        winsize size = {};
        size.ws_col = ushort(columns);
        size.ws_row = 24;
        // Set on this end before the child starts, as the two ends share one size and the child
        // reads it from its own.
        QVERIFY(::ioctl(master, TIOCSWINSZ, &size) == 0);
        QProcess process;
        process.setWorkingDirectory(tmp.path());
        QProcessEnvironment environment = own_environment(tmp.path());
        environment.insert(u"TERM"_s, term);
        // An inherited COLUMNS could give another width than the terminal's, and the test would
        // depend on the shell it was started from.
        environment.remove(u"COLUMNS"_s);
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
        process.start(QStringLiteral(AMBREL_CLI), {u"rename"_s, u"--pattern"_s, u"P-@"_s, name});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QByteArray drawn;
        char buffer[4096];
        pollfd ready = {master, POLLIN, 0};
        // The child has ended, so whatever it drew is already waiting. A timeout of 0 ends the
        // loop as soon as nothing is left to read.
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            // Once the child's end is closed, a read on this side may report an error in place of
            // an end of file. Both mean that nothing more comes.
            if (got <= 0)
                break;
            drawn.append(buffer, got);
        }
        ::close(master);

        const qsizetype closing = drawn.indexOf("Renamed 1 file");
        QVERIFY2(closing >= 0, drawn.constData());
        if (term == u"dumb"_s) {
            // The look stops before the closing message because the terminal itself turns a line
            // break into "\r\n". A return before that point would come from a progress line.
            QVERIFY2(!drawn.left(closing).contains('\r'), drawn.constData());
        } else {
            QVERIFY2(drawn.contains("1/1"), drawn.constData());
            // Line ends and bare returns are made the same character, so a piece is what was
            // written from the start of a line until the cursor went back. Sizes count bytes, and
            // a character beyond ASCII takes more than one, so the check errs on the strict side.
            for (const QByteArray &piece : drawn.replace("\r\n", "\n").replace('\n', '\r').split('\r'))
                QVERIFY2(piece.size() < columns, piece.constData());
        }
    }

    void second_interrupt_gives_up_the_files_in_hand_data()
    {
        // Where the new images go: QString() leaves out --output, so they are written beside their
        // sources. An unfinished file has to vanish from either place.
        QTest::addColumn<QString>("output");
        QTest::newRow("beside the sources") << QString();
        QTest::newRow("into an output folder") << u"out"_s;
    }

    // A second Ctrl+C gives up the file in hand at once: nothing of its new image is left, and
    // its source stays where it was. A small file goes first; once it is done, the big one is
    // being converted.
    void second_interrupt_gives_up_the_files_in_hand()
    {
        QFETCH(QString, output);
        QTemporaryDir tmp;
        // Nine million pixels of noise take the encoder long enough that both signals arrive while
        // the picture is still in work.
        QImage noise(3000, 3000, QImage::Format_RGB32);
        // A fixed start makes the same picture in every run of the test. The sum wraps around in
        // 32 bits, which is defined for an unsigned type.
        quint32 state = 11;
        for (int y = 0; y < noise.height(); ++y) {
            // The rows are written directly because calling setPixel nine million times would be
            // slow.
            auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                line[x] = state | 0xFF000000u;
            }
        }
        write_test_file(tmp.filePath(u"a-small.png"_s), small_png(qRgb(5, 6, 7)));
        write_test_file(tmp.filePath(u"b-big.jpg"_s), encoded_image(noise, "jpeg"));
        QProcess process;
        process.setWorkingDirectory(tmp.path());
        process.setProcessEnvironment(own_environment(tmp.path()));
        const QStringList into = output.isEmpty() ? QStringList() : QStringList{u"--output"_s, output};
        // With --jobs 1 the files are taken one after another in the order given. The first object
        // on standard output therefore means that b-big.jpg is next.
        process.start(QStringLiteral(AMBREL_CLI), QStringList{u"convert"_s, u"--to"_s, u"avif"_s, u"--jobs"_s, u"1"_s,
                                                              u"--json"_s, u"a-small.png"_s, u"b-big.jpg"_s} + into);
        QVERIFY(process.waitForStarted());
        // Waits for the complete line about the small file. The second condition ends the wait at
        // once if the child stops early, and the checks below then report it.
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.state() != QProcess::Running, 60000);
        signal_and_wait(process.processId(), SIGINT);
        signal_and_wait(process.processId(), SIGINT);
        // Waiting for the signals runs the event loop, which may have seen the end already.
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(60000));

        QCOMPARE(process.exitCode(), 130);
        const QList<QJsonObject> objects = json_objects(QString::fromUtf8(process.readAllStandardOutput()));
        // The small file, the big one and the summary. The file given up is "skipped" and not
        // "failed".
        QCOMPARE(objects.size(), 3);
        QCOMPARE(objects.at(0).value(u"status"_s).toString(), u"done"_s);
        QCOMPARE(objects.at(1).value(u"status"_s).toString(), u"skipped"_s);
        QCOMPARE(objects.at(1).value(u"file"_s).toString(), u"b-big.jpg"_s);
        // a-small.png is missing from both lists: it was converted without --keep, so its new
        // image took its place.
        const QStringList written{u"a-small.avif"_s};
        const QStringList left{u"b-big.jpg"_s};
        if (output.isEmpty()) {
            // Hidden files are asked for here, unlike in files_in, so that an unfinished image
            // under a name with a dot would be found.
            QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), written + left);
        } else {
            QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
            QCOMPARE(QDir(tmp.filePath(output)).entryList(QDir::Files | QDir::Hidden, QDir::Name), written);
        }
        // The source is still there and its header gives the full size.
        QCOMPARE(QImageReader(tmp.filePath(u"b-big.jpg"_s)).size(), QSize(3000, 3000));
    }

#endif

#ifdef Q_OS_UNIX
    // Ctrl+C stops between files as Stop does: what was written is whole, the rest untouched.
    void interrupt_stops_between_files()
    {
        QTemporaryDir tmp;
        // Noise again, since it compresses badly and so gives the encoder work. The files are many
        // but small, so that the signal falls somewhere in the middle of the run.
        QImage noise(600, 600, QImage::Format_RGB32);
        quint32 state = 7;
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                noise.setPixel(x, y, state);
            }
        }
        // Encoded once and written 60 times: the files have the same content and differ in name.
        const QByteArray jpeg = encoded_image(noise, "jpeg");
        QStringList arguments{u"convert"_s, u"--to"_s, u"png"_s, u"--jobs"_s, u"1"_s};
        // The number is padded to two digits, from n00.jpg to n59.jpg.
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
        // The first output means that at least one file is finished. A signal sent earlier could
        // find nothing done, and the check for converted files would fail.
        QTRY_VERIFY_WITH_TIMEOUT(process.bytesAvailable() > 0 || process.state() != QProcess::Running, 60000);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));

        QCOMPARE(process.exitCode(), 130);
        const QStringList left = files_in(tmp.path());
        const QStringList converted = left.filter(u".png"_s);
        // At least one file converted and at least one not: otherwise the signal came too early or
        // too late, and the test would prove nothing about stopping.
        QVERIFY2(!converted.isEmpty() && converted.size() < 60, qPrintable(left.join(u' ')));
        QCOMPARE(left.size(), 60);  // every file is either its original or its new image
        // read() decodes the whole picture. An image that broke off halfway could still have a
        // correct header, so asking for its size alone would not be enough.
        for (const QString &name : converted)
            QCOMPARE(QImageReader(tmp.filePath(name)).read().size(), QSize(600, 600));
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(u"Stopped:"_s));
    }
#endif

    // The manual's examples run as written.
    // --resize, --quality, --max-size and --strip-location: the values taken and what they make
    // of a 64 x 48 picture, and the values refused like other bad values (status 2, the option
    // named, nothing written). A smaller copy without --keep needs --yes.
    void convert_size_and_quality_values_data()
    {
        // "size" is the size of the new image. It stays unset for rows with status 2, which write
        // none.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QSize>("size");
        const QString keep = u"--keep"_s;
        const QSize none;
        QTest::newRow("longest side") << QStringList{u"--resize"_s, u"32"_s, keep} << 0 << QString() << QSize(32, 24);
        // The longest side goes from 64 to 32, a half, so 48 becomes 24.
        QTest::newRow("percentage") << QStringList{u"--resize"_s, u"25%"_s, keep} << 0 << QString() << QSize(16, 12);
        // Height decides: 12 of 48 is a quarter, so 64 becomes 16, well within the 100 allowed.
        QTest::newRow("fit within") << QStringList{u"-r"_s, u"100x12"_s, keep} << 0 << QString() << QSize(16, 12);
        // The size is typed with the sign × that a dry run prints, so a printed size can be pasted
        // back. Width decides here: a half of 64 x 48 is 32 x 24, which is within 30.
        QTest::newRow("fit within, as a dry run writes it") << QStringList{u"-r"_s, u"32×30"_s, keep} << 0 << QString()
                                                           << QSize(32, 24);
        QTest::newRow("never larger") << QStringList{u"--resize"_s, u"4000"_s, keep} << 0 << QString() << QSize(64, 48);
        // 1 and 100 are the ends of the range that is accepted; 0 and 101 further down are the
        // first values outside it.
        QTest::newRow("quality 1") << QStringList{u"--quality"_s, u"1"_s, keep} << 0 << QString() << QSize(64, 48);
        QTest::newRow("quality 100, --yes") << QStringList{u"--quality"_s, u"100"_s, u"--yes"_s} << 0 << QString() << QSize(64, 48);
        QTest::newRow("resize 0") << QStringList{u"--resize"_s, u"0"_s, keep} << 2 << u"--resize"_s << none;
        QTest::newRow("resize negative") << QStringList{u"--resize"_s, u"-5"_s, keep} << 2 << u"--resize"_s << none;
        QTest::newRow("resize above 100%") << QStringList{u"--resize"_s, u"150%"_s, keep} << 2 << u"--resize"_s << none;
        QTest::newRow("resize 0%") << QStringList{u"--resize"_s, u"0%"_s, keep} << 2 << u"--resize"_s << none;
        QTest::newRow("resize without height") << QStringList{u"--resize"_s, u"10x"_s, keep} << 2 << u"--resize"_s << none;
        QTest::newRow("resize words") << QStringList{u"--resize"_s, u"big"_s, keep} << 2 << u"--resize"_s << none;
        QTest::newRow("quality 0") << QStringList{u"--quality"_s, u"0"_s, keep} << 2 << u"--quality"_s << none;
        QTest::newRow("quality 101") << QStringList{u"--quality"_s, u"101"_s, keep} << 2 << u"--quality"_s << none;
        QTest::newRow("quality words") << QStringList{u"--quality"_s, u"high"_s, keep} << 2 << u"--quality"_s << none;
        // A quality means nothing for PNG, so it is refused and not ignored. The row brings its
        // own --to, and the test then leaves out the usual one.
        QTest::newRow("quality of a lossless format") << QStringList{u"--quality"_s, u"80"_s, keep, u"--to"_s, u"png"_s} << 2
                                                      << u"png is lossless"_s << none;
        // The sources would go while smaller or poorer copies stayed, so one of --keep and --yes
        // has to be given. The next row asks the same of a dry run.
        QTest::newRow("smaller copies, no --keep") << QStringList{u"--resize"_s, u"32"_s} << 2 << u"--keep"_s << none;
        QTest::newRow("quality, no --keep, dry run") << QStringList{u"--quality"_s, u"50"_s, u"-n"_s} << 2 << u"--yes"_s << none;
        const QString max_size = u"--max-size"_s;
        QTest::newRow("max size in kilobytes") << QStringList{max_size, u"150K"_s, keep} << 0 << QString() << QSize(64, 48);
        // A fraction is accepted here because 1.5 megabytes is a whole number of bytes; 1.5
        // without a unit, further down, is not and is refused.
        QTest::newRow("max size in megabytes, --yes") << QStringList{max_size, u"1.5MB"_s, u"-y"_s} << 0 << QString() << QSize(64, 48);
        QTest::newRow("max size in lower case, with --resize") << QStringList{max_size, u"2kb"_s, u"-r"_s, u"32"_s, keep} << 0 << QString()
                                                       << QSize(32, 24);
        QTest::newRow("max size in bytes") << QStringList{max_size, u"100000"_s, keep} << 0 << QString() << QSize(64, 48);
        QTest::newRow("max size 0") << QStringList{max_size, u"0K"_s, keep} << 2 << max_size << none;
        QTest::newRow("max size, a fraction of a byte") << QStringList{max_size, u"1.5"_s, keep} << 2 << max_size << none;
        QTest::newRow("max size negative") << QStringList{max_size, u"-5K"_s, keep} << 2 << max_size << none;
        QTest::newRow("max size in gigabytes") << QStringList{max_size, u"1G"_s, keep} << 2 << max_size << none;
        QTest::newRow("max size words") << QStringList{max_size, u"small"_s, keep} << 2 << max_size << none;
        QTest::newRow("max size of a lossless format") << QStringList{max_size, u"150K"_s, keep, u"--to"_s, u"tiff"_s} << 2
                                                       << u"tiff is lossless"_s << none;
        QTest::newRow("max size, no --keep") << QStringList{max_size, u"150K"_s} << 2 << u"--yes"_s << none;
        // Neither --keep nor --yes is given, and the status is still 0.
        QTest::newRow("strip location, no --keep needed") << QStringList{u"--strip-location"_s} << 0 << QString() << QSize(64, 48);
    }

    // The options go between the command and one 64 x 48 bitmap, so each row differs from the
    // others in the options alone.
    void convert_size_and_quality_values()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, says);
        QFETCH(QSize, size);
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"a.bmp"_s), encoded_image(halves(64, 48), "bmp"));
        QStringList arguments{u"convert"_s};
        // jpg has a quality setting, so the rows about quality and size limits make sense without
        // naming a format themselves.
        if (!options.contains(u"--to"_s))
            arguments += QStringList{u"--to"_s, u"jpg"_s};

        const Ran ran = run_cli(tmp.path(), arguments + options + QStringList{u"a.bmp"_s});

        QCOMPARE(ran.status, status);
        QVERIFY2(ran.err.contains(says), qPrintable(ran.err));
        if (status != 0) {
            QCOMPARE(ran.out, QString());
            QCOMPARE(files_in(tmp.path()), QStringList{u"a.bmp"_s});
            // A refused command line wrote no image, so there is nothing left to measure.
            return;
        }
        QCOMPARE(QImageReader(tmp.filePath(u"a.jpg"_s)).size(), size);
        // The source stays exactly when --keep was given. With --yes, or with --strip-location
        // alone, the new image takes its place.
        QCOMPARE(QFile::exists(tmp.filePath(u"a.bmp"_s)), options.contains(u"--keep"_s));
    }

    // A file over --max-size even at the lowest quality is written at that quality, named with
    // its size, and counted as converted.
    void max_size_names_a_file_over_it()
    {
        QTemporaryDir tmp;
        // Noise is hard to compress, so even the lowest quality cannot bring this picture under
        // one kilobyte.
        QImage noise(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * x + 3 * y) % 253, (x ^ (y * 31)) & 0xFF));
        }
        write_test_file(tmp.filePath(u"a.png"_s), encoded_image(noise, "png"));

        const Ran ran = run_cli(tmp.path(), {u"convert"_s, u"--to"_s, u"jpg"_s, u"--max-size"_s, u"1K"_s, u"--keep"_s, u"a.png"_s});

        QCOMPARE(ran.status, 0);
        const qint64 size = QFileInfo(tmp.filePath(u"a.jpg"_s)).size();
        // First makes sure of the premise: if the file did fit into 1024 bytes, the message tested
        // below would have no reason to appear.
        QVERIFY2(size > 1024, qPrintable(QString::number(size)));
        // The size is rounded up to whole kilobytes: 5000 bytes give (5000 + 1023) / 1024 = 5.
        // Rounding down could print "1 KB, over the limit of 1 KB".
        const QString line = u"a.png: %1 KB, over the limit of 1 KB even at the lowest quality"_s.arg((size + 1023) / 1024);
        QVERIFY2(ran.out.contains(line), qPrintable(ran.out + ran.err));
        QVERIFY2(ran.err.contains(u"Converted 1 image"_s) || ran.out.contains(u"Converted 1 image"_s), qPrintable(ran.out + ran.err));
    }

    // A dry run with --resize gives each new image's planned size, its orientation applied;
    // without, the lines stay as they were.
    void dry_run_gives_the_planned_size()
    {
        QTemporaryDir tmp;
        write_test_file(tmp.filePath(u"photo.jpg"_s), encoded_image(halves(300, 200), "jpeg"));
        write_test_file(tmp.filePath(u"scan.png"_s), encoded_image(halves(100, 400), "png"));
        const QStringList arguments{u"convert"_s, u"--to"_s, u"webp"_s, u"--dry-run"_s, u"photo.jpg"_s, u"scan.png"_s};

        // --keep is needed as soon as --resize makes smaller copies, in a dry run too. The plain
        // run below does without it.
        const Ran sized = run_cli(tmp.path(), arguments + QStringList{u"--resize"_s, u"150"_s, u"--keep"_s});
        const Ran plain = run_cli(tmp.path(), arguments);

        QCOMPARE(sized.status, 0);
        QVERIFY2(sized.out.contains(u"photo.webp (150\u00D7100)\n"_s), qPrintable(sized.out));
        // 400 is brought down to 150, so 100 becomes 37.5, which is rounded to 38. For the photo
        // 300 to 150 is a half, and 200 becomes 100.
        QVERIFY2(sized.out.contains(u"scan.webp (38\u00D7150)\n"_s), qPrintable(sized.out));
        QCOMPARE(plain.status, 0);
        // No bracket anywhere in the output: without --resize there is no size to tell.
        QVERIFY2(!plain.out.contains(u'('), qPrintable(plain.out));
        QCOMPARE(files_in(tmp.path()), (QStringList{u"photo.jpg"_s, u"scan.png"_s}));
    }

    // --output: a folder argument's tree is rebuilt below it, a file given itself goes directly
    // into it, and the folder is made; the dry run plans the same lines (with the size for
    // --resize) and writes nothing. What cannot be a folder is refused with status 2.
    void output_folder_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");  // of the run; the dry run's end in dry_size
        QTest::addColumn<QString>("dry_size");
        // The folder's own name is not repeated: in/x/b.bmp lands in out/x and not in out/in/x.
        // --depth all is what lets the walk reach in/x/y.
        QTest::newRow("the tree of a folder kept")
            << QStringList{u"--depth"_s, u"all"_s, u"--output"_s, u"out"_s, u"in"_s, u"loose.png"_s} << 0
            << QStringList{u"in/a.png -> out/a.webp"_s, u"in/x/b.bmp -> out/x/b.webp"_s,
                           u"in/x/y/c.png -> out/x/y/c.webp"_s, u"loose.png -> out/loose.webp"_s}
            << QString();
        // in/a.png is named directly here and not found through its folder, so it goes straight
        // into new/deeper. Half of 8 x 8 gives the 4×4 that the dry run adds.
        QTest::newRow("made with its parents, smaller")
            << QStringList{u"-o"_s, u"new/deeper"_s, u"--resize"_s, u"50%"_s, u"loose.png"_s, u"in/a.png"_s} << 0
            << QStringList{u"loose.png -> new/deeper/loose.webp"_s, u"in/a.png -> new/deeper/a.webp"_s}
            << u" (4×4)"_s;
        // taken/loose.webp exists before the run, so the new image gets the next free name and
        // does not replace it.
        QTest::newRow("a name taken there") << QStringList{u"--output"_s, u"taken"_s, u"loose.png"_s} << 0
                                            << QStringList{u"loose.png -> taken/loose_1.webp"_s} << QString();
        QTest::newRow("a file") << QStringList{u"--output"_s, u"loose.png"_s, u"in"_s} << 2
                                << QStringList{u"--output loose.png is not a folder"_s} << QString();
        QTest::newRow("no name") << QStringList{u"--output="_s, u"in"_s} << 2 << QStringList{u"--output takes a folder"_s}
                                 << QString();
    }

    // For a refused row, "lines" holds the message expected on standard error; for the others it
    // holds the complete list of planned files in order.
    void output_folder()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        QFETCH(QString, dry_size);
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        for (const QString &name : {u"in/a.png"_s, u"in/x/b.bmp"_s, u"in/x/y/c.png"_s, u"loose.png"_s}) {
            root.mkpath(QFileInfo(root.filePath(name)).path());
            QImage image(8, 8, QImage::Format_RGB32);
            // Blue comes from the length of the path, which is different for the four files, so
            // their pictures differ as well.
            image.fill(qRgb(200, 100, int(name.size())));
            write_test_file(root.filePath(name), encoded_image(image, name.endsWith(u"bmp"_s) ? "bmp" : "png"));
        }
        root.mkdir(u"taken"_s);
        write_test_file(root.filePath(u"taken/loose.webp"_s), "taken");
        const QStringList arguments = QStringList{u"convert"_s, u"--to"_s, u"webp"_s, u"--keep"_s} + options;
        // Lists folders as well as files, at every depth, so an output folder made by a dry run
        // would be noticed even while empty.
        const auto tree = [&root] {
            QStringList all;
            QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                all.append(root.relativeFilePath(it.next()));
            all.sort();
            return all;
        };
        const QStringList before = tree();

        const Ran dry = run_cli(tmp.path(), arguments + QStringList{u"--dry-run"_s});
        QCOMPARE(dry.status, status);
        QCOMPARE(tree(), before);
        // Refused rows end here, after the dry run has shown the status, the message and an
        // unchanged tree.
        if (status != 0) {
            QVERIFY2(dry.err.contains(lines.constFirst()), qPrintable(dry.err));
            return;
        }
        QStringList planned;
        for (const QString &line : std::as_const(lines))
            planned.append(line + dry_size);
        QCOMPARE(arrows(dry.out), planned);

        const Ran real = run_cli(tmp.path(), arguments);
        QCOMPARE(real.status, 0);
        QCOMPARE(arrows(real.out), lines);
        for (const QString &line : std::as_const(lines)) {
            // The part after the arrow is the new path. It is opened relative to the folder the
            // run was started in, so the printed line must lead to the file.
            QImageReader reader(root.filePath(line.section(u" -> "_s, 1)));
            QCOMPARE(reader.format(), QByteArray("webp"));
            QCOMPARE(reader.read().size(), dry_size.isEmpty() ? QSize(8, 8) : QSize(4, 4));
            QVERIFY(QFile::exists(root.filePath(line.section(u" -> "_s, 0, 0))));  // --keep
        }
    }

    // Runs the first example block of the manual line by line in bash, in one folder and with one
    // journal. Later lines may build on the files and rename runs of earlier ones, so their order
    // in the manual counts.
    void manual_examples_run()
    {
        QFile manual(QStringLiteral(AMBREL_MANUAL));
        QVERIFY(manual.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(manual.readAll());
        // .EX and .EE are the lines that open and close an example in the manual's source. The 4
        // added below skips ".EX" and its line break.
        const qsizetype begin = text.indexOf(u".EX\n"_s);
        const qsizetype end = text.indexOf(u".EE\n"_s);
        QVERIFY(begin >= 0 && end > begin);
        const QStringList examples = text.mid(begin + 4, end - begin - 4).split(u'\n', Qt::SkipEmptyParts);
        // Guards against a block that is empty or cut short, for which the loop below would have
        // next to nothing to run and would still pass.
        QVERIFY(examples.size() >= 4);
        QTemporaryDir tmp;
        QTemporaryDir home;  // outside the folder, which the examples search
        // The files the examples work on. A new example that names another file needs it written
        // here as well.
        write_test_file(tmp.filePath(u"photo-a.jpg"_s), encoded_image(halves(8, 8), "jpeg"));
        write_test_file(tmp.filePath(u"photo-b.jpg"_s), encoded_image(halves(8, 8), "jpeg"));
        write_test_file(tmp.filePath(u"notes (copy).txt"_s), "notes");
        const QString folder = QFileInfo(QStringLiteral(AMBREL_CLI)).absolutePath();
        for (QString example : examples) {
            // The manual's source writes a plain hyphen as "\-" and a backslash as "\e". Both are
            // turned back into what a reader sees and would type.
            example.replace(u"\\-"_s, u"-"_s);
            example.replace(u"\\e"_s, u"\\"_s);
            QProcess shell;
            shell.setWorkingDirectory(tmp.path());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"PATH"_s, folder + u':' + environment.value(u"PATH"_s));
            environment.insert(u"HOME"_s, home.path());
            environment.insert(u"XDG_DATA_HOME"_s, home.path());
            environment.insert(u"XDG_STATE_HOME"_s, home.path());
            shell.setProcessEnvironment(environment);
            // With pipefail an example also fails when a command in front of a pipe does;
            // otherwise the status of the last one alone would count.
            shell.start(u"bash"_s, {u"-c"_s, u"set -o pipefail; "_s + example});
            QVERIFY(shell.waitForFinished(60000));
            QVERIFY2(shell.exitCode() == 0, qPrintable(example + u": "_s + QString::fromLocal8Bit(shell.readAllStandardError())));
        }
        // The last examples take back the newest rename run: the note's name.
        QVERIFY(QFile::exists(tmp.filePath(u"notes (copy).txt"_s)));
        // Made by the examples and not by the test, so its presence shows that they did their work
        // and did not just return 0.
        QVERIFY(QFile::exists(tmp.filePath(u"Trip-001.tiff"_s)));
    }

    // undo takes back run after run, past a run that renamed nothing, keeps what a partial Undo
    // left for the next one, and says on standard output what it gives back and why a file stays.
    void undo_goes_back_run_by_run()
    {
        // One folder serves the whole test, so the journal grows from run to run: a.txt and b.txt
        // become R-1 and R-2, and then U-1 and U-2.
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(run_cli(tmp.path(), {u"rename"_s, u"--pattern"_s, u"R-@"_s, u"a.txt"_s, u"b.txt"_s}).status, 0);
        QCOMPARE(run_cli(tmp.path(), {u"rename"_s, u"--pattern"_s, u"U-@"_s, u"R-1.txt"_s, u"R-2.txt"_s}).status, 0);
        // No name holds "zzz", so this run succeeds without renaming. It must not stand in the way
        // of the undo steps that follow.
        const Ran nothing = run_cli(tmp.path(), {u"rename"_s, u"--remove"_s, u"zzz"_s, u"U-1.txt"_s, u"U-2.txt"_s});
        QCOMPARE(nothing.status, 0);

        Ran ran = run_cli(tmp.path(), {u"undo"_s, u"--list"_s});
        QCOMPARE(ran.status, 0);
        // Two runs are listed although three took place: the one that changed nothing has no
        // entry.
        QCOMPARE(ran.out.count(u"Undo renaming of 2 files in "_s), 2);
        // The first run gave the names R-1 and R-2, which the second has since replaced. It can be
        // undone once the second has been taken back.
        QVERIFY2(ran.out.contains(u"(nothing to give back now: its files have other names"_s), qPrintable(ran.out));

        // Another program takes an old name: the rest goes back, and the reason is said.
        {
            // NewOnly makes the open fail if the name is already in use, which checks that the run
            // really gave it up. The block closes the file before the next command starts.
            QFile file(dir.filePath(u"R-1.txt"_s));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        }
        ran = run_cli(tmp.path(), {u"undo"_s, u"--dry-run"_s});
        QCOMPARE(ran.status, 1);
        // The whole output is compared: one line for the file that stays, with the reason, and one
        // for the file that would go back, both with full paths.
        QCOMPARE(ran.out, u"%1: left as it is: its old name \"R-1.txt\" is taken\n%2 -> %3\n"_s.arg(
                              QDir::toNativeSeparators(dir.filePath(u"U-1.txt"_s)),
                              QDir::toNativeSeparators(dir.filePath(u"U-2.txt"_s)),
                              QDir::toNativeSeparators(dir.filePath(u"R-2.txt"_s))));
        QVERIFY(dir.exists(u"U-2.txt"_s));  // a dry run renames nothing
        ran = run_cli(tmp.path(), {u"undo"_s, u"--json"_s});
        // Undone in part: U-2.txt is R-2.txt again while U-1.txt stays, so the status is 1 as in
        // the dry run.
        QCOMPARE(ran.status, 1);
        const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        // Two files and the summary, in the same order as in the dry run.
        QCOMPARE(lines.size(), 3);
        const QJsonObject left = QJsonDocument::fromJson(lines.at(0).toUtf8()).object();
        QCOMPARE(left.value(u"status"_s).toString(), u"refused"_s);
        QCOMPARE(left.value(u"reason"_s).toString(), u"its old name \"R-1.txt\" is taken"_s);
        QCOMPARE(QJsonDocument::fromJson(lines.at(1).toUtf8()).object().value(u"status"_s).toString(), u"done"_s);
        const QJsonObject summary = QJsonDocument::fromJson(lines.at(2).toUtf8()).object();
        QCOMPARE(summary.value(u"command"_s).toString(), u"undo"_s);
        QCOMPARE(summary.value(u"done"_s).toInt(), 1);
        QCOMPARE(summary.value(u"refused"_s).toInt(), 1);

        // While the name is taken the first run can go back only in part; then the rest.
        QVERIFY(QFile::remove(dir.filePath(u"R-1.txt"_s)));
        // Takes back what the partial undo left: U-1.txt becomes R-1.txt, now that the name is
        // free. With -q nothing is printed on standard output.
        ran = run_cli(tmp.path(), {u"undo"_s, u"-q"_s});
        QCOMPARE(ran.status, 0);
        QCOMPARE(ran.out, QString());
        // The second run is completely undone, so this one reaches the first: R-1.txt and R-2.txt
        // become a.txt and b.txt.
        QCOMPARE(run_cli(tmp.path(), {u"undo"_s}).err, u"Undid 2 renames.\n"_s);
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        // An undo is not itself a run that can be undone. With both runs taken back nothing is
        // left, and the status is 1.
        ran = run_cli(tmp.path(), {u"undo"_s});
        QCOMPARE(ran.status, 1);
        QCOMPARE(ran.err, u"No rename run can be undone.\n"_s);
    }
};

// Gives the program a main() without a graphical application, so the tests run without a display.
// The moc file below is included because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
