#include "common/memory_budget.h"
#include "converting/convert_job.h"
#include "converting/convert_run.h"
#include "converting/ico_encoding.h"
#include "converting/image_conversion.h"
#include "converting/jxl_coding.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(QRgb colour, const char *format, int side = 24)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Name and content digest of every file below root, sorted: what a run left on disk.
QStringList tree_state(const QString &root)
{
    QStringList state;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        state.append(QDir(root).relativeFilePath(path) + u' '
                     + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
    }
    state.sort();
    return state;
}

struct JobResult
{
    RunOutcome outcome;
    QStringList lines;
};

JobResult run_job(ConvertJob &job, QStringList &lines)
{
    QSignalSpy finished(&job, &ConvertJob::finished);
    job.start();
    if (!finished.wait(60000))
        qFatal("the conversion job did not finish");
    return {finished.at(0).at(0).value<RunOutcome>(), lines};
}

// A file that takes no bytes, as a full disk does.
class FullDisk : public QFile
{
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char *, qint64) override
    {
        setErrorString(u"No space left on device"_s);
        return -1;
    }
};

} // namespace

Q_DECLARE_METATYPE(RunOutcome)

class TestConvertJob : public QObject
{
    Q_OBJECT

    TestTrash m_trash;  // keeps the sources the tests throw away out of the user's trash

private slots:
    void initTestCase() { qRegisterMetaType<RunOutcome>(); }

