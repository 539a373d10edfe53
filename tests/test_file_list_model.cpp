/*
 * Checks a list model of file paths, and the natural ordering of names, mostly against real files
 * in temporary folders. Qt Test runs the private slots of the class as tests, and a slot whose
 * name ends in _data fills the table from which its namesake is run once per row. The tests that
 * need a model create their own folder and model, so no state passes from one to the next; the two
 * on natural order work on plain strings. The usual path is to create files, add their paths,
 * apply one operation and read the rows back as names or paths. Many tests also attach Qt's model
 * tester, which fails the test when the model breaks the rules views rely on.
 */
#include "file_list/file_list_model.h"

#include "common/paths.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Creates a one-byte file and returns its path, built from the folder as given. With the default
// of -1 the file keeps the time the system gave it; zero or more is set as the modification time
// in seconds since the epoch. A file that cannot be created aborts the whole run, since no later
// result would mean anything.
QString make_file(const QDir &dir, const QString &name, qint64 mtime_secs = -1)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create test file");
    file.write("x");
    // The byte has to reach the file before the time is set: left in the buffer, it would be
    // written on closing and move the modification time to now.
    file.flush();
    if (mtime_secs >= 0)
        file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime_secs), QFileDevice::FileModificationTime);
    return path;
}

// Reads the rows through the model's default display data, as a view would, so comparisons made
// with it cover the text shown and not the stored paths.
QStringList base_names(const FileListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row).data().toString());
    return names;
}

} // namespace

