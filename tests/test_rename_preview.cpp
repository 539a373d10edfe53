/*
 * Checks that the preview of a batch rename tells the truth: the same request goes through
 * preview_renames and then rename_files on real files in a temporary folder, and the rows are
 * compared with where the files ended up. The preview works from a FolderListing read before the
 * run, so the listing and the preview have to come first, while the old names still stand. Files
 * go missing or names run too long in some cases, and there the first refused row must match the
 * error that ends the run. Further tests feed the records gathered through the renamed hook to
 * undo_renames and expect the old names back, except where a file or its old name changed in
 * between.
 */
#include "common/file_identity.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_preview.h"
#include "renaming/rename_run.h"
#include "renaming/rename_undo.h"
#include "renaming/request_dates.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#include "photo_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

// Every file holds its own first name, so a listing shows where each one went.
QStringList make_files(const QDir &dir, const QStringList &names)
{
    // The returned paths keep the order of the names, which is the order the rename numbers them
    // in. A name may hold a subfolder, but that folder has to exist already.
    QStringList paths;
    for (const QString &name : names) {
        // A name that an earlier call made is not written again but still gets its path in the
        // result, so a test can put one file in both its present and its listed names.
        if (!QFile::exists(dir.filePath(name)))
            write_test_file(dir.filePath(name), name.toUtf8());
        paths.append(dir.filePath(name));
    }
    return paths;
}

QString paths_base(const QString &path)
{
    // A path without a slash comes back whole, since its last section is all of it.
    return path.section(u'/', -1);
}

QString content(const QString &path)
{
    // A file that cannot be opened gives a null string, which equals no file name, so a missing
    // file fails the comparison instead of needing a check of its own.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Renames for real after the preview and checks that every file went where the preview said, and
// that the run stopped at the first row the preview refused, in the words of that row. The files
// in gone are listed but not on the disk.
// The options of a request from a short text: "with=TEXT", "regex", "ignore-case",
// "extension-too" and "apart", separated by "|".
RenameRequest request_with(const QString &mode, const QString &value, const QString &options = {},
                           const QString &start = u"1"_s)
{
    // The list of files stays empty here; the caller fills it in once the files exist in its
    // temporary folder.
    RenameRequest request{{}, mode, value, start};
    // Because the text is split at each bar, a replacement cannot hold one itself. Empty parts are
    // skipped, so an empty text leaves the defaults of RenameRequest in force.
    for (const QString &option : options.split(u'|', Qt::SkipEmptyParts)) {
        // "with=" is five characters long, so mid(5) keeps what follows it: "with=$2-$1" gives
        // "$2-$1". An unknown word aborts the whole test program, so a misspelt option cannot pass
        // as a test of the defaults.
        if (option.startsWith(u"with="_s))
            request.replace_with = option.mid(5);
        else if (option == u"regex"_s)
            request.regular_expression = true;
        else if (option == u"ignore-case"_s)
            request.match_case = false;
        else if (option == u"extension-too"_s)
            request.extension_too = true;
        else if (option == u"apart"_s)
            request.count_each_name_apart = true;
        else
            qFatal("unknown option %s", qPrintable(option));
    }
    return request;
}

// Makes the files, previews, renames, then compares. The checks inside return from this function
// alone, so a caller with more to do has to ask QTest::currentTestFailed() afterwards.
void check_preview_equals_run(const QStringList &present, const QStringList &listed, const QStringList &gone,
                              const RenameRequest &options)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    make_files(dir, present);
    // Listed files are made even when they are to be gone, and removed just below. That way their
    // paths are in the request as for any other file, and only the disk differs.
    const QStringList files = make_files(dir, listed);
    for (const QString &name : gone)
        QVERIFY(QFile::remove(dir.filePath(name)));
    RenameRequest request = options;
    request.files = files;

    // The preview must be taken before the run: afterwards the listing would hold the new names,
    // and the rows would describe a second rename.
    const RenamePreview preview = preview_renames(request, *FolderListing::read(files));
    // A name the expression gives up on ends the preview, as it ends the run.
    QVERIFY(preview.rows.size() == files.size()
            || (!preview.rows.isEmpty() && preview.rows.constLast().state == PreviewRow::State::Refused));
    const RunOutcome outcome = rename_files(request);

    // Index of the first refused row, or the number of files if there is none. The check above
    // makes the indexing valid: with fewer rows than files the last row is a refused one, so the
    // loop ends there at the latest.
    qsizetype stop = 0;
    while (stop < files.size() && preview.rows.at(stop).state != PreviewRow::State::Refused)
        ++stop;
    if (stop < files.size()) {
        // A refused row has to end the run with an error, and without one the run must report
        // plain success.
        QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
        // The run's box may add a line on the files it renamed before.
        const QString error = u"An error occurred: "_s + preview.rows.at(stop).reason;
        QVERIFY2(outcome.message == error || outcome.message.startsWith(error + u'\n'), qPrintable(outcome.message));
    } else {
        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
    }
    // Rows before the stop must be found under the previewed name, and those from the stop on
    // under their old one, since the run renames nothing after an error. The text inside a file
    // tells whether it is the right one, not just some file of that name.
    for (qsizetype row = 0; row < files.size(); ++row) {
        if (gone.contains(paths_base(files.at(row))))
            continue;
        const QString expected = row < stop ? dir.filePath(preview.rows.at(row).new_name) : files.at(row);
        QVERIFY2(content(expected) == paths_base(files.at(row)),
                 qPrintable(u"row %1: %2 does not hold %3"_s.arg(row).arg(expected, files.at(row))));
    }
}