    void same_outcome_as_one_by_one_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        // Files listed in an order where the later one would win a race for the plain name.
        QTest::newRow("same stem, two sources") << QStringList{u"a.jpg"_s, u"a.png"_s, u"a.bmp"_s} << u"webp"_s << false;
        QTest::newRow("numbered stems compete too")
            << QStringList{u"b.jpg"_s, u"b.png"_s, u"b_1.bmp"_s, u"b_1_1.gif"_s} << u"webp"_s << true;
        QTest::newRow("a source is another's target")
            << QStringList{u"c.png"_s, u"c.jpg"_s, u"C.bmp"_s, u"d.bmp"_s, u"d.gif"_s} << u"jpg"_s << false;
        QTest::newRow("broken files between")
            << QStringList{u"e.png"_s, u"e.bmp"_s, u"broken.png"_s, u"e.gif"_s, u"f.png"_s, u"f.jpg"_s} << u"tiff"_s << false;
    }

    // Several workers, many repetitions: nothing may depend on which worker is first.
    void same_outcome_as_one_by_one()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, target);
        QFETCH(bool, keep_old);
        const auto make_tree = [&names](const QString &root) {
            QStringList files;
            int shade = 0;
            for (const QString &name : names) {
                const QString suffix = name.section(u'.', -1).toLower();
                const QByteArray format = suffix == u"jpg" ? QByteArray("jpeg") : suffix.toLatin1();
                const QByteArray bytes = name.startsWith(u"broken") ? QByteArray("not an image")
                                                                    : encoded(qRgb(40 * shade++, 90, 160), format);
                files.append(write_test_file(root + u'/' + name, bytes));
            }
            return files;
        };
        QTemporaryDir one_by_one_dir;
        QStringList expected_lines;
        const RunOutcome expected = convert_files({make_tree(one_by_one_dir.path()), target, keep_old},
                                                  [&](const QString &line) { expected_lines.append(line); });
        const QStringList expected_state = tree_state(one_by_one_dir.path());

        for (int round = 0; round < 10; ++round) {
            QTemporaryDir dir;
            QStringList lines;
            ConvertJob job({make_tree(dir.path()), target, keep_old}, [&](const QString &line) { lines.append(line); }, 4);
            const JobResult result = run_job(job, lines);
            QCOMPARE(result.outcome.message, expected.message);
            QCOMPARE(result.outcome.details, expected.details);
            QCOMPARE(result.outcome.kind, expected.kind);
            QCOMPARE(lines, expected_lines);
            QCOMPARE(tree_state(dir.path()), expected_state);
        }
    }

    void box_says_what_became_of_the_files_data()
    {
        QTest::addColumn<QStringList>("names");  // a name starting with "fake" holds JPEG bytes
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<bool>("trash_usable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const int information = int(RunOutcome::Kind::Information);
        QTest::newRow("into the trash") << QStringList{u"a.png"_s, u"b.bmp"_s} << u"jpg"_s << false << true
                                        << information << u"Converted 2 images.\nThe originals were moved to the trash."_s;
        QTest::newRow("one into the trash") << QStringList{u"a.png"_s} << u"jpg"_s << false << true << information
                                            << u"Converted 1 images.\nThe original was moved to the trash."_s;
        QTest::newRow("kept") << QStringList{u"a.png"_s, u"b.bmp"_s} << u"jpg"_s << true << true << information
                              << u"Converted 2 images."_s;
        // The bytes already are JPEG: the file takes the new name, and nothing goes to the trash.
        QTest::newRow("renamed into the new name") << QStringList{u"a.jpeg"_s} << u"jpg"_s << false << true
                                                   << information << u"Converted 1 images."_s;
        QTest::newRow("the trash refuses")
            << QStringList{u"a.png"_s, u"b.bmp"_s} << u"jpg"_s << false << false << information
            << u"Converted 2 images.\n2 originals were deleted: the trash could not take them."_s;
        QTest::newRow("already in the format")
            << QStringList{u"a.png"_s, u"b.jpg"_s, u"c.png"_s} << u"png"_s << false << true << information
            << u"Converted 1 images.\nThe original was moved to the trash.\n"
               u"2 files already are PNG and were left as they are."_s;
        QTest::newRow("already in the format, beside a failure")
            << QStringList{u"a.png"_s, u"fake.png"_s} << u"png"_s << false << true << int(RunOutcome::Kind::Warning)
            << u"Converted 0 images.\n1 file already is PNG and was left as it is.\n1 file could not be converted."_s;
    }

    // The window's job and the run one file after another say the same.
    void box_says_what_became_of_the_files()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, target);
        QFETCH(bool, keep_old);
        QFETCH(bool, trash_usable);
        QFETCH(int, kind);
        QFETCH(QString, message);
        TestTrash trash;
        if (!trash_usable)
            qputenv("XDG_DATA_HOME", QFile::encodeName(write_test_file(trash.path() + u"-blocker"_s)));
        const auto make_tree = [&names](const QString &root) {
            QStringList files;
            for (const QString &name : names) {
                const QString suffix = name.section(u'.', -1);
                const QByteArray format = name.startsWith(u"fake") || suffix.startsWith(u"jp") ? QByteArray("jpeg")
                                                                                              : suffix.toLatin1();
                files.append(write_test_file(root + u'/' + name, encoded(qRgb(40, 90, 160), format)));
            }
            return files;
        };
        QTemporaryDir one_by_one_dir, job_dir;
        const RunOutcome one_by_one =
            convert_files({make_tree(one_by_one_dir.path()), target, keep_old}, [](const QString &) {});
        ConvertJob job({make_tree(job_dir.path()), target, keep_old}, [](const QString &) {}, 2);
        QStringList lines;
        const RunOutcome outcome = run_job(job, lines).outcome;

        for (const RunOutcome &each : {one_by_one, outcome}) {
            QCOMPARE(int(each.kind), kind);
            QCOMPARE(each.message, message);
            QVERIFY(each.clear_list);
        }
        QCOMPARE(outcome.details, one_by_one.details);
        // Which files the trash could not take, and why, is in the details.
        if (!trash_usable)
            QCOMPARE(outcome.details.count(u"was deleted: the trash could not take it ("_s), names.size());
    }

    // The files in hand finish; the rest are left untouched and stay listed, in order.
    void stop_keeps_the_files_not_started()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int index = 0; index < 12; ++index)
            files.append(write_test_file(dir.filePath(u"photo%1.png"_s.arg(index, 2, 10, QLatin1Char('0'))),
                                         encoded(qRgb(index * 20, 40, 90), "png", 400)));
        ConvertJob job({files, u"jpg"_s, false}, [](const QString &) {}, 2);
        connect(&job, &ConvertJob::file_started, &job, [&job](int number) {
            if (number == 2)
                job.stop();
        });
        QStringList lines;
        const RunOutcome outcome = run_job(job, lines).outcome;

        QVERIFY(outcome.list_after.has_value());
        const QStringList left = *outcome.list_after;
        QVERIFY(!left.isEmpty());
        QVERIFY(left.size() <= 10);
        QCOMPARE(left, files.mid(files.size() - left.size()));  // the tail of the list, in order
        const int converted = int(files.size() - left.size());
        QCOMPARE(outcome.message, u"Converted %1 images. Stopped: %2 not converted.\nThe originals were moved to the trash."_s
                                      .arg(converted)
                                      .arg(left.size()));
        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        QVERIFY(!outcome.clear_list);
        for (const QString &path : files) {
            const QString written = path.chopped(3) + u"jpg"_s;
            QCOMPARE(QFile::exists(path), left.contains(path));
            QCOMPARE(QFile::exists(written), !left.contains(path));
        }
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Workers trash sources of one name at the same moment: each keeps its own place in the trash.
    void workers_trash_same_named_sources()
    {
        TestTrash trash;
        QTemporaryDir dir;
        QStringList files;
        QByteArrayList contents;
        for (int index = 0; index < 12; ++index) {
            contents.append(encoded(qRgb(index * 20, 40, 90), "png"));
            QDir(dir.path()).mkdir(QString::number(index));
            files.append(write_test_file(dir.filePath(u"%1/photo.png"_s.arg(index)), contents.last()));
        }
        ConvertJob job({files, u"jpg"_s, false}, [](const QString &) {}, 4);
        QStringList lines;
        QCOMPARE(run_job(job, lines).outcome.message, u"Converted 12 images.\nThe originals were moved to the trash."_s);
        std::sort(contents.begin(), contents.end());
        QCOMPARE(trash.contents(), contents);
        files.sort();
        QCOMPARE(trash.origins(), files);
    }