class TestFileListModel : public QObject
{
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        // One extension is lower case and one upper case, so that the first two rows show case
        // being ignored on both sides: ".jpg" takes "Photo.JPG" and ".PNG" takes "x.png".
        const QStringList images{u".jpg"_s, u".PNG"_s};
        QTest::newRow("upper-case extension") << images << u"Photo.JPG"_s << true;
        QTest::newRow("filter lower-cased") << images << u"x.png"_s << true;
        QTest::newRow("no extension") << images << u"archive"_s << false;
        QTest::newRow("other extension") << images << u"notes.txt"_s << false;
        // The name equals the extension in the filter, yet is refused: with nothing before its
        // only dot, the whole name counts as the stem and the extension is empty.
        QTest::newRow("dot file is all stem") << QStringList{u".jpg"_s} << u".jpg"_s << false;
        QTest::newRow("no filter takes anything") << QStringList() << u"archive"_s << true;
        // Extensions have to match as a whole, so a name ending in the first letters of a listed
        // one is not enough.
        QTest::newRow("tif is not tiff") << QStringList{u".tiff"_s} << u"scan.tif"_s << false;
        QTest::newRow("TIFF") << QStringList{u".tiff"_s} << u"SCAN.TIFF"_s << true;
    }

    void filter()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QTemporaryDir tmp;
        const QString path = make_file(QDir(tmp.path()), name);
        FileListModel model(extensions);
        // The return value and the row count are checked together: a refused file must leave no
        // row behind.
        QCOMPARE(model.add_file(path), accepted);
        QCOMPARE(model.rowCount(), accepted ? 1 : 0);
    }

    void refuses_what_is_not_a_file()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        dir.mkdir(u"folder.jpg"_s);
        // The model has no filter, so the refusals below come from the paths themselves: a folder
        // with a file-like name, a path where nothing exists, and an empty path.
        FileListModel model;
        QVERIFY(!model.add_file(dir.filePath(u"folder.jpg"_s)));
        QVERIFY(!model.add_file(dir.filePath(u"missing.txt"_s)));
        QVERIFY(!model.add_file(QString()));
        QCOMPARE(model.rowCount(), 0);
    }

    void duplicates_by_exact_text()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        dir.mkdir(u"sub"_s);
        const QString a = make_file(dir, u"a.txt"_s);
        const QString b = make_file(QDir(dir.filePath(u"sub"_s)), u"a.txt"_s);
        FileListModel model;
        // Attached while the model is still empty, so that it watches the insertions as well as
        // the clearing.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.add_file(a));
        QVERIFY(!model.add_file(a));
        // Another spelling of the same file is another entry.
        QVERIFY(model.add_file(tmp.path() + u"//a.txt"_s));
        // Same base name in another folder: two identical rows.
        QVERIFY(model.add_file(b));
        QCOMPARE(base_names(model), (QStringList{u"a.txt"_s, u"a.txt"_s, u"a.txt"_s}));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Clearing must also forget which paths were listed; otherwise this path would still be
        // refused as a duplicate.
        QVERIFY(model.add_file(a));  // listed again after clear
        model.clear();
        model.clear();  // clearing an empty list is harmless
    }

    void sort_by_name_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("case folded") << QStringList{u"B.txt"_s, u"a.txt"_s, u"c.txt"_s}
                                     << QStringList{u"a.txt"_s, u"B.txt"_s, u"c.txt"_s};
        // Plain comparison goes character by character: at the fifth one, "1" is below "2", so
        // "file10" comes before "file2". The natural order gives the opposite result.
        QTest::newRow("not natural") << QStringList{u"file2"_s, u"file10"_s} << QStringList{u"file10"_s, u"file2"_s};
        // Pins the direction of case folding. The underscore is 0x5F, below "a" at 0x61 but above
        // "A" at 0x41, so comparing upper-cased names would put the letter before it.
        QTest::newRow("digits, underscore, letters") << QStringList{u"a"_s, u"_"_s, u"1"_s}
                                                    << QStringList{u"1"_s, u"_"_s, u"a"_s};
        // U+1F600 is above U+FF21 in code points although its UTF-16 units are lower.
        QTest::newRow("code points, not UTF-16 units") << QStringList{u"😀"_s, u"Ａ"_s}
                                                      << QStringList{u"ａ"_s.toUpper(), u"😀"_s};
        // Letters are ranked by code point after lower-casing, not by the rules of a language: a
        // is U+0061, ä is U+00E4 and ω is U+03C9.
        QTest::newRow("non-latin letters") << QStringList{u"Ωmega"_s, u"alpha"_s, u"Äpfel"_s}
                                           << QStringList{u"alpha"_s, u"Äpfel"_s, u"Ωmega"_s};
    }

    void sort_by_name()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QTemporaryDir tmp;
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &name : names)
            QVERIFY(model.add_file(make_file(QDir(tmp.path()), name)));
        model.sort_by_name();
        QCOMPARE(base_names(model), sorted);
    }

    // "Sort Naturally" as the list and the command line take it: by the lower-cased base name,
    // runs of digits by value.
    void natural_order_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        // The parameter types let the rows below pass braced lists, which cannot stand directly as
        // operands of the << operator.
        const auto row = [](const char *name, const QStringList &names, const QStringList &sorted) {
            QTest::newRow(name) << names << sorted;
        };
        row("numbers by value", {u"file10.txt"_s, u"file2.txt"_s, u"file1.txt"_s},
            {u"file1.txt"_s, u"file2.txt"_s, u"file10.txt"_s});
        row("after a space", {u"img 10.jpg"_s, u"img 9.jpg"_s}, {u"img 9.jpg"_s, u"img 10.jpg"_s});
        row("several runs", {u"v1.10.2"_s, u"v1.9.10"_s, u"v1.9.9"_s}, {u"v1.9.9"_s, u"v1.9.10"_s, u"v1.10.2"_s});
        row("digits at the start", {u"Zebra"_s, u"10 x"_s, u"2 x"_s}, {u"2 x"_s, u"10 x"_s, u"Zebra"_s});
        // A name that is the beginning of another comes first, so "page" precedes even "page0".
        row("digits at the end", {u"page1"_s, u"page"_s, u"page0"_s}, {u"page"_s, u"page0"_s, u"page1"_s});
        // Value comes first and the number of zeros second: 006 is below 7, while 7, 07 and 007
        // are equal in value and are ranked by their zeros.
        row("fewer leading zeros first", {u"007"_s, u"8"_s, u"7"_s, u"006"_s, u"07"_s, u"00"_s, u"0"_s},
            {u"0"_s, u"00"_s, u"006"_s, u"7"_s, u"07"_s, u"007"_s, u"8"_s});
        // The letters after the numbers differ, and that difference outranks the zeros: a, b, c
        // decides although "007a" has the most zeros.
        row("zeros decide only when all else is equal", {u"7c"_s, u"07b"_s, u"007a"_s}, {u"007a"_s, u"07b"_s, u"7c"_s});
        // 18446744073709551615 is the largest unsigned 64-bit value, and the next number up must
        // still sort after it. Digit runs therefore cannot be compared by converting them to a
        // 64-bit integer. The run padded with zeros also has to be placed by its value and not by
        // its length as text.
        row("beyond 64 bits", {u"n123456789012345678901234567891"_s, u"n18446744073709551616"_s,
                               u"n123456789012345678901234567890"_s, u"n18446744073709551615"_s,
                               u"n0099999999999999999999999999999"_s},
            {u"n18446744073709551615"_s, u"n18446744073709551616"_s, u"n0099999999999999999999999999999"_s,
             u"n123456789012345678901234567890"_s, u"n123456789012345678901234567891"_s});
        row("case folded", {u"B2"_s, u"a10"_s, u"A2"_s}, {u"A2"_s, u"a10"_s, u"B2"_s});
        // A digit run meeting another character is placed by the digit's code point: "-" is 0x2D,
        // "1" is 0x31, "_" is 0x5F and "a" is 0x61.
        row("digits rank as 0 to 9 among other characters", {u"aa"_s, u"a_1"_s, u"a1"_s, u"a-1"_s},
            {u"a-1"_s, u"a1"_s, u"a_1"_s, u"aa"_s});
        row("other scripts", {u"日本 12"_s, u"Ωmega 10"_s, u"日本 2"_s, u"Äpfel"_s, u"Ωmega 9"_s},
            {u"Äpfel"_s, u"Ωmega 9"_s, u"Ωmega 10"_s, u"日本 2"_s, u"日本 12"_s});
        // Arabic-Indic digits (two, three) count by value, and like the Latin ones sort below
        // letters, so that no three names can go round in a circle.
        row("digits of other scripts", {u"xa"_s, u"x3"_s, u"x\u0662"_s, u"x\u0663\u0660"_s},
            {u"x\u0662"_s, u"x3"_s, u"x\u0663\u0660"_s, u"xa"_s});
        row("code points above U+FFFF", {u"😀1"_s, u"Ａ1"_s}, {u"ａ1"_s.toUpper(), u"😀1"_s});
        // Only the base name is compared, so the three "shot 7.jpg" entries tie and stay in the
        // order z, a, m. If the folder took part, "a/" would come ahead of "z/".
        row("equal keys keep list order", {u"z/Shot 7.jpg"_s, u"a/shot 7.jpg"_s, u"Shot 6.jpg"_s, u"m/SHOT 7.jpg"_s},
            {u"Shot 6.jpg"_s, u"z/Shot 7.jpg"_s, u"a/shot 7.jpg"_s, u"m/SHOT 7.jpg"_s});
    }

    void natural_order()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        // The sort is done in two steps: one call works out the order from the names, the other
        // applies it to the list. The entries come back whole, folders and original case included.
        QCOMPARE(list_order::reordered(names, list_order::naturally(names)), sorted);
        // Each pair both ways, so that the order is one a sort may rely on.
        for (const QString &a : sorted) {
            for (const QString &b : sorted) {
                // The comparison is handed finished keys here, the lower-cased base names, because
                // its result depends on the exact text it gets.
                const int ab = compare_naturally(paths::base_name(a).toLower(), paths::base_name(b).toLower());
                const int ba = compare_naturally(paths::base_name(b).toLower(), paths::base_name(a).toLower());
                // Asks for exact negation, not just opposite signs. When both loops are on the
                // same entry this also forces the result to be 0, the only value equal to its own
                // negative.
                QCOMPARE(ab, -ba);
            }
        }
    }

    // Any three names of digits of two scripts, zeros, letters, punctuation and a character
    // above U+FFFF compare as a sort may rely on: no circles, and equal only when the same.
    void natural_order_is_a_total_order()
    {
        const QStringList pieces{u"0"_s, u"1"_s, u"2"_s, u"9"_s, u"\u0660"_s, u"\u0662"_s, u"a"_s, u"b"_s,
                                 u"-"_s, u"_"_s, u"😀"_s, u"ａ"_s};
        // The fixed seed yields the same names on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        QStringList names;
        for (int n = 0; n < 80; ++n) {
            QString name;
            // The length is drawn once, from 0 to 4, so empty names and repeated names can occur
            // and are compared too.
            for (int length = random.bounded(5); length > 0; --length)
                name += pieces.at(random.bounded(int(pieces.size())));
            names.append(name);
        }
        for (const QString &a : names) {
            for (const QString &b : names) {
                const int ab = compare_naturally(a, b);
                // Names equal in value but not in text must still differ: "0" and the Arabic-Indic
                // zero U+0660 both count as 0, yet may not compare as equal.
                QCOMPARE(ab == 0, a == b);
                QCOMPARE(compare_naturally(b, a), -ab);
                for (const QString &c : names) {
                    // With 80 names there are 512,000 triples. Testing the already known a < b
                    // first spares the other two comparisons for the rest.
                    if (ab < 0 && compare_naturally(b, c) < 0 && compare_naturally(a, c) >= 0)
                        QFAIL(qPrintable(u"%1 < %2 < %3 but not %1 < %3"_s.arg(a, b, c)));
                }
            }
        }
    }

    // A file found in a dropped folder keeps that folder as its base whatever happens to the
    // rows; a file added itself has none. Every step is checked against where each file is.
    void base_folders_follow_their_rows()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        FileListModel model;
        // The expected base for each path, kept apart from the model. A path that is not in it
        // yields a null string, which compares equal to an empty one, so loose files need no
        // entry.
        QHash<QString, QString> base_of;
        // Captures by reference, so each call sees the entries added to the hash since the last
        // one. Rows are matched by path, which lets the same check serve after any reordering or
        // removal.
        const auto check = [&](const char *step) {
            const QStringList bases = model.base_folders();
            QCOMPARE(bases.size(), model.file_paths().size());
            for (int row = 0; row < bases.size(); ++row) {
                if (bases.at(row) != base_of.value(model.file_paths().at(row)))
                    QFAIL(qPrintable(u"after %1: row %2 has the base %3"_s.arg(QLatin1StringView(step)).arg(row).arg(bases.at(row))));
            }
        };
        // Files added themselves first: the bases of those after them start on later rows.
        for (int n = 0; n < 3; ++n)
            model.add_file(make_file(dir, u"loose%1"_s.arg(n)));
        check("files without a base");
        QVERIFY(model.base_folders().join(QString()).isEmpty());
        // Folder b is added before a, so that sorting by name has to move whole blocks of rows
        // along with their bases. The numbers are padded to two digits, giving b00 to b19 and a00
        // to a19.
        for (const QString &folder : {u"b"_s, u"a"_s}) {
            dir.mkdir(folder);
            for (int n = 0; n < 20; ++n) {
                const QString path = make_file(QDir(dir.filePath(folder)), u"%1%2"_s.arg(folder).arg(n, 2, 10, QChar(u'0')));
                base_of.insert(path, dir.filePath(folder));
                model.add_file(path, dir.filePath(folder));
            }
        }
        // A file without a base after rows that have one: it must not take over the base of the
        // row before it.
        model.add_file(make_file(dir, u"loose3"_s));
        // A file listed already keeps the base it came with.
        QVERIFY(!model.add_file(model.file_paths().constFirst(), dir.filePath(u"a"_s)));
        check("adding");
        model.sort_by_name();
        check("sorting by name");
        model.invert_order();
        check("inverting");
        model.move_row(0, 30);
        check("moving a row");
        model.shift_rows({2, 3, 9}, 1);
        check("shifting rows");
        model.remove_rows({1, 5, 6});
        check("removing a few rows");
        // Of the 44 rows, 41 are left after the three removals above. Taking each even row from 0
        // to 40 removes 21 more in separate places, so the remaining bases shift by different
        // amounts.
        QList<int> scattered;
        for (int row = 0; row < model.rowCount(); row += 2)
            scattered.append(row);
        model.remove_rows(scattered);
        check("removing many scattered rows");
        // Holds one new path for each row, in row order. No files exist under these names, so the
        // call below has to succeed without them, and each row keeps the base of its old path.
        QStringList renamed;
        for (const QString &path : model.file_paths()) {
            renamed.append(path + u".new"_s);
            base_of.insert(renamed.last(), base_of.value(path));
        }
        QVERIFY(model.set_row_paths(renamed));
        check("new paths in place");
        model.clear();
        // Clearing has to drop the stored bases with the rows. Leftovers would show up here as a
        // wrong base on one of the two new rows.
        const QString first = make_file(QDir(dir.filePath(u"a"_s)), u"after clearing"_s);
        model.add_file(first, dir.filePath(u"a"_s));
        model.add_file(make_file(dir, u"loose after clearing"_s));
        QCOMPARE(model.base_folders(), (QStringList{dir.filePath(u"a"_s), QString()}));
    }

    void sort_by_name_is_stable()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        for (const char *sub : {"z", "a", "m"}) {
            dir.mkdir(QLatin1StringView(sub));
            make_file(QDir(dir.filePath(QLatin1StringView(sub))), u"Same.txt"_s);
        }
        FileListModel model;
        // The folders are in neither rising nor falling order, so breaking ties by the full path,
        // in either direction, would change the list.
        const QStringList order{dir.filePath(u"z/Same.txt"_s), dir.filePath(u"a/Same.txt"_s),
                                dir.filePath(u"m/Same.txt"_s)};
        for (const QString &path : order)
            model.add_file(path);
        model.sort_by_name();
        QCOMPARE(model.file_paths(), order);
    }

    void sort_by_date()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        const QString newest = make_file(dir, u"newest"_s, 3000);
        const QString same1 = make_file(dir, u"same1"_s, 2000);
        const QString oldest = make_file(dir, u"oldest"_s, 1000);
        const QString same2 = make_file(dir, u"same2"_s, 2000);
        const QString gone = make_file(dir, u"gone"_s, 4000);
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &path : {newest, same1, oldest, same2, gone})
            model.add_file(path);
        // The file is deleted only after it was added, when its time of 4000 would have put it
        // last. It is expected first, so the sort must look at the disk when it runs, and it keeps
        // the row of a file that is gone. The two files at 2000 stay in the order they were added.
        QVERIFY(QFile::remove(gone));
        model.sort_by_date();
        QCOMPARE(model.file_paths(), (QStringList{gone, oldest, same1, same2, newest}));
    }

    void invert_twice_restores()
    {
        QTemporaryDir tmp;
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.invert_order();  // empty: nothing happens
        for (const QString &name : {u"1"_s, u"2"_s, u"3"_s})
            model.add_file(make_file(QDir(tmp.path()), name));
        const QStringList before = model.file_paths();
        model.invert_order();
        QCOMPARE(base_names(model), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
        model.invert_order();
        QCOMPARE(model.file_paths(), before);
    }

    void move_row_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::newRow("third to top") << 2 << 0 << u"cabde"_s;
        // The target is the row's final index, not the insert-before position of Qt's own row
        // moves: taking a from 0 to 3 gives "bcdae", whereas inserting before old row 3 would give
        // "bcade".
        QTest::newRow("down past several") << 0 << 3 << u"bcdae"_s;
        QTest::newRow("to the end") << 1 << 4 << u"acdeb"_s;
        QTest::newRow("same place") << 2 << 2 << u"abcde"_s;
        // With five rows the last valid target is 4; a target beyond it leaves the list as it was
        // instead of moving the row to the end.
        QTest::newRow("out of range") << 2 << 9 << u"abcde"_s;
    }

    void move_row()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        QTemporaryDir tmp;
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (QChar c : u"abcde"_s)
            model.add_file(make_file(QDir(tmp.path()), QString(c)));
        // Set before the move, so that the final check shows the mark travelling with its row.
        // That check is skipped for the out-of-range case, where the target is not a row.
        model.set_highlight(from, Qt::gray);
        model.move_row(from, to);
        QCOMPARE(base_names(model).join(QString()), order);
        // The highlight follows the moved row.
        if (to < 5)
            QCOMPARE(model.highlighted_row(), to);
    }

    // The look at a few rows (those on screen) asks the disk about those rows only and reports
    // just the rows that changed, either way.
    void check_missing_of_some_rows()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (QChar c : u"abcde"_s)
            model.add_file(make_file(dir, QString(c)));
        QVERIFY(dir.remove(u"b"_s));
        QVERIFY(dir.remove(u"d"_s));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Draws the model's record as one character per row, x for missing. The record changes
        // only through a look at the disk: after the first look d still shows as present, although
        // it is already deleted.
        const auto missing = [&model] {
            QString rows;
            for (int row = 0; row < model.rowCount(); ++row)
                rows += model.is_missing(row) ? u'x' : u'-';
            return rows;
        };
        // Takes the newest signal out of the spy and returns its first and last row. Removing it
        // brings the count back to zero for the next step, so the count has to be checked before
        // this is called.
        const auto reported = [&changed] {
            const QList<QVariant> last = changed.takeLast();
            return std::pair(last.at(0).toModelIndex().row(), last.at(1).toModelIndex().row());
        };

        // Both ends are included. Rows 0 to 2 cover b but not d in row 3, so only row 1 is
        // reported.
        model.check_missing(0, 2);
        QCOMPARE(missing(), u"-x---"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(reported(), std::pair(1, 1));
        QVERIFY(model.index(1).data(FileListModel::MissingRole).toBool());

        // Now b is back and d is found missing, so rows 1 and 3 change in opposite directions. One
        // signal spans from the first changed row to the last, and takes in the unchanged row 2
        // between them.
        make_file(dir, u"b"_s);
        model.check_missing(0, 99);  // past the end: up to the last row
        QCOMPARE(missing(), u"---x-"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(reported(), std::pair(1, 3));

        model.check_missing(0, 4);
        QCOMPARE(changed.size(), 0);  // nothing changed, nothing to repaint or preview again
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include that follows
// brings in the generated meta-object code, which is needed here because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFileListModel)
#include "test_file_list_model.moc"