void check_preview_equals_run(const QStringList &present, const QStringList &listed, const QStringList &gone,
                              const QString &mode, const QString &value, const QString &start = u"1"_s)
{
    // Shorthand for the table rows, which need no options beyond mode, value and start number.
    check_preview_equals_run(present, listed, gone, request_with(mode, value, {}, start));
}

} // namespace

// Qt Test calls the private slots one by one, and a slot whose name ends in _data fills the table
// for the slot without that ending, which then runs once per row. The tests share no fields: each
// works in temporary folders of its own, removed when they go out of scope.
class TestRenamePreview : public QObject
{
    Q_OBJECT

private slots:
    void preview_equals_run_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        // The counter gives b.jpg the name N-2.jpg, which is on the disk already, while c.png asks
        // for N-3.png and does not clash with N-3.jpg.
        QTest::newRow("numbered, some names taken")
            << QStringList{u"N-2.jpg"_s, u"N-3.jpg"_s} << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.png"_s}
            << QStringList() << rename_mode::ORDERED_RENAMING << u"N-@"_s;
        // The suffixes in use have a gap: x.jpg can take Photo_1.jpg, but y.jpg must step over
        // Photo_2.jpg. w.JPG keeps its own extension, so it asks for a differently spelt name.
        QTest::newRow("one name for all") << QStringList{u"Photo.jpg"_s, u"Photo_2.jpg"_s}
                                          << QStringList{u"x.jpg"_s, u"y.jpg"_s, u"z.jpg"_s, u"w.JPG"_s}
                                          << QStringList() << rename_mode::ORDERED_RENAMING << u"Photo"_s;
        QTest::newRow("a name freed earlier in the list")
            << QStringList() << QStringList{u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s} << QStringList()
            << rename_mode::ORDERED_RENAMING << u"@"_s;
        // All three stems are cut to "abc", and abc.txt exists before the run, so not even the
        // first file gets the plain name.
        QTest::newRow("cuts that collide") << QStringList{u"abc.txt"_s}
                                           << QStringList{u"abcd.txt"_s, u"abce.txt"_s, u"abc_1x.txt"_s}
                                           << QStringList() << rename_mode::AFTER_X_CHARACTERS << u"3"_s;
        // The file in the middle does not hold the expression, so the row without a rename sits
        // between two with one.
        QTest::newRow("some left as they are")
            << QStringList() << QStringList{u"IMG_1.jpg"_s, u"keep.jpg"_s, u"IMG_2.jpg"_s}
            << QStringList() << rename_mode::REMOVE_EXPRESSION << u"IMG_"_s;
        // b.jpg takes a.jpg, so c.jpg needs a suffix, and the first one leads to a_1.jpg. That
        // file is listed too but comes later, so it still holds its name at that moment.
        QTest::newRow("suffix of another's stem")
            << QStringList{u"a_1.jpg"_s} << QStringList{u"b.jpg"_s, u"c.jpg"_s, u"a_1.jpg"_s}
            << QStringList() << rename_mode::ORDERED_RENAMING << u"a"_s;
        // An empty new name stands for the folder itself, which exists: the file takes "_1".
        QTest::newRow("a name cut to nothing") << QStringList() << QStringList{u"README"_s, u"abc.txt"_s}
                                               << QStringList() << rename_mode::AFTER_X_CHARACTERS << u"0"_s;

