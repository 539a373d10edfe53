/*
 * Runs whole conversions on small image files in temporary folders and checks the files left on
 * disk, the report of the run and the log lines. Several tests do the same work twice, with
 * convert_files as the one-after-another reference and with ConvertJob on several workers, and
 * expect equal results. The usual path is a tree of encoded pictures, a job handed that file list,
 * run_job to start it and wait for its signal, then comparisons of outcome, lines and tree. Data
 * functions feed the test of the same name row by row. One trash member serves the whole class, so
 * its contents add up over the tests, and RunOutcome has to be registered as a metatype before a
 * signal carrying it is recorded.
 */
#include "common/memory_budget.h"
#include "converting/convert_job.h"
#include "converting/convert_run.h"
#include "converting/ico_encoding.h"
#include "converting/image_conversion.h"
#include "converting/jxl_coding.h"
#include "converting/output_folder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

// A square of a single colour, encoded in memory. Callers vary the colour from file to file, so
// the bytes show later which source ended up under which name.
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
    // Two trees under different roots compare equal when this list does: paths are relative to
    // root and contents are reduced to a digest. Hidden files are included, so a leftover whose
    // name starts with a dot makes a difference too.
    QStringList state;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        state.append(QDir(root).relativeFilePath(path) + u' '
                     + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
    }
    // The iterator promises no order, so without sorting two equal trees could give different
    // lists.
    state.sort();
    return state;
}

struct JobResult
{
    RunOutcome outcome;
    QStringList lines;
};

// Starts the job and blocks until it reports the end. The list passed as lines must be the one the
// job's own log callback appends to; it is copied into the result only after the finished signal
// has come.
JobResult run_job(ConvertJob &job, QStringList &lines)
{
    // The spy has to be connected before start, or a quick job could finish unseen and the wait
    // would run into its limit.
    QSignalSpy finished(&job, &ConvertJob::finished);
    job.start();
    // The wait runs the event loop, so signals from the workers can be delivered meanwhile. After
    // a minute the process is aborted, because there is no outcome to hand back.
    if (!finished.wait(60000))
        qFatal("the conversion job did not finish");
    // First emission, first argument: the outcome travels through a QVariant, which is why the
    // type is declared and registered as a metatype.
    return {finished.at(0).at(0).value<RunOutcome>(), lines};
}

// A file that takes no bytes, as a full disk does.
class FullDisk : public QFile
{
public:
    using QFile::QFile;

protected:
    // Opening still works and makes a real file; only writing fails. An encoder therefore meets
    // the error in the middle of its work, not before it.
    qint64 writeData(const char *, qint64) override
    {
        // This text is what full_disk_says_so expects to get back from the encoder, word for word.
        setErrorString(u"No space left on device"_s);
        return -1;
    }
};

} // namespace

// Lets a QVariant hold a RunOutcome, as run_job needs. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(RunOutcome)

class TestConvertJob : public QObject
{
    Q_OBJECT

    TestTrash m_trash;  // keeps the sources the tests throw away out of the user's trash

private slots:
    // Qt Test calls this slot before the first test, so the type is known by the time a spy is set
    // on the finished signal.
    void initTestCase() { qRegisterMetaType<RunOutcome>(); }