#endif

    void budget_makes_a_worker_wait()
    {
        MemoryBudget budget(100);
        MemoryBudget::Lease held = budget.acquire(80);
        std::thread worker([&budget] { MemoryBudget::Lease second = budget.acquire(50); });
        QTRY_COMPARE(budget.waits(), 1);
        QCOMPARE(budget.peak(), 80);
        held.release();
        worker.join();
        QCOMPARE(budget.peak(), 80);  // never both at once
        // A request beyond the whole budget gets all of it, alone.
        MemoryBudget::Lease huge = budget.acquire(1000);
        QCOMPARE(budget.peak(), 100);
    }

    // A budget far below one image: the files go through one at a time, all of them.
    void tiny_budget_converts_everything()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int index = 0; index < 6; ++index)
            files.append(write_test_file(dir.filePath(u"p%1.png"_s.arg(index)), encoded(qRgb(10, index * 30, 50), "png", 64)));
        ConvertJob job({files, u"webp"_s, false}, [](const QString &) {}, 3, 1);
        QStringList lines;
        const RunOutcome outcome = run_job(job, lines).outcome;
        QCOMPARE(outcome.message, u"Converted 6 images.\nThe originals were moved to the trash."_s);
        QCOMPARE(job.memory_budget().peak(), 1);
    }

    // Damaged copies of small images of every source format, in batches of 50 as a user drops
    // them, with the sources going to the trash: every batch finishes, and every file is either
    // converted, its bytes in the trash, or still in its place untouched.
    void mutated_files_never_crash_hang_or_vanish()
    {
        QImage rgba(40, 30, QImage::Format_ARGB32);
        for (int y = 0; y < rgba.height(); ++y) {
            for (int x = 0; x < rgba.width(); ++x)
                rgba.setPixel(x, y, qRgba(x * 6, y * 8, (x * y) & 0xFF, 128 + x));
        }
        const auto encoded_by_us = [](const QImage &image, ImageFormat format) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            encode_image(buffer, prepare_for_format(image, format), format);
            return buffer.data();
        };
        QBuffer repacked;
        repacked.open(QIODevice::WriteOnly);
        jxl_coding::encode_jpeg(repacked, encoded_image(rgba.convertToFormat(QImage::Format_RGB32), "jpeg"), 1);
        const QList<std::pair<QString, QByteArray>> seeds{
            {u"jpg"_s, encoded_image(rgba.convertToFormat(QImage::Format_RGB32), "jpeg")},
            {u"png"_s, encoded_image(rgba, "png")},
            {u"png"_s, encoded_image(rgba.convertToFormat(QImage::Format_RGBA64), "png")},
            {u"png"_s, encoded_image(rgba.convertToFormat(QImage::Format_Indexed8), "png")},
            {u"webp"_s, encoded_image(rgba, "webp")},
            {u"bmp"_s, encoded_image(rgba, "bmp")},
            {u"tiff"_s, encoded_image(rgba, "tiff")},
            {u"ico"_s, ico_encoding::encode(rgba)},
            {u"gif"_s, QByteArray::fromHex("474946383961" "02000100" "800000" "ff0000" "0000ff"
                                            "2c00000000020001000002024401" "00" "2c00000000020001000002024c01" "00" "3b")},
            {u"avif"_s, encoded_by_us(rgba, ImageFormat::Avif)},
            {u"jxl"_s, encoded_by_us(rgba, ImageFormat::JpegXl)},
            {u"jxl"_s, repacked.data()},
        };
        quint32 state = 20261216;
        const auto random = [&state](quint32 below) {
            state = state * 1664525u + 1013904223u;
            return below == 0 ? 0u : (state >> 8) % below;
        };
        const auto mutated = [&](QByteArray bytes) {
            switch (random(5)) {
            case 0:  // a few flipped bytes anywhere
                for (quint32 flips = 1 + random(8); flips > 0; --flips)
                    bytes[random(quint32(bytes.size()))] = char(random(256));
                break;
            case 1:  // flipped bytes in the headers
                for (quint32 flips = 1 + random(4); flips > 0; --flips)
                    bytes[random(quint32(qMin<qsizetype>(bytes.size(), 64)))] = char(random(256));
                break;
            case 2:
                bytes.truncate(random(quint32(bytes.size())));
                break;
            case 3: {  // a piece of itself repeated
                const quint32 from = random(quint32(bytes.size()));
                bytes.insert(random(quint32(bytes.size())), bytes.mid(from, random(200)));
                break;
            }
            default:  // a run of one value over a field
                bytes.replace(random(quint32(bytes.size())), 1 + random(12), QByteArray(12, char(random(2) ? 0xFF : 0x00)));
                break;
            }
            return bytes;
        };

        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QHash<QString, QByteArray> written;
        QStringList files;
        for (int index = 0; index < 300; ++index) {
            const auto &[extension, bytes] = seeds.at(index % seeds.size());
            const QString path = dir.filePath(u"m%1.%2"_s.arg(index).arg(extension));
            written.insert(path, mutated(bytes));
            files.append(write_test_file(path, written.value(path)));
        }
        const QStringList targets{u"png"_s, u"jpg"_s, u"webp"_s, u"bmp"_s, u"ico"_s, u"tiff"_s};
        for (int batch = 0; batch < 6; ++batch) {
            QStringList lines;
            ConvertJob job({files.mid(batch * 50, 50), targets.at(batch), false},
                           [&lines](const QString &line) { lines.append(line); }, 2);
            run_job(job, lines);  // gives up on the whole test after a minute
        }
        // The mutations leave a fair share of files whole enough to convert.
        const int converted = int(std::count_if(files.cbegin(), files.cend(), [](const QString &path) { return !QFile::exists(path); }));
        QVERIFY2(converted > 30 && converted < 270, qPrintable(QString::number(converted)));

        const QByteArrayList trashed = m_trash.contents();
        for (const QString &path : std::as_const(files)) {
            if (QFile::exists(path))
                QVERIFY2(read_test_file(path) == written.value(path), qPrintable(path));
            else
                QVERIFY2(trashed.contains(written.value(path)), qPrintable(path));
        }
    }

    void full_disk_says_so_data()
    {
        QTest::addColumn<ImageFormat>("format");
        const std::pair<const char *, ImageFormat> targets[] = {
            {"PNG", ImageFormat::Png},  {"JPEG", ImageFormat::Jpeg}, {"WEBP", ImageFormat::WebP}, {"BMP", ImageFormat::Bmp},
            {"TIFF", ImageFormat::Tiff}, {"ICO", ImageFormat::Ico},  {"AVIF", ImageFormat::Avif}, {"JXL", ImageFormat::JpegXl},
        };
        for (const auto &[name, format] : targets)
            QTest::newRow(name) << format;
    }

    void full_disk_says_so()
    {
        QFETCH(ImageFormat, format);
        QTemporaryDir dir;
        FullDisk device(dir.filePath(u"out"_s));
        QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        QCOMPARE(encode_image(device, prepare_for_format(image, format), format), u"No space left on device"_s);
    }
};

QTEST_GUILESS_MAIN(TestConvertJob)
#include "test_convert_job.moc"