        // Where the run stops, the preview refuses, in the run's words.
        QTest::newRow("a listed file gone") << QStringList() << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
                                            << QStringList{u"b.jpg"_s} << rename_mode::ORDERED_RENAMING << u"N-@"_s;
        // The system finds the file gone before it looks at the name, which is taken here.
        QTest::newRow("a gone file's new name taken")
            << QStringList{u"Photo.jpg"_s} << QStringList{u"x.jpg"_s, u"y.jpg"_s} << QStringList{u"x.jpg"_s}
            << rename_mode::ORDERED_RENAMING << u"Photo"_s;
        // 252 letters and the four characters of ".jpg" make 256 bytes, one more than the 255 a
        // name may have.
        QTest::newRow("a new name too long") << QStringList() << QStringList{u"a.jpg"_s, u"b.jpg"_s} << QStringList()
                                             << rename_mode::ORDERED_RENAMING << QString(252, u'L');
        // 130 characters, 256 bytes of UTF-8.
        QTest::newRow("too long in bytes, not in characters")
            << QStringList() << QStringList{u"a.jpg"_s} << QStringList() << rename_mode::ORDERED_RENAMING
            << QString(126, u'é');
        // b.png takes a name of exactly 255 bytes; a.jpg would need a suffix beyond that.
        QTest::newRow("a suffix makes the name too long")
            << QStringList{QString(251, u'L') + u".jpg"_s} << QStringList{u"b.png"_s, u"a.jpg"_s} << QStringList()
            << rename_mode::ORDERED_RENAMING << QString(251, u'L');
    }

    void preview_equals_run()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, gone);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        check_preview_equals_run(present, listed, gone, mode, value);
    }

    // Lists drawn at random from a few names, so that taken names, freed names, suffixes, files
    // gone and names at the file system's length limit meet in every order.
    void preview_equals_run_on_random_lists()
    {
        // The fixed seed draws the same lists on each run, so a failing round can be repeated.
        // Adding or removing a draw anywhere in the loop shifts all that follow and so changes the
        // cases covered.
        QRandomGenerator random(20261216);
        // With ".jpg", the long stem makes a name of exactly 255 bytes, too long with any suffix.
        const QString long_stem(251, u'L');
        // Several stems are what the rules below make of others: "a_1" and "a_2" are suffixed
        // forms of "a", and "a_1" becomes "a" once "_1" is removed.
        const QStringList stems{u"a"_s,   u"b"_s,   u"a_1"_s, u"a_2"_s, u"N"_s,
                                u"N_1"_s, u"x-1"_s, u"1"_s,   u"2"_s,   long_stem};
        const QStringList extensions{u".jpg"_s, u".png"_s, u""_s};
        const QStringList ordered_values{u"N"_s, u"@"_s, long_stem};
        for (int round = 0; round < 80; ++round) {
            QStringList present;
            QStringList listed;
            QStringList gone;
            // Eight draws from 30 possible names. A name drawn twice is skipped, so a round may
            // have fewer than eight files, and no name is both present and listed.
            for (int index = 0; index < 8; ++index) {
                const QString name = stems.at(random.bounded(int(stems.size())))
                    + extensions.at(random.bounded(int(extensions.size())));
                if (present.contains(name) || listed.contains(name))
                    continue;
                // About half of the names merely stand in the way, the others are to be renamed,
                // and about one in six of those is gone from the disk before the run.
                if (random.bounded(2) == 0) {
                    present.append(name);
                } else {
                    listed.append(name);
                    if (random.bounded(6) == 0)
                        gone.append(name);
                }
            }
            // With nothing to rename, the round would prove nothing.
            if (listed.isEmpty())
                continue;
            // The rules that keep names apart, and those that make them meet: a replacement, a
            // letter case that folds names into one, numbers counted apart.
            const std::array requests{
                request_with(rename_mode::ORDERED_RENAMING, ordered_values.at(random.bounded(int(ordered_values.size())))),
                request_with(rename_mode::REMOVE_EXPRESSION, u"_1"_s),
                request_with(rename_mode::REPLACE, u"_"_s, u"with=-"_s),
                request_with(rename_mode::REPLACE, u"^([a-z])(_\\d)?$"_s, u"regex|ignore-case|with=N$2"_s),
                request_with(rename_mode::CHANGE_CASE, rename_mode::UPPER_CASE, u"extension-too"_s),
                request_with(rename_mode::CHANGE_CASE, rename_mode::TITLE_CASE),
                request_with(rename_mode::ORDERED_RENAMING, u"{name}-@"_s, u"apart"_s),
            };
            // All the requests are built in each round and one is used. The expression among them
            // turns both "a" and "b" into "N" and "a_1" into "N_1", because it sees the stem
            // without the extension; this makes names meet that the numbered patterns would keep
            // apart.
            check_preview_equals_run(present, listed, gone, requests.at(random.bounded(int(requests.size()))));
            // A failed check inside the helper returns only from the helper, so the loop has to
            // ask. The lists are printed because the failure message alone does not say which
            // files the round had.
            if (QTest::currentTestFailed()) {
                qInfo() << "round" << round << "present" << present << "listed" << listed << "gone" << gone;
                return;
            }
        }
    }

    // Patterns with fields over photos with and without dates taken (some on the same day),
    // names a field gives that are taken already, files gone and separators from a date format.
    // The preview gets its dates as the window reads them, in parallel beforehand; the run reads
    // them itself. Then each file must be where its row said, and the rows
    // marked "no date taken" must be the photos without one.
    void preview_equals_run_with_fields_on_random_lists()
    {
        QRandomGenerator random(20240503);
        // Some stems are names that a field can produce, such as a date with or without a suffix,
        // so a new name is often taken before the run starts. "x@y" brings the counter sign in
        // through {name} instead of through the pattern.
        const QStringList stems{u"a"_s, u"b"_s, u"2024-05-03"_s, u"2024-05-03_1"_s, u"2021-03-04"_s, u"x@y"_s, u"фото"_s};
        const QStringList extensions{u".jpg"_s, u".JPG"_s, u""_s};
        // Two of the dates differ in the hour alone, so a pattern with just the day gives both
        // photos one name. The empty entry stands for a photo without a date taken.
        const QList<QByteArray> dates{"2024:05:03 09:00:00", "2024:05:03 10:00:00", "2024:05:04 00:00:00", {}};
        // {taken:HH/mm} turns 09:00 into "09/00", and a separator in a new name makes the row
        // refused. The other patterns mix fields, counters, doubled braces and a field name that
        // differs from the rest.
        const QStringList patterns{u"{taken}"_s,      u"{taken}_@"_s,   u"{taken:yyyy-MM-dd}_@@"_s, u"Trip-{name}"_s,
                                   u"{name}"_s,       u"{folder}"_s,    u"{modified:yyyy-MM-dd}"_s, u"{taken:HH/mm}"_s,
                                   u"{{@}}{name}"_s, u"{taken:yyyy}"_s, u"{name}{x}@"_s};
        // All files get this time, so {modified:yyyy-MM-dd} gives 2021-03-04 for each of them,
        // which is one of the stems above as well.
        const QDateTime changed(QDate(2021, 3, 4), QTime(12, 0), Qt::LocalTime);
        for (int round = 0; round < 60; ++round) {
            QTemporaryDir tmp;
            const QDir dir(tmp.path());
            QStringList names;
            QStringList files;
            QSet<QString> undated;
            QStringList gone;
            for (int index = 0; index < 8; ++index) {
                const QString name = stems.at(random.bounded(int(stems.size())))
                    + extensions.at(random.bounded(int(extensions.size())));
                if (names.contains(name))
                    continue;
                names.append(name);
                const QByteArray date = dates.at(random.bounded(int(dates.size())));
                write_test_file(dir.filePath(name),
                                photo_fixtures::jpeg_with(date.isEmpty() ? QByteArray() : photo_fixtures::exif_block(date)));
                // This has to follow the writing, which would set the time to now.
                photo_fixtures::set_modified(dir.filePath(name), changed);
                // About a third of the files stay out of the request but keep their names taken in
                // the folder.
                if (random.bounded(3) == 0)
                    continue;  // there, not listed
                files.append(dir.filePath(name));
                // Gone files are left out of undated: their rows are not expected to say anything
                // about a date.
                if (random.bounded(8) == 0)
                    gone.append(name);
                else if (date.isEmpty())
                    undated.insert(files.last());
            }
            if (files.isEmpty())
                continue;
            // The files are removed before the dates and the listing are read, so the preview
            // meets the same folder as the run.
            for (const QString &name : gone)
                QVERIFY(QFile::remove(dir.filePath(name)));
            const QString pattern = patterns.at(random.bounded(int(patterns.size())));
            const RenameRequest request{files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s};
            // Only the copy gets the dates read beforehand. The request for the run stays without
            // them, so the two ways of reading dates are held against each other.
            RenameRequest read_before = request;
            request_dates::read_ahead(read_before);

            const RenamePreview preview = preview_renames(read_before, *FolderListing::read(files));
            QHash<int, QString> went;
            RenameHooks hooks;
            // The hook reports each rename with its index in the list and its new path, which
            // gives a record of the run that does not depend on the preview.
            hooks.renamed = [&went](int index, const QString &, const QString &to) { went.insert(index, to); };
            const RunOutcome outcome = rename_files(request, {}, hooks);

            const auto context = [&] { return qPrintable(u"round %1, %2 over %3"_s.arg(round).arg(pattern, names.join(u' '))); };
            // Patterns, unlike an expression that gives up, leave a row for each file even after a
            // refused one.
            QVERIFY2(preview.rows.size() == files.size(), context());
            qsizetype stop = 0;
            while (stop < files.size() && preview.rows.at(stop).state != PreviewRow::State::Refused)
                ++stop;
            // The run must fail exactly when some row is refused; either one without the other is
            // an error in the preview.
            QVERIFY2((outcome.kind == RunOutcome::Kind::Error) == (stop < files.size()), context());
            for (int row = 0; row < stop; ++row) {
                const PreviewRow &said = preview.rows.at(row);
                const bool renamed = said.state == PreviewRow::State::Renamed;
                // This works both ways: a row shown as renamed must have been reported by the run,
                // and a file the run renamed must not be shown as unchanged.
                QVERIFY2(went.contains(row) == renamed, context());
                if (renamed)
                    QVERIFY2(went.value(row) == dir.filePath(said.new_name), context());
                // The open brace with "taken" covers the field with and without a format. A photo
                // without a date is marked only if the pattern asks for the date.
                QVERIFY2(said.taken_missing == (pattern.contains(u"{taken"_s) && undated.contains(files.at(row))), context());
            }
        }
    }

    // While the dates are still coming in, the preview runs up to the first file without them,
    // and what it shows then is what it shows once all are there.
    void preview_with_dates_still_coming_is_the_start_of_the_whole()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QStringList files;
        for (int i = 0; i < 6; ++i) {
            // Files 2 and 5 get no date. Of the others, 0 and 4 fall on May 3 and 1 and 3 on May
            // 4, so later rows need suffixes that depend on the rows before them.
            const QByteArray taken = i % 3 == 2 ? QByteArray() : "2024:05:0" + QByteArray::number(3 + i % 2) + " 10:00:00";
            files.append(write_test_file(dir.filePath(u"f%1.jpg"_s.arg(i)),
                                         photo_fixtures::jpeg_with(taken.isEmpty() ? QByteArray() : photo_fixtures::exif_block(taken))));
        }
        RenameRequest request{files, rename_mode::ORDERED_RENAMING, u"{taken}"_s, u"1"_s};
        request_dates::read_ahead(request);
        const auto listing = FolderListing::read(files);
        const RenamePreview whole = preview_renames(request, *listing);
        QCOMPARE(whole.rows.size(), files.size());
        // Both ends count: with 0 known dates there must be no row at all, and with 6 the whole
        // preview.
        for (qsizetype known = 0; known <= files.size(); ++known) {
            RenameRequest coming = request;
            // std::nullopt means that the answer is not there yet, which ends the preview. A photo
            // known to have no date gets an answer too, so files 2 and 5 still have rows, marked
            // as missing the date.
            coming.dates = [&request, known](qsizetype index) {
                return index < known ? request.dates(index) : std::nullopt;
            };
            const RenamePreview part = preview_renames(coming, *listing);
            QCOMPARE(part.rows.size(), known);
            for (qsizetype row = 0; row < known; ++row) {
                QCOMPARE(part.rows.at(row).new_name, whole.rows.at(row).new_name);
                QCOMPARE(part.rows.at(row).taken_missing, whole.rows.at(row).taken_missing);
            }
        }
    }

    // Every name a folder holds is taken: hidden files, dangling links and folders too, read
    // from the folder a path names, the working folder for a bare file name.
    void folder_listing_takes_every_name()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        write_test_file(dir.filePath(u"a.jpg"_s), "a");
        write_test_file(dir.filePath(u".hidden.jpg"_s), "h");
        // The link's target does not exist, so asking whether the file exists would call the name
        // free, although it is taken in the folder.
        QVERIFY(QFile::link(u"missing"_s, dir.filePath(u"Photo.jpg"_s)));
        QVERIFY(dir.mkdir(u"Photo_1.jpg"_s));
        const QSet<QString> names{u"a.jpg"_s, u".hidden.jpg"_s, u"Photo.jpg"_s, u"Photo_1.jpg"_s};

        QCOMPARE(FolderListing::read({dir.filePath(u"a.jpg"_s)})->names.value(tmp.path()), names);
        // The working folder belongs to the whole process, so it is kept here and set back before
        // the comparisons below: a failing one returns at once and would leave later tests in a
        // removed folder.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        const auto listing = FolderListing::read({u"a.jpg"_s});
        const RenamePreview preview =
            preview_renames(RenameRequest{{u"a.jpg"_s}, rename_mode::ORDERED_RENAMING, u"Photo"_s, u"1"_s}, *listing);
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(listing->names.value(QString()), names);
        QCOMPARE(preview.rows.size(), 1);
        // Photo.jpg is the dangling link and Photo_1.jpg the folder, so the second suffix is the
        // first free name.
        QCOMPARE(preview.rows.at(0).new_name, u"Photo_2.jpg"_s);
    }

    void states_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("states");  // PreviewRow::State per row; empty: no rows
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("field_error");
        using S = PreviewRow::State;
        QTest::newRow("left as they are") << rename_mode::REMOVE_EXPRESSION << u"zz"_s << QString()
                                          << QList<int>{int(S::Unchanged), int(S::Unchanged)} << QString() << QString();
        // Both files are refused, not just the first: the preview goes on after a refusal even
        // though the run would stop there.
        QTest::newRow("a separator stops the run") << rename_mode::ORDERED_RENAMING << u"a/@"_s << u"1"_s
                                                   << QList<int>{int(S::Refused), int(S::Refused)} << QString() << QString();
        // Input that cannot be used gives no rows; the error names the field it belongs to
        // instead.
        QTest::newRow("X is no number") << rename_mode::AFTER_X_CHARACTERS << u"three"_s << QString() << QList<int>()
                                        << u"value"_s << u"Value must be an integer for 'X characters'."_s;
        QTest::newRow("start is no number") << rename_mode::ORDERED_RENAMING << u"N-@"_s << u"one"_s << QList<int>()
                                            << u"start"_s << u"Start Number must be an integer."_s;
        // A value not typed yet is no mistake, so there are neither rows nor an error.
        QTest::newRow("no value yet") << rename_mode::ORDERED_RENAMING << QString() << u"1"_s << QList<int>()
                                      << QString() << QString();
    }

    void states()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, start);
        QFETCH(QList<int>, states);
        QFETCH(QString, field);
        QFETCH(QString, field_error);
        QTemporaryDir tmp;
        const QStringList files = make_files(QDir(tmp.path()), {u"one.jpg"_s, u"two.jpg"_s});

        const RenamePreview preview = preview_renames({files, mode, value, start}, *FolderListing::read(files));

        QList<int> actual;
        for (const PreviewRow &row : preview.rows) {
            actual.append(int(row.state));
            // A refused row must say why, and no other row may carry a reason.
            QCOMPARE(row.reason.isEmpty(), row.state != PreviewRow::State::Refused);
        }
        QCOMPARE(actual, states);
        QCOMPARE(preview.field, field);
        QCOMPARE(preview.field_error, field_error);
    }

    // The rules beyond cutting and numbering, on the disk: the preview's names are where the
    // files went, and Undo gives every name back.
    void new_rules_then_undo_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("after");  // every file in the folder afterwards, by name
        using namespace rename_mode;
        QTest::newRow("replace, literal, every occurrence")
            << QStringList{u"IMG copy copy.jpg"_s, u"x.JPG"_s} << REPLACE << u" copy"_s << QString()
            << QStringList{u"IMG.jpg"_s, u"x.JPG"_s};
        QTest::newRow("replace ignoring case")
            << QStringList{u"Trip TRIP trip.jpg"_s} << REPLACE << u"trip"_s << u"ignore-case|with=Day"_s
            << QStringList{u"Day Day Day.jpg"_s};
        // Only a.txt changes, because b.txt has no "a" in its stem. It asks for b.txt, finds it
        // taken and becomes b_1.txt.
        QTest::newRow("replace onto a taken name gets a suffix")
            << QStringList{u"a.txt"_s, u"b.txt"_s} << REPLACE << u"a"_s << u"with=b"_s
            << QStringList{u"b.txt"_s, u"b_1.txt"_s};
        QTest::newRow("expression swaps groups")
            << QStringList{u"12-34.txt"_s, u"5-6.txt"_s} << REPLACE << u"(\\d+)-(\\d+)"_s << u"regex|with=$2-$1"_s
            << QStringList{u"34-12.txt"_s, u"6-5.txt"_s};
        // Word characters include Cyrillic and Chinese letters here. In the replacement only $1
        // and $2 stand for groups, while "${n}" is copied as it is.
        QTest::newRow("expression in another script")
            << QStringList{u"Фото 12.jpg"_s, u"写真 7.jpg"_s} << REPLACE << u"^(\\w+) (\\d+)$"_s
            << u"regex|with=${n}$2-$1"_s << QStringList{u"${n}12-Фото.jpg"_s, u"${n}7-写真.jpg"_s};
        QTest::newRow("lower case, extension too")
            << QStringList{u"IMG_1234.JPG"_s, u"IMG_1235.JPEG"_s} << CHANGE_CASE << LOWER_CASE << u"extension-too"_s
            << QStringList{u"img_1234.jpg"_s, u"img_1235.jpeg"_s};
        // An underscore, a hyphen and a space start a new word, but an apostrophe does not, so
        // "don't" becomes "Don't". Capitals inside a word are lowered: "NOW" becomes "Now".
        QTest::newRow("title case keeps the extension")
            << QStringList{u"don't stop_me-NOW.JPG"_s} << CHANGE_CASE << TITLE_CASE << QString()
            << QStringList{u"Don't Stop_Me-Now.JPG"_s};
        // One letter becomes two, so the new name is longer than the old one.
        QTest::newRow("upper case of ß")
            << QStringList{u"straße.txt"_s} << CHANGE_CASE << UPPER_CASE << QString() << QStringList{u"STRASSE.txt"_s};
        // Each folder has its own counter: x and z get 01 and 02 in Lisbon, y and w the same
        // numbers in Porto, although the list switches between the folders.
        QTest::newRow("numbers counted apart per folder")
            << QStringList{u"Lisbon/x.jpg"_s, u"Porto/y.jpg"_s, u"Lisbon/z.jpg"_s, u"Porto/w.jpg"_s} << ORDERED_RENAMING
            << u"{folder}-@@"_s << u"apart"_s
            << QStringList{u"Lisbon/Lisbon-01.jpg"_s, u"Lisbon/Lisbon-02.jpg"_s, u"Porto/Porto-01.jpg"_s,
                           u"Porto/Porto-02.jpg"_s};
        // The count goes by the name without its extension: a.png is the second "a" after a.jpg
        // and gets 2, while b.png between them starts at 1.
        QTest::newRow("numbers counted apart per name")
            << QStringList{u"a.jpg"_s, u"b.png"_s, u"a.png"_s} << ORDERED_RENAMING << u"{name}-@"_s << u"apart"_s
            << QStringList{u"a-1.jpg"_s, u"a-2.png"_s, u"b-1.png"_s};
    }

    void new_rules_then_undo()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, options);
        QFETCH(QStringList, after);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        for (const QString &name : listed)
            QVERIFY(dir.mkpath(QFileInfo(name).path()));
        RenameRequest request = request_with(mode, value, options);
        request.files = make_files(dir, listed);
        const RenamePreview preview = preview_renames(request, *FolderListing::read(request.files));
        QList<RenameRecord> records;
        RenameHooks hooks;
        // The snapshot is taken from the new path right after the rename. Undo needs it to tell
        // the renamed file from another that has taken its place.
        hooks.renamed = [&records](int, const QString &from, const QString &to) {
            records.append({from, to, file_snapshot(to)});
        };

        const RunOutcome outcome = rename_files(request, {}, hooks);

        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        // Lists files in subfolders as well, relative to the temporary folder. The iterator
        // promises no order, so the names are sorted, and the expected lists in the table have to
        // be in that same order.
        const auto names_now = [&dir] {
            QStringList names;
            QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                names.append(dir.relativeFilePath(files.next()));
            names.sort();
            return names;
        };
        QCOMPARE(names_now(), after);
        QCOMPARE(preview.rows.size(), listed.size());
        for (qsizetype row = 0; row < listed.size(); ++row) {
            // new_name is a bare name, so it belongs in the folder of its own file, not in the top
            // folder.
            const QString now = QFileInfo(request.files.at(row)).dir().filePath(preview.rows.at(row).new_name);
            // The content is the listed name with its subfolder, for example "Lisbon/x.jpg",
            // because make_files writes the name just as it was given.
            QCOMPARE(content(now), listed.at(row));
        }

        QVERIFY(undo_renames(records).kind == RunOutcome::Kind::Information);
        QStringList before = listed;
        before.sort();
        QCOMPARE(names_now(), before);
        for (const QString &path : request.files)
            QCOMPARE(content(path), dir.relativeFilePath(path));
    }

    // An expression that backtracks without end on a name stops the preview and the run at that
    // name, in a moment; one that cannot be read stops both before any file.
    void expressions_that_cannot_be_used()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // In "ba" the expression finds the "a" at the end and gives "bx". In the second name the
        // "!" keeps it from matching, and the ways to split 40 letters into groups double with
        // each letter, so trying them all would not end in any useful time.
        const QStringList files = make_files(dir, {u"ba.txt"_s, QString(40, u'a') + u"!.txt"_s, u"after.txt"_s});
        RenameRequest runaway = request_with(rename_mode::REPLACE, u"(a+)+$"_s, u"regex|with=x"_s);
        runaway.files = files;
        QElapsedTimer elapsed;
        elapsed.start();
        const RenamePreview preview = preview_renames(runaway, *FolderListing::read(files));
        // Two rows for three files: the row that gave up is the last, and after.txt gets none.
        QCOMPARE(preview.rows.size(), 2);
        QCOMPARE(preview.rows.at(0).new_name, u"bx.txt"_s);
        QCOMPARE(preview.rows.at(1).state, PreviewRow::State::Refused);
        QCOMPARE(preview.rows.at(1).reason, u"cannot rename \"%1\": the expression takes too long on this name."_s.arg(
                                               QDir::toNativeSeparators(files.at(1))));
        const RunOutcome outcome = rename_files(runaway);
        // The timer covers the preview and the run together, as both have to match the same name.
        QVERIFY2(elapsed.elapsed() < 5000, "the matching is bounded");
        QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
        QVERIFY(outcome.message.startsWith(u"An error occurred: "_s + preview.rows.at(1).reason));
        QVERIFY(QFile::exists(files.at(1)));
        QVERIFY(QFile::exists(files.at(2)));

        QVERIFY(QFile::exists(dir.filePath(u"bx.txt"_s)));  // the name before it was renamed

        // ba.txt is bx.txt by now, so the first path is left out. The expression opens two groups
        // and closes none; it is nine characters long, so the error is found at its end, position
        // 9.
        RenameRequest invalid = request_with(rename_mode::REPLACE, u"(\\d+-(\\d+"_s, u"regex|with=x"_s);
        invalid.files = files.mid(1);
        const RenamePreview refused = preview_renames(invalid, *FolderListing::read(invalid.files));
        QVERIFY(refused.rows.isEmpty());
        QCOMPARE(refused.field, u"value"_s);
        QCOMPARE(refused.field_error, u"The expression is not valid: missing closing parenthesis at 9."_s);
        const RunOutcome not_run = rename_files(invalid);
        QCOMPARE(not_run.kind, RunOutcome::Kind::Error);
        // The run gives the same sentence as the preview, without the "An error occurred: " that
        // goes before an error on a single file.
        QCOMPARE(not_run.message, refused.field_error);
        for (const QString &path : invalid.files)
            QVERIFY(QFile::exists(path));
    }

    void undo_gives_the_names_back_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("value");
        QTest::newRow("numbered") << QStringList() << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s} << u"N-@"_s;
        QTest::newRow("with suffixes") << QStringList{u"Photo.jpg"_s} << QStringList{u"x.jpg"_s, u"y.jpg"_s} << u"Photo"_s;
        // 2.jpg wants 1.jpg, which is still taken, and gets a suffix; then 1.jpg moves to the
        // freed 2.jpg. Going back in the order of the run, the first file would find its old name
        // occupied, so the order of the undo matters.
        QTest::newRow("names that pass through each other")
            << QStringList() << QStringList{u"2.jpg"_s, u"1.jpg"_s, u"3.jpg"_s} << u"@"_s;
        // Old and new name differ only in case, so on a file system that ignores case the file
        // itself seems to hold the name it is to get.
        QTest::newRow("letter case only") << QStringList() << QStringList{u"photo.jpg"_s} << u"PHOTO"_s;
    }

    void undo_gives_the_names_back()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, listed);
        QFETCH(QString, value);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        make_files(dir, present);
        const QStringList files = make_files(dir, listed);
        // Taken after all files are made and before the run, so it also covers files that were
        // present but not listed.
        const QStringList before = dir.entryList(QDir::Files, QDir::Name);
        QList<RenameRecord> records;
        RenameHooks hooks;
        hooks.renamed = [&records](int, const QString &from, const QString &to) {
            records.append({from, to, file_snapshot(to)});
        };
        rename_files({files, rename_mode::ORDERED_RENAMING, value, u"1"_s}, {}, hooks);
        // Without any record the comparisons below would hold even if nothing had been renamed.
        QVERIFY(!records.isEmpty());

        const RunOutcome outcome = undo_renames(records);

        // A single rename has its own wording, which the row with one file reaches.
        QCOMPARE(outcome.message, records.size() == 1 ? u"Undid 1 rename."_s : u"Undid %1 renames."_s.arg(records.size()));
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), before);
        for (const QString &path : files)
            QCOMPARE(content(path), paths_base(path));
        QStringList renamed;
        for (const RenameRecord &record : records)
            renamed.append(record.from);
        // The list after the undo holds the old paths in the order of the run. A file whose name
        // did not change has no record and is not in it, such as 3.jpg in the row where names pass
        // through each other.
        QCOMPARE(outcome.list_after, std::optional<QStringList>(renamed));
    }

    // A renamed file that was changed into another file, or whose old name was taken meanwhile,
    // stays; the rest go back.
    void undo_leaves_what_changed_since()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList files = make_files(dir, {u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s});
        QList<RenameRecord> records;
        RenameHooks hooks;
        // After the run the records hold a to N-1, b to N-2 and c to N-3, each with the snapshot
        // the undo compares against.
        hooks.renamed = [&records](int, const QString &from, const QString &to) {
            records.append({from, to, file_snapshot(to)});
        };
        rename_files({files, rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s}, {}, hooks);
        // N-1 is replaced by another file under its new name, and b's old name is taken again.
        QVERIFY(QFile::remove(dir.filePath(u"N-1.jpg"_s)));
        write_test_file(dir.filePath(u"N-1.jpg"_s), "a newcomer");
        write_test_file(dir.filePath(u"b.jpg"_s), "someone else's b");

        const RunOutcome outcome = undo_renames(records);

        // A partial undo is a warning, not an error: c.jpg is back, and the message gives a reason
        // for each of the two files left.
        QCOMPARE(outcome.kind, RunOutcome::Kind::Warning);
        QCOMPARE(outcome.message, u"Undid 1 rename. Left 2 files as they are: N-1.jpg (changed, replaced or removed since the run), "
                                     "N-2.jpg (its old name \"b.jpg\" is taken)"_s);
        // Neither newcomer may be overwritten, and b's own file must still be there under N-2.jpg,
        // so no content is lost.
        QCOMPARE(content(dir.filePath(u"N-1.jpg"_s)), u"a newcomer"_s);
        QCOMPARE(content(dir.filePath(u"b.jpg"_s)), u"someone else's b"_s);
        QCOMPARE(content(dir.filePath(u"N-2.jpg"_s)), u"b.jpg"_s);
        QCOMPARE(content(dir.filePath(u"c.jpg"_s)), u"c.jpg"_s);
        // Only the file that went back is in the list; the two that stayed are left out.
        QCOMPARE(outcome.list_after, std::optional<QStringList>(QStringList{files.at(2)}));
    }
};

// Provides a main function with an application object that needs no display. The moc file has to
// be included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestRenamePreview)
#include "test_rename_preview.moc"