    // Each row is a list of names that compete for output names, the wanted extension without a
    // dot, and whether the sources are kept. No result is written down here: the one-by-one run
    // supplies it.
    void same_outcome_as_one_by_one_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        // Files listed in an order where the later one would win a race for the plain name.
        QTest::newRow("same stem, two sources") << QStringList{u"a.jpg"_s, u"a.png"_s, u"a.bmp"_s} << u"webp"_s << false;
        // b.png has to give way to b.jpg and take a number, and the numbered name is just what
        // b_1.bmp would like to have, so one decision pushes on the next.
        QTest::newRow("numbered stems compete too")
            << QStringList{u"b.jpg"_s, u"b.png"_s, u"b_1.bmp"_s, u"b_1_1.gif"_s} << u"webp"_s << true;
        // c.jpg already has the name that c.png would take. C.bmp differs from it only in case,
        // which matters on a file system that ignores case.
        QTest::newRow("a source is another's target")
            << QStringList{u"c.png"_s, u"c.jpg"_s, u"C.bmp"_s, u"d.bmp"_s, u"d.gif"_s} << u"jpg"_s << false;
        // The broken file holds plain text and fails. The failure must not change the names, lines
        // or counts of its neighbours.
        QTest::newRow("broken files between")
            << QStringList{u"e.png"_s, u"e.bmp"_s, u"broken.png"_s, u"e.gif"_s, u"f.png"_s, u"f.jpg"_s} << u"tiff"_s << false;
    }

    // Several workers, many repetitions: nothing may depend on which worker is first.
    void same_outcome_as_one_by_one()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, target);
        QFETCH(bool, keep_old);
        // Builds the same tree on each call: the shade counter starts again at 0, so equal names
        // get equal bytes under any root. The paths come back in list order, which is the order
        // that decides who gets a contested name.
        const auto make_tree = [&names](const QString &root) {
            QStringList files;
            int shade = 0;
            for (const QString &name : names) {
                const QString suffix = name.section(u'.', -1).toLower();
                const QByteArray format = suffix == u"jpg" ? QByteArray("jpeg") : suffix.toLatin1();
                // The counter moves on only for real pictures, since the other branch never
                // evaluates it. The red parts are 0, 40, 80 and so on; the five good files of the
                // longest row end at 160, well within a byte.
                const QByteArray bytes = name.startsWith(u"broken") ? QByteArray("not an image")
                                                                    : encoded(qRgb(40 * shade++, 90, 160), format);
                files.append(write_test_file(root + u'/' + name, bytes));
            }
            return files;
        };
        QTemporaryDir one_by_one_dir;
        QStringList expected_lines;
        // The reference run. Its outcome, lines and tree are taken once and compared with those of
        // each round below.
        const RunOutcome expected = convert_files({make_tree(one_by_one_dir.path()), target, keep_old},
                                                  [&](const QString &line) { expected_lines.append(line); });
        const QStringList expected_state = tree_state(one_by_one_dir.path());

        // Which worker is first changes from run to run, so a single round could pass by luck.
        // Each round gets a fresh folder, because a run uses up its sources.
        for (int round = 0; round < 10; ++round) {
            QTemporaryDir dir;
            QStringList lines;
            // The callback holds a reference to lines, so the list is declared before the job and
            // outlives it. The last argument is the number of workers.
            ConvertJob job({make_tree(dir.path()), target, keep_old}, [&](const QString &line) { lines.append(line); }, 4);
            const JobResult result = run_job(job, lines);
            QCOMPARE(result.outcome.message, expected.message);
            // The two runs work below different temporary folders, so equality also means that
            // message, details and lines do not contain the root path.
            QCOMPARE(result.outcome.details, expected.details);
            QCOMPARE(result.outcome.kind, expected.kind);
            // The order counts as well: lines come in the order of the one-by-one run, however the
            // workers finish.
            QCOMPARE(lines, expected_lines);
            QCOMPARE(tree_state(dir.path()), expected_state);
        }
    }

    // The messages are written out in full, so a change of wording, of singular and plural or of
    // the order of sentences shows up here.
    void box_says_what_became_of_the_files_data()
    {
        QTest::addColumn<QStringList>("names");  // a name starting with "fake" holds JPEG bytes
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<bool>("trash_usable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The kind is kept as an int, so the column and the comparison need nothing special for
        // the enum.
        const int information = int(RunOutcome::Kind::Information);
        QTest::newRow("into the trash") << QStringList{u"a.png"_s, u"b.bmp"_s} << u"jpg"_s << false << true
                                        << information << u"Converted 2 images.\nThe originals were moved to the trash."_s;
        // With one file the sentence about the trash turns singular, while the first sentence
        // keeps its plural form.
        QTest::newRow("one into the trash") << QStringList{u"a.png"_s} << u"jpg"_s << false << true << information
                                            << u"Converted 1 images.\nThe original was moved to the trash."_s;
        QTest::newRow("kept") << QStringList{u"a.png"_s, u"b.bmp"_s} << u"jpg"_s << true << true << information
                              << u"Converted 2 images."_s;
        // The bytes already are JPEG: the file takes the new name, and nothing goes to the trash.
        QTest::newRow("renamed into the new name") << QStringList{u"a.jpeg"_s} << u"jpg"_s << false << true
                                                   << information << u"Converted 1 images."_s;
        // When the trash refuses, the originals are gone for good, yet the run still counts as
        // Information: the images were converted.
        QTest::newRow("the trash refuses")
            << QStringList{u"a.png"_s, u"b.bmp"_s} << u"jpg"_s << false << false << information
            << u"Converted 2 images.\n2 originals were deleted: the trash could not take them."_s;
        // a.png and c.png are left alone and only b.jpg is converted, so the counts are 1 and 2
        // and the trash sentence speaks of one original.
        QTest::newRow("already in the format")
            << QStringList{u"a.png"_s, u"b.jpg"_s, u"c.png"_s} << u"png"_s << false << true << information
            << u"Converted 1 images.\nThe original was moved to the trash.\n"
               u"2 files already are PNG and were left as they are."_s;
        // fake.png has the right extension but JPEG bytes, and is expected to count as a failure,
        // not as a file already in the format. One failure is enough to make the kind a Warning.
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
        // Puts an ordinary file where the data folder should be, so no trash folder can be made
        // below it. The local trash object has to come first, as its path gives the blocker its
        // name.
        if (!trash_usable)
            qputenv("XDG_DATA_HOME", QFile::encodeName(write_test_file(trash.path() + u"-blocker"_s)));
        const auto make_tree = [&names](const QString &root) {
            QStringList files;
            for (const QString &name : names) {
                const QString suffix = name.section(u'.', -1);
                // The start "jp" covers both jpg and jpeg. A fake file gets JPEG bytes whatever
                // its name says.
                const QByteArray format = name.startsWith(u"fake") || suffix.startsWith(u"jp") ? QByteArray("jpeg")
                                                                                              : suffix.toLatin1();
                files.append(write_test_file(root + u'/' + name, encoded(qRgb(40, 90, 160), format)));
            }
            return files;
        };
        // Each run needs a tree of its own, since the first one moves or deletes the sources.
        QTemporaryDir one_by_one_dir, job_dir;
        const RunOutcome one_by_one =
            convert_files({make_tree(one_by_one_dir.path()), target, keep_old}, [](const QString &) {});
        ConvertJob job({make_tree(job_dir.path()), target, keep_old}, [](const QString &) {}, 2);
        QStringList lines;
        const RunOutcome outcome = run_job(job, lines).outcome;

        // Both outcomes are held against the written text, not just against each other, so a
        // mistake shared by both ways of running is found too.
        for (const RunOutcome &each : {one_by_one, outcome}) {
            QCOMPARE(int(each.kind), kind);
            QCOMPARE(each.message, message);
            // The list is cleared after a complete run even when a file failed; compare the
            // stopped run, which keeps its list.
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
        // Twelve pictures of 400 pixels a side give each conversion enough work for the stop to
        // arrive while files are still waiting. The numbers are padded to two digits, from photo00
        // to photo11.
        QTemporaryDir dir;
        QStringList files;
        for (int index = 0; index < 12; ++index)
            files.append(write_test_file(dir.filePath(u"photo%1.png"_s.arg(index, 2, 10, QLatin1Char('0'))),
                                         encoded(qRgb(index * 20, 40, 90), "png", 400)));
        ConvertJob job({files, u"jpg"_s, false}, [](const QString &) {}, 2);
        // The stop comes from inside the run, at the start of number 2. Passing the job as context
        // ties the handler's life and thread to the job.
        connect(&job, &ConvertJob::file_started, &job, [&job](int number) {
            if (number == 2)
                job.stop();
        });
        QStringList lines;
        const RunOutcome outcome = run_job(job, lines).outcome;

        // The optional has to be checked before it is read: it holds the files that remain listed
        // after a stop.
        QVERIFY(outcome.list_after.has_value());
        const QStringList left = *outcome.list_after;
        QVERIFY(!left.isEmpty());
        // Two files have started by the time of the stop and both finish, so at most 12 - 2 = 10
        // are left.
        QVERIFY(left.size() <= 10);
        // Files are taken from the front, so what remains is one unbroken tail. With 9 left, for
        // example, it must equal files.mid(3).
        QCOMPARE(left, files.mid(files.size() - left.size()));  // the tail of the list, in order
        const int converted = int(files.size() - left.size());
        // The plural "originals" always fits here, because the check above leaves at least two
        // converted files.
        QCOMPARE(outcome.message, u"Converted %1 images. Stopped: %2 not converted.\nThe originals were moved to the trash."_s
                                      .arg(converted)
                                      .arg(left.size()));
        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        // The remaining files replace the list, so it must not be emptied as after a complete run.
        QVERIFY(!outcome.clear_list);
        for (const QString &path : files) {
            // Drops the three letters of png and keeps the dot: photo00.png becomes photo00.jpg.
            const QString written = path.chopped(3) + u"jpg"_s;
            // Source and result exclude each other: a file still listed has its source and no
            // output, a converted one has its output and no source.
            QCOMPARE(QFile::exists(path), left.contains(path));
            QCOMPARE(QFile::exists(written), !left.contains(path));
        }
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Workers trash sources of one name at the same moment: each keeps its own place in the trash.
    void workers_trash_same_named_sources()
    {
        // A trash of its own, because the comparisons below are for the exact contents, and the
        // class's trash also takes the sources of other tests.
        TestTrash trash;
        QTemporaryDir dir;
        QStringList files;
        QByteArrayList contents;
        // Twelve folders, each with a photo.png of another colour. The names clash only once the
        // files meet in the trash, and the colours show if one has replaced another.
        for (int index = 0; index < 12; ++index) {
            contents.append(encoded(qRgb(index * 20, 40, 90), "png"));
            QDir(dir.path()).mkdir(QString::number(index));
            files.append(write_test_file(dir.filePath(u"%1/photo.png"_s.arg(index)), contents.last()));
        }
        ConvertJob job({files, u"jpg"_s, false}, [](const QString &) {}, 4);
        QStringList lines;
        QCOMPARE(run_job(job, lines).outcome.message, u"Converted 12 images.\nThe originals were moved to the trash."_s);
        // The order in which workers reach the trash is not fixed, so contents are compared as a
        // sorted list, without regard to the names given there.
        std::sort(contents.begin(), contents.end());
        QCOMPARE(trash.contents(), contents);
        // Sorted as text, not by number: folder 1 is followed by 10 and 11, then 2.
        files.sort();
        QCOMPARE(trash.origins(), files);
    }
#endif

    void budget_makes_a_worker_wait()
    {
        MemoryBudget budget(100);
        // With 80 of 100 taken, the 50 asked for by the thread below would make 130, so it has to
        // wait.
        MemoryBudget::Lease held = budget.acquire(80);
        std::thread worker([&budget] { MemoryBudget::Lease second = budget.acquire(50); });
        // Polls until the budget reports a waiting request. This makes sure the thread is really
        // blocked before the lease is given back, without a sleep of guessed length.
        QTRY_COMPARE(budget.waits(), 1);
        QCOMPARE(budget.peak(), 80);
        // The release must come before the join: the thread cannot end while it waits for this
        // share, and the join would never return.
        held.release();
        worker.join();
        QCOMPARE(budget.peak(), 80);  // never both at once
        // A request beyond the whole budget gets all of it, alone.
        MemoryBudget::Lease huge = budget.acquire(1000);
        // 1000 is cut down to the 100 there are. It is granted because both earlier leases are
        // back, the second one when the thread's lambda ended.
        QCOMPARE(budget.peak(), 100);
    }

    // A budget far below one image: the files go through one at a time, all of them.
    void tiny_budget_converts_everything()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int index = 0; index < 6; ++index)
            files.append(write_test_file(dir.filePath(u"p%1.png"_s.arg(index)), encoded(qRgb(10, index * 30, 50), "png", 64)));
        // Three workers share a budget of 1, given as the last argument. Each request is larger
        // than that and is cut down to the whole budget, so a worker holding it keeps the others
        // out.
        ConvertJob job({files, u"webp"_s, false}, [](const QString &) {}, 3, 1);
        QStringList lines;
        const RunOutcome outcome = run_job(job, lines).outcome;
        QCOMPARE(outcome.message, u"Converted 6 images.\nThe originals were moved to the trash."_s);
        // A peak of 1 shows that the limit was kept for the whole run; the message above shows
        // that no worker was left waiting for a share it could never get.
        QCOMPARE(job.memory_budget().peak(), 1);
    }

    // Damaged copies of small images of every source format, in batches of 50 as a user drops
    // them, with the sources going to the trash: every batch finishes, and every file is either
    // converted, its bytes in the trash, or still in its place untouched.
    void mutated_files_never_crash_hang_or_vanish()
    {
        // A picture with changing colours and alpha, so the encoders have more to store than one
        // flat colour. Alpha runs from 128 to 167, which leaves each pixel partly transparent.
        QImage rgba(40, 30, QImage::Format_ARGB32);
        // Red reaches 39 * 6 = 234 and green 29 * 8 = 232, both within a byte. The product for
        // blue goes up to 1131 and is cut to its low eight bits, there 107.
        for (int y = 0; y < rgba.height(); ++y) {
            for (int x = 0; x < rgba.width(); ++x)
                rgba.setPixel(x, y, qRgba(x * 6, y * 8, (x * y) & 0xFF, 128 + x));
        }
        // Encodes with the program's own code. The picture goes through prepare_for_format first,
        // the same pair of steps that full_disk_says_so uses.
        const auto encoded_by_us = [](const QImage &image, ImageFormat format) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            encode_image(buffer, prepare_for_format(image, format), format);
            return buffer.data();
        };
        QBuffer repacked;
        repacked.open(QIODevice::WriteOnly);
        // A second kind of JXL file, made from finished JPEG bytes instead of pixels, so that this
        // way of storing an image gets damaged as well.
        jxl_coding::encode_jpeg(repacked, encoded_image(rgba.convertToFormat(QImage::Format_RGB32), "jpeg"), 1);
        // Extension and intact bytes of each starting file. An extension may appear more than
        // once: the PNGs differ in pixel layout, with 8 bits a channel, 16 bits a channel and a
        // palette, and so lead through different decoding paths.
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
        // A fixed start value gives the same sequence of numbers on each run, so a failing file
        // can be produced again.
        quint32 state = 20261216;
        // Returns a number from 0 up to below - 1, and 0 when below is 0, which avoids a division
        // by zero. The state wraps at 32 bits, which is well defined for unsigned numbers. The
        // lowest eight bits are dropped, as they repeat quickly in a generator of this kind.
        const auto random = [&state](quint32 below) {
            state = state * 1664525u + 1013904223u;
            return below == 0 ? 0u : (state >> 8) % below;
        };
        // Takes the bytes by value, so the seed stays intact for its next copy. The random number
        // picks one of five kinds of damage.
        const auto mutated = [&](QByteArray bytes) {
            switch (random(5)) {
            case 0:  // a few flipped bytes anywhere
                // One to eight bytes are overwritten. A new value can equal the old one, so now
                // and then a file comes through unchanged.
                for (quint32 flips = 1 + random(8); flips > 0; --flips)
                    bytes[random(quint32(bytes.size()))] = char(random(256));
                break;
            case 1:  // flipped bytes in the headers
                // Limited to the first 64 bytes, or to the whole file if it is shorter: the GIF
                // above has only 50.
                for (quint32 flips = 1 + random(4); flips > 0; --flips)
                    bytes[random(quint32(qMin<qsizetype>(bytes.size(), 64)))] = char(random(256));
                break;
            case 2:
                // The new length is below the old one, so at least one byte is lost, and the file
                // can end up empty.
                bytes.truncate(random(quint32(bytes.size())));
                break;
            case 3: {  // a piece of itself repeated
                // Up to 199 bytes starting here are inserted at another place, which shifts all
                // that follows. Near the end the piece is shorter.
                const quint32 from = random(quint32(bytes.size()));
                bytes.insert(random(quint32(bytes.size())), bytes.mid(from, random(200)));
                break;
            }
            default:  // a run of one value over a field
                // Between 1 and 12 bytes give way to a run of 12. Replacing 4 of them, for
                // example, makes the file 8 bytes longer and moves the rest.
                bytes.replace(random(quint32(bytes.size())), 1 + random(12), QByteArray(12, char(random(2) ? 0xFF : 0x00)));
                break;
            }
            return bytes;
        };

        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // The damaged bytes by path, kept in memory because a converted source can only be
        // recognised in the trash by its contents.
        QHash<QString, QByteArray> written;
        QStringList files;
        for (int index = 0; index < 300; ++index) {
            // The seeds take turns: 300 files over 12 seeds make 25 damaged copies of each, and
            // each batch gets a mixture.
            const auto &[extension, bytes] = seeds.at(index % seeds.size());
            // The running number makes each stem unique, so no two files compete for an output
            // name and a missing source can only mean that it was converted.
            const QString path = dir.filePath(u"m%1.%2"_s.arg(index).arg(extension));
            written.insert(path, mutated(bytes));
            files.append(write_test_file(path, written.value(path)));
        }
        // One target for each batch. Files that already are in the target format stay where they
        // are and count below as not converted.
        const QStringList targets{u"png"_s, u"jpg"_s, u"webp"_s, u"bmp"_s, u"ico"_s, u"tiff"_s};
        for (int batch = 0; batch < 6; ++batch) {
            QStringList lines;
            ConvertJob job({files.mid(batch * 50, 50), targets.at(batch), false},
                           [&lines](const QString &line) { lines.append(line); }, 2);
            run_job(job, lines);  // gives up on the whole test after a minute
        }
        // The mutations leave a fair share of files whole enough to convert.
        const int converted = int(std::count_if(files.cbegin(), files.cend(), [](const QString &path) { return !QFile::exists(path); }));
        // Both limits matter: with hardly any file converted, or nearly all, one of the two
        // branches below would have little to check.
        QVERIFY2(converted > 30 && converted < 270, qPrintable(QString::number(converted)));

        // Read once after all batches. Sources of other tests may be in here too, so the check
        // asks only whether the wanted bytes are present.
        const QByteArrayList trashed = m_trash.contents();
        for (const QString &path : std::as_const(files)) {
            if (QFile::exists(path))
                QVERIFY2(read_test_file(path) == written.value(path), qPrintable(path));
            else
                QVERIFY2(trashed.contains(written.value(path)), qPrintable(path));
        }
    }

    // The paths are mere text here and need not exist on disk. Each row gives a source, the output
    // folder, the base it was found under and the folder expected for its new file.
    void output_folder_for_a_source_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("folder");
        // Without an output folder the new file stays beside its source, and the base plays no
        // part.
        QTest::newRow("no output folder") << u"/p/a/b.jpg"_s << QString() << u"/p"_s << u"/p/a"_s;
        QTest::newRow("no base") << u"/p/a/b.jpg"_s << u"/out"_s << QString() << u"/out"_s;
        QTest::newRow("the base's own files") << u"/p/b.jpg"_s << u"/out"_s << u"/p"_s << u"/out"_s;
        // The source's folder /p/a/b/c without the base /p leaves a/b/c, which is put below /out.
        QTest::newRow("three levels") << u"/p/a/b/c/d.jpg"_s << u"/out"_s << u"/p"_s << u"/out/a/b/c"_s;
        QTest::newRow("base spelled with a slash and a dot") << u"/p/a/d.jpg"_s << u"/out"_s << u"/p/./"_s << u"/out/a"_s;
        QTest::newRow("base holds no such file") << u"/q/a/d.jpg"_s << u"/out"_s << u"/p"_s << u"/out"_s;
        // /photos2 begins with the letters of /photos but is another folder, so the comparison has
        // to end at a slash.
        QTest::newRow("a name that starts like the base") << u"/photos2/a/d.jpg"_s << u"/out"_s << u"/photos"_s << u"/out"_s;
        // The steps up lead to /q/d.jpg, outside /p/a. Judged by its spelling alone the file would
        // seem to be inside, and the steps could lead out of /out as well.
        QTest::newRow("steps up out of the base") << u"/p/a/../../q/d.jpg"_s << u"/out"_s << u"/p/a"_s << u"/out"_s;
        // Resolved first, this is /p/b/d.jpg, so only b is carried over and a leaves no trace.
        QTest::newRow("steps up and back in") << u"/p/a/../b/d.jpg"_s << u"/out"_s << u"/p"_s << u"/out/b"_s;
        QTest::newRow("a base below the file") << u"/p/d.jpg"_s << u"/out"_s << u"/p/a"_s << u"/out"_s;
        QTest::newRow("relative, as given") << u"photos/a/d.jpg"_s << u"out"_s << u"photos"_s << u"out/a"_s;
        // One path is relative and the other absolute, so they can be compared only after both are
        // resolved against the current folder. The answer keeps the relative spelling of the
        // output folder.
        QTest::newRow("relative, base given absolute")
            << u"photos/a/d.jpg"_s << u"out"_s << QDir::current().filePath(u"photos"_s) << u"out/a"_s;
    }

    // Whatever the base and however the paths are spelled, the folder is inside the output folder.
    void output_folder_for_a_source()
    {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QString, base);
        QFETCH(QString, folder);
        QCOMPARE(output_folder::for_source(source, output, base), folder);
    }

    void output_folder_takes_the_new_files_data()
    {
        QTest::addColumn<QStringList>("sources");   // as listed, below the test's folder
        QTest::addColumn<QString>("base");          // for every file; empty for none
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("existing");  // files there before the run
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QStringList>("written");   // by source; empty: left as it is
        QTest::newRow("a tree of three levels")
            << QStringList{u"in/a.png"_s, u"in/x/b.bmp"_s, u"in/x/y/c.jpg"_s, u"in/x/y/z/d.png"_s} << u"in"_s << u"out"_s
            << QStringList() << u"webp"_s << false << 100
            << QStringList{u"out/a.webp"_s, u"out/x/b.webp"_s, u"out/x/y/c.webp"_s, u"out/x/y/z/d.webp"_s};
        // Numbers are counted separately in each folder: a.jpg and a_1.jpg are taken, which gives
        // a_2, while in x only b.jpg is taken, which gives b_1.
        QTest::newRow("names taken in the output folder")
            << QStringList{u"in/a.png"_s, u"in/x/b.png"_s} << u"in"_s << u"out"_s
            << QStringList{u"out/a.jpg"_s, u"out/a_1.jpg"_s, u"out/x/b.jpg"_s} << u"jpg"_s << true << 100
            << QStringList{u"out/a_2.jpg"_s, u"out/x/b_1.jpg"_s};
        // Without a base all four land directly in out. The first three take a, a_1 and a_2 in
        // list order; the fourth wants a_1 by its own name, finds it taken and becomes a_1_1.
        QTest::newRow("two sources on one name, in list order")
            << QStringList{u"in/p/a.png"_s, u"in/q/a.bmp"_s, u"in/a.jpg"_s, u"in/q/a_1.png"_s} << QString() << u"out"_s
            << QStringList() << u"webp"_s << false << 100
            << QStringList{u"out/a.webp"_s, u"out/a_1.webp"_s, u"out/a_2.webp"_s, u"out/a_1_1.webp"_s};
        // A source in the output folder goes where another file lands: that name is free for the
        // other only after it, whichever worker gets there first.
        QTest::newRow("a source that leaves where another lands")
            << QStringList{u"out/x/a.png"_s, u"in/x/a.bmp"_s} << u"in"_s << u"out"_s << QStringList() << u"png"_s
            << false << 100 << QStringList{u"out/a.png"_s, u"out/x/a.png"_s};
        // The second source already is where it belongs and keeps its name, so the first has to
        // avoid it although it comes earlier in the list.
        QTest::newRow("a source in the output folder is left as it is")
            << QStringList{u"in/a.png"_s, u"out/a.png"_s, u"other/a.bmp"_s} << QString() << u"out"_s << QStringList()
            << u"png"_s << false << 100 << QStringList{u"out/a_1.png"_s, QString(), u"out/a_2.png"_s};
        QTest::newRow("already the format: copied, the source trashed")
            << QStringList{u"in/x/a.png"_s} << u"in"_s << u"out"_s << QStringList() << u"png"_s << false << 100
            << QStringList{u"out/x/a.png"_s};
        // The format matches but the size does not, so copying the bytes is not enough: 24 pixels
        // have to become 12.
        QTest::newRow("already the format, made smaller")
            << QStringList{u"in/a.jpg"_s} << u"in"_s << u"out"_s << QStringList() << u"jpg"_s << true << 50
            << QStringList{u"out/a.jpg"_s};
        // a.jpg has nothing to do, b.jpeg only needs the new extension and c.bmp is converted, the
        // same as with no output folder set.
        QTest::newRow("into the sources' own folder: as without one")
            << QStringList{u"in/a.jpg"_s, u"in/b.jpeg"_s, u"in/c.bmp"_s} << u"in"_s << u"in"_s << QStringList()
            << u"jpg"_s << false << 100 << QStringList{QString(), u"in/b.jpg"_s, u"in/c.jpg"_s};
        QTest::newRow("a base that does not hold the files")
            << QStringList{u"in/x/a.png"_s} << u"elsewhere"_s << u"out"_s << QStringList() << u"webp"_s << true << 100
            << QStringList{u"out/a.webp"_s};
        QTest::newRow("a path that steps out of its base")
            << QStringList{u"in/x/../../other/a.png"_s} << u"in/x"_s << u"out"_s << QStringList() << u"webp"_s << true
            << 100 << QStringList{u"out/a.webp"_s};
    }

    // The run one file after another and the job on four workers put the same files in the same
    // places; every new file is decoded and is the target format at the asked size.
    void output_folder_takes_the_new_files()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, base);
        QFETCH(QString, output);
        QFETCH(QStringList, existing);
        QFETCH(QString, target);
        QFETCH(bool, keep_old);
        QFETCH(int, percentage);
        QFETCH(QStringList, written);
        constexpr int SIDE = 24;
        ConvertOptions options;
        if (percentage != 100) {
            options.resize.mode = ResizeSpec::Mode::Percentage;
            options.resize.percentage = percentage;
        }
        // A request on a fresh tree below root; the sources' bytes by list index.
        QByteArrayList contents;
        // Each call also resets contents and points options at the new root, so both describe the
        // tree made last. A run must be checked before the next tree is built.
        const auto make_tree = [&](const QString &root) {
            contents.clear();
            QStringList files;
            for (const QString &name : std::as_const(sources)) {
                // The file is written at the resolved path, but the request gets the name as
                // spelled in the row, since handling that spelling is part of the test.
                const QString path = QDir::cleanPath(root + u'/' + name);
                QDir().mkpath(QFileInfo(path).absolutePath());
                const QString suffix = name.section(u'.', -1);
                contents.append(encoded(qRgb(30 * int(files.size()), 90, 160),
                                        suffix.startsWith(u"jp") ? "jpeg" : suffix.toLatin1().constData(), SIDE));
                write_test_file(path, contents.last());
                files.append(root + u'/' + name);
            }
            for (const QString &name : std::as_const(existing)) {
                QDir().mkpath(QFileInfo(root + u'/' + name).absolutePath());
                write_test_file(root + u'/' + name, "taken");
            }
            // A run refuses an output folder that does not exist, so it is made here even when no
            // file is in it yet.
            QDir().mkpath(root + u'/' + output);
            QDir().mkpath(root + u'/' + base);  // a path may step up out of it
            options.output_folder = root + u'/' + output;
            ConvertRequest request{files, target, keep_old, options};
            // One base for each file, matched by index; an empty string means that the file has
            // none.
            request.bases = QStringList(files.size(), base.isEmpty() ? QString() : root + u'/' + base);
            return request;
        };
        QTemporaryDir one_by_one_dir;
        QStringList expected_lines;
        const RunOutcome expected = convert_files(make_tree(one_by_one_dir.path()),
                                                  [&](const QString &line) { expected_lines.append(line); });
        const QStringList expected_state = tree_state(one_by_one_dir.path());
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir dir;
            const ConvertRequest request = make_tree(dir.path());
            QStringList lines;
            ConvertJob job(request, [&](const QString &line) { lines.append(line); }, 4);
            // Sized in advance, because each result is stored under its list index and not in
            // order of arrival.
            QStringList placed(request.files.size());
            // The sink has to be set before run_job starts the job. A failed QCOMPARE in here
            // leaves only the lambda, but still marks the test as failed.
            job.set_result_sink([&](int index, const ConversionResult &result) {
                placed[index] = result.written_path.isEmpty() ? QString() : QDir(dir.path()).relativeFilePath(result.written_path);
                QCOMPARE(result.error, QString());
                QCOMPARE(result.already_in_format, written.at(index).isEmpty());
                // A source whose new file lands in another folder goes to the trash, also when
                // only its bytes were carried over.
                const bool elsewhere = !written.at(index).isEmpty()
                    && QFileInfo(dir.filePath(written.at(index))).absolutePath()
                        != QFileInfo(QDir::cleanPath(request.files.at(index))).absolutePath();
                // A new file in the source's own folder is not held to this: b.jpeg may simply be
                // renamed to b.jpg, and then nothing goes to the trash.
                if (elsewhere && !keep_old)
                    QCOMPARE(result.source_removal, ConversionResult::SourceRemoval::Trashed);
            });
            const RunOutcome outcome = run_job(job, lines).outcome;
            QCOMPARE(placed, written);
            QCOMPARE(outcome.message, expected.message);
            QCOMPARE(lines, expected_lines);
            QCOMPARE(tree_state(dir.path()), expected_state);
            for (qsizetype index = 0; index < written.size(); ++index) {
                // The path can exist again after its source has left: out/x/a.png moves to
                // out/a.png, and the picture from in/x/a.bmp then takes the free name.
                const QString source = request.files.at(index);
                // A source goes only for a new file (which may take its name); one left as it is
                // stays whole.
                QCOMPARE(QFile::exists(source),
                         keep_old || written.at(index).isEmpty() || written.contains(QDir(dir.path()).relativeFilePath(source)));
                if (written.at(index).isEmpty()) {
                    QCOMPARE(read_test_file(source), contents.at(index));
                    continue;
                }
                QImageReader reader(dir.filePath(written.at(index)));
                // Qt reports the format as jpeg, never by the short extension jpg.
                QCOMPARE(reader.format(), target == u"jpg" ? QByteArray("jpeg") : target.toLatin1());
                const QImage image = reader.read();
                QVERIFY2(!image.isNull(), qPrintable(written.at(index)));
                // At 50 percent this is 24 * 50 / 100 = 12 pixels a side, at 100 percent the full
                // 24.
                QCOMPARE(image.size(), QSize(SIDE, SIDE) * percentage / 100);
                // Carried over: the very bytes.
                if (percentage == 100 && QFileInfo(source).suffix() == target)
                    QCOMPARE(read_test_file(dir.filePath(written.at(index))), contents.at(index));
            }
        }
    }

    // In the reasons, %1 stands for the temporary root, which is known only when the test runs.
    void output_folder_that_takes_no_files_data()
    {
        QTest::addColumn<QString>("blocker");  // what stands at out, or in its way below it
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("whole_run");    // refused before any file
        QTest::addColumn<QString>("reason");
        QTest::newRow("gone") << QString() << QString() << true << u"the output folder %1/out does not exist"_s;
        QTest::newRow("a file") << u"out"_s << QString() << true << u"the output folder %1/out is not a folder"_s;
        QTest::newRow("a file where a folder of the tree goes")
            << u"out/x"_s << u"in"_s << false << u"cannot create the folder %1/out/x"_s;
        // read-only is a keyword for the test, not a path. The reason stops at the colon because
        // the text after it comes from the system.
        QTest::newRow("not writable") << u"read-only"_s << QString() << false << u"cannot create a file in %1/out: "_s;
    }

    // Nothing is lost: every source stays whole, and the reason is said once for the run or
    // with each file.
    void output_folder_that_takes_no_files()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, base);
        QFETCH(bool, whole_run);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString root = dir.path();
        QDir().mkpath(root + u"/in/x"_s);
        const QByteArray bytes = encoded(qRgb(1, 2, 3), "png");
        // With the base in, a.png belongs in out/x and b.png directly in out, so a blocked
        // subfolder hits only the first.
        const QStringList sources{write_test_file(root + u"/in/x/a.png"_s, bytes), write_test_file(root + u"/in/b.png"_s, bytes)};
        if (blocker == u"read-only") {
#ifdef Q_OS_UNIX
            // Permission bits do not hold back the superuser, so the folder would take the files
            // and the row would prove nothing.
            if (::geteuid() == 0)
                QSKIP("the superuser writes into any folder");
#endif
            QDir().mkpath(root + u"/out"_s);
            // The folder can be listed and entered but takes no new files.
            QVERIFY(QFile::setPermissions(root + u"/out"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (!blocker.isEmpty()) {
            // For out/x this makes out a real folder and x a file inside it; for out only the root
            // is needed, and out itself becomes the file.
            QDir().mkpath(QFileInfo(root + u'/' + blocker).absolutePath());
            write_test_file(root + u'/' + blocker);
        }
        ConvertOptions options;
        options.output_folder = root + u"/out"_s;
        // The sources are not to be kept, so a failure handled in the wrong order would lose them,
        // and the check at the end would see it.
        ConvertRequest request{sources, u"webp"_s, false, options};
        if (!base.isEmpty())
            request.bases = QStringList(sources.size(), root + u'/' + base);
        QStringList lines;
        ConvertJob job(request, [&](const QString &line) { lines.append(line); }, 2);
        const RunOutcome outcome = run_job(job, lines).outcome;
        // Given back before the first check, since a failed check leaves the function at once and
        // the temporary folder could then not be emptied. Where there is no such folder the call
        // simply fails.
        QFile::setPermissions(root + u"/out"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString said = reason.arg(root);
        if (whole_run) {
            // The same request can be run again because the refused job has changed nothing.
            QCOMPARE(convert_files(request, [](const QString &) {}).message, outcome.message);
            QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
            QCOMPARE(outcome.message, u"An error occurred: "_s + said);
            QVERIFY(!outcome.clear_list);
            QVERIFY(lines.isEmpty());
            // A folder gone in the middle of a run fails each file the same way, and is not made.
            const ConversionResult result = convert_image(sources.first(), u"webp"_s, false, nullptr, options);
            QCOMPARE(result.error, said);
        } else {
            QCOMPARE(outcome.kind, RunOutcome::Kind::Warning);
            // The file directly in the output folder goes there where the tree's folder cannot.
            const int failing = base.isEmpty() ? 2 : 1;
            // Without a base both files aim at out and both fail. With one, b.png still gets
            // through, and only its original goes to the trash.
            QCOMPARE(outcome.message, failing == 2 ? u"Converted 0 images.\n2 files could not be converted."_s
                                                   : u"Converted 1 images.\nThe original was moved to the trash.\n"
                                                     u"1 file could not be converted."_s);
            // Only failures are logged here; the file that was converted adds no line.
            QCOMPARE(lines.size(), failing);
            QVERIFY2(lines.first().startsWith(u"Failed to convert a.png: "_s + said), qPrintable(lines.first()));
        }
        if (whole_run)
            QVERIFY(!QFileInfo(root + u"/out"_s).isDir());
        // a.png is first in the list and fails in each row, so it must still hold its bytes.
        QCOMPARE(read_test_file(sources.first()), bytes);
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
        // The open has to succeed, so that the error tested here comes from writing the image.
        QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        // The encoder hands back the reason as text. It has to be the device's own words for each
        // format, not a general message about failed encoding.
        QCOMPARE(encode_image(device, prepare_for_format(image, format), format), u"No space left on device"_s);
    }
};

// Runs the tests with an event loop, which the waits for signals need, but without a window
// system. The moc file is included below because the class with Q_OBJECT is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestConvertJob)
#include "test_convert_job.moc"
