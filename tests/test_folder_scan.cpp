#include "common/platform.h"
#include "file_list/file_list_model.h"
#include "file_list/folder_scan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_LINUX
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "test_files.h"

using namespace Qt::StringLiterals;
using folder_scan::FolderFiles;

namespace {



QStringList collect(FolderFiles files, qsizetype limit = 10000)
{
    QStringList paths;
    while (const std::optional<QString> path = files.next()) {
        paths.append(*path);
        if (paths.size() >= limit)
            break;  // a scan that never ends fails the test instead of hanging it
    }
    return paths;
}

QStringList prefixed(const QString &folder, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(folder + u'/' + name);
    return paths;
}

bool is_file(const QString &path) { return QFileInfo(path).isFile(); }

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT

private slots:
    // top/ t1.txt t2.txt lnk.txt->t1.txt dead.txt->(nothing) A/{a.txt deep/d.txt} B/b.txt L->A
    void modes_data()
    {
        QTest::addColumn<FolderDropMode>("mode");
        QTest::newRow("folder_only") << FolderDropMode::FolderOnly;
        QTest::newRow("direct_subfolders") << FolderDropMode::DirectSubfolders;
        QTest::newRow("all_children") << FolderDropMode::AllChildren;
    }

    void modes()
    {
        QFETCH(FolderDropMode, mode);
        QTemporaryDir tmp;
        const QString top = tmp.path() + u"/top"_s;
        make_test_tree(top, {u"t1.txt"_s, u"t2.txt"_s, u"A/deep/"_s, u"A/a.txt"_s, u"A/deep/d.txt"_s, u"B/b.txt"_s});
        QVERIFY(QFile::link(top + u"/t1.txt"_s, top + u"/lnk.txt"_s));
        QVERIFY(QFile::link(top + u"/missing"_s, top + u"/dead.txt"_s));
        QVERIFY(QFile::link(top + u"/A"_s, top + u"/L"_s));

        // Links are followed to decide what an entry is: lnk.txt is a file, L a folder, dead.txt
        // neither.
        QStringList expected = prefixed(top, {u"lnk.txt"_s, u"t1.txt"_s, u"t2.txt"_s});
        const QStringList subfolders{u"A"_s, u"B"_s, u"L"_s};
        for (const QString &sub : subfolders) {
            const QString folder = top + u'/' + sub;
            if (mode == FolderDropMode::DirectSubfolders)
                expected += prefixed(folder, {sub == u"B"_s ? u"b.txt"_s : u"a.txt"_s});
            else if (mode == FolderDropMode::AllChildren && sub == u"A"_s)
                expected += QStringList{folder + u"/a.txt"_s, folder + u"/deep/d.txt"_s};
            else if (mode == FolderDropMode::AllChildren && sub == u"B"_s)
                expected += folder + u"/b.txt"_s;
            // A full walk does not enter the link L.
        }
        QCOMPARE(collect(folder_scan::_iter_folder_files(top, mode)), expected);
    }

    // Made in an order that is neither the name order nor its reverse (some file systems list
    // the newest entry first).
    void name_order_data()
    {
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("letter case does not count")
            << QStringList{u"c.png"_s, u"B.png"_s, u"d.png"_s, u"a.png"_s, u"E.png"_s}
            << QStringList{u"a.png"_s, u"B.png"_s, u"c.png"_s, u"d.png"_s, u"E.png"_s};
        // Code points of the lower-cased names: digits, then "_", then letters; no number sense.
        QTest::newRow("code points") << QStringList{u"img_2.jpg"_s, u"img10.jpg"_s, u"IMG_1.jpg"_s, u"img2.jpg"_s}
                                     << QStringList{u"img10.jpg"_s, u"img2.jpg"_s, u"IMG_1.jpg"_s, u"img_2.jpg"_s};
        QTest::newRow("same but for case: upper case first")
            << QStringList{u"b.txt"_s, u"a.txt"_s, u"A.txt"_s, u"Å.txt"_s, u"å.txt"_s}
            << QStringList{u"A.txt"_s, u"a.txt"_s, u"b.txt"_s, u"Å.txt"_s, u"å.txt"_s};
        QTest::newRow("files first, then each subfolder in name order")
            << QStringList{u"b/2.txt"_s, u"z.txt"_s, u"A/9.txt"_s, u"b/1.txt"_s, u"c/0.txt"_s, u"a.txt"_s, u"A/8.txt"_s}
            << QStringList{u"a.txt"_s, u"z.txt"_s, u"A/8.txt"_s, u"A/9.txt"_s, u"b/1.txt"_s, u"b/2.txt"_s, u"c/0.txt"_s};
    }

    void name_order()
    {
        QFETCH(QStringList, made);
        QFETCH(QStringList, expected);
        QTemporaryDir tmp;
        make_test_tree(tmp.path(), made);
        const QStringList files = collect(FolderFiles(tmp.path(), FolderDropMode::AllChildren));
        QCOMPARE(files, prefixed(tmp.path(), expected));
        // Within one folder "Sort Name" finds nothing to change.
        if (!made.join(QString()).contains(u'/')) {
            FileListModel model;
            for (const QString &path : files)
                model.add_file(path);
            model.sort_by_name();
            QCOMPARE(model.file_paths(), files);
        }
    }

    void filter_and_spelling_of_the_folder()
    {
        QTemporaryDir tmp;
        make_test_tree(tmp.path(), {u"a.jpg"_s, u"b.txt"_s, u"sub/c.JPG"_s});
        const auto jpg_only = [](const QString &path) { return path.endsWith(u".jpg"_s, Qt::CaseInsensitive); };
        // A folder path with a trailing separator gets no second one.
        QCOMPARE(collect(FolderFiles(tmp.path() + u'/', FolderDropMode::AllChildren, jpg_only)),
                 (QStringList{tmp.path() + u"/a.jpg"_s, tmp.path() + u"/sub/c.JPG"_s}));
        QVERIFY(collect(FolderFiles(tmp.path() + u"/missing"_s, FolderDropMode::AllChildren)).isEmpty());
        QVERIFY(collect(FolderFiles(tmp.path() + u"/a.jpg"_s, FolderDropMode::FolderOnly)).isEmpty());
        // A NUL would cut the path short and list the folder before it.
        QVERIFY(collect(FolderFiles(tmp.path() + QChar(u'\0') + u"x"_s, FolderDropMode::FolderOnly)).isEmpty());
        QVERIFY(collect(FolderFiles(QString(), FolderDropMode::AllChildren)).isEmpty());
    }

    void has_subfolders_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("link_to_folder");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty folder") << QStringList() << QString() << false;
        QTest::newRow("files only") << QStringList{u"a.txt"_s, u".hidden"_s} << QString() << false;
        QTest::newRow("one empty subfolder") << QStringList{u"a.txt"_s, u"sub/"_s} << QString() << true;
        QTest::newRow("hidden subfolder") << QStringList{u".git/"_s} << QString() << true;
        QTest::newRow("link to a folder") << QStringList{u"a.txt"_s} << u"linked"_s << true;
    }

    void has_subfolders()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, link_to_folder);
        QFETCH(bool, expected);
        QTemporaryDir tmp;
        QTemporaryDir elsewhere;
        const QString top = tmp.path() + u"/top"_s;
        QDir().mkpath(top);
        make_test_tree(top, entries);
        if (!link_to_folder.isEmpty())
            QVERIFY(QFile::link(elsewhere.path(), top + u'/' + link_to_folder));
        QCOMPARE(folder_scan::_folder_has_subfolders(top), expected);
        QVERIFY(!folder_scan::_folder_has_subfolders(top + u"/missing"_s));
    }

    // Entries vanishing behind the scan's back: the scan goes on with what is still there.
    void entries_vanish_during_the_scan()
    {
        QTemporaryDir tmp;
        const QString top = tmp.path();
        make_test_tree(top, {u"f1.txt"_s, u"f2.txt"_s, u"f3.txt"_s, u"gone/g.txt"_s, u"kept/k.txt"_s});
        FolderFiles files(top, FolderDropMode::AllChildren, is_file);
        const std::optional<QString> first = files.next();
        QVERIFY(first);
        QStringList rest;
        for (const QString &name : {u"f1.txt"_s, u"f2.txt"_s, u"f3.txt"_s}) {
            if (top + u'/' + name != *first)
                QVERIFY(QFile::remove(top + u'/' + name));
        }
        QVERIFY(QDir(top + u"/gone"_s).removeRecursively());
        while (const std::optional<QString> path = files.next())
            rest.append(*path);
        QCOMPARE(rest, QStringList{top + u"/kept/k.txt"_s});
    }

#ifdef Q_OS_LINUX
    // top/ caf\xe9.txt (not UTF-8), caf\uFFFD.txt (a name of its own that the first would decode
    // to), ok.txt, dir\xfe/in.txt: the file the scan cannot name is said, never taken for the other.
    void names_not_held_are_refused_data()
    {
        QTest::addColumn<FolderDropMode>("mode");
        QTest::addColumn<QStringList>("refused");  // "f:" a file, "d:" a folder
        QTest::newRow("folder only") << FolderDropMode::FolderOnly << QStringList{u"f:caf\\xE9.txt"_s};
        QTest::newRow("direct subfolders") << FolderDropMode::DirectSubfolders
                                           << QStringList{u"f:caf\\xE9.txt"_s, u"d:dir\\xFE"_s};
        QTest::newRow("all children") << FolderDropMode::AllChildren << QStringList{u"f:caf\\xE9.txt"_s, u"d:dir\\xFE"_s};
    }

    void names_not_held_are_refused()
    {
        QFETCH(FolderDropMode, mode);
        QFETCH(QStringList, refused);
        QTemporaryDir tmp;
        const QString top = tmp.path() + u"/top"_s;
        make_test_tree(top, {u"ok.txt"_s, u"caf\uFFFD.txt"_s});
        const QByteArray raw_top = QFile::encodeName(top);
        const auto remove_raw = qScopeGuard([&raw_top] {
            ::unlink((raw_top + "/caf\xe9.txt").constData());
            ::unlink((raw_top + "/dir\xfe/in.txt").constData());
            ::rmdir((raw_top + "/dir\xfe").constData());
        });
        QVERIFY(::close(::open((raw_top + "/caf\xe9.txt").constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        QVERIFY(::mkdir((raw_top + "/dir\xfe").constData(), 0755) == 0);
        QVERIFY(::close(::open((raw_top + "/dir\xfe/in.txt").constData(), O_CREAT | O_WRONLY, 0644)) == 0);

        FolderFiles files(top, mode);
        QCOMPARE(collect(std::move(files)), prefixed(top, {u"caf\uFFFD.txt"_s, u"ok.txt"_s}));
        FolderFiles again(top, mode);
        while (again.next()) {
        }
        QStringList said;
        for (const folder_scan::RefusedName &name : again.take_refused_names())
            said.append((name.folder ? u"d:"_s : u"f:"_s) + name.path.sliced(top.size() + 1));
        QCOMPARE(said, refused);
        QVERIFY(again.take_refused_names().isEmpty());
    }

    void hostile_tree()
    {
        QTemporaryDir tmp;
        const QString top = tmp.path() + u"/top"_s;
        make_test_tree(top, {u"a.txt"_s, u"sub/b.txt"_s, u"locked/c.txt"_s});
        // Links back up the tree: a full walk must not follow them round.
        QVERIFY(QFile::link(top, top + u"/sub/up"_s));
        QVERIFY(QFile::link(top + u"/loop2"_s, top + u"/loop1"_s));
        QVERIFY(QFile::link(top + u"/loop1"_s, top + u"/loop2"_s));
        // Names that are not UTF-8: "bad\xff.txt" and the folder "dir\xfe" holding good.txt.
        const QByteArray raw_top = QFile::encodeName(top);
        // QTemporaryDir cannot remove what it cannot name either.
        const auto remove_raw = qScopeGuard([&raw_top] {
            ::unlink((raw_top + "/bad\xff.txt").constData());
            ::unlink((raw_top + "/dir\xfe/good.txt").constData());
            ::rmdir((raw_top + "/dir\xfe").constData());
        });
        const int fd = ::open((raw_top + "/bad\xff.txt").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(::mkdir((raw_top + "/dir\xfe").constData(), 0755) == 0);
        QVERIFY(::close(::open((raw_top + "/dir\xfe/good.txt").constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        // The superuser reads any folder, so a locked one only locks for others.
        const bool can_lock = ::geteuid() != 0;
        const auto unlock = qScopeGuard([&top] {
            QFile::setPermissions(top + u"/locked"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (can_lock)
            QVERIFY(QFile::setPermissions(top + u"/locked"_s, QFileDevice::Permissions()));

        QStringList all = collect(FolderFiles(top, FolderDropMode::AllChildren));
        std::sort(all.begin(), all.end());
        QStringList expected{top + u"/a.txt"_s, top + u"/sub/b.txt"_s};
        if (!can_lock)
            expected.insert(1, top + u"/locked/c.txt"_s);
        QCOMPARE(all, expected);

        // Direct subfolders follow sub/up one level only; dir\xfe is never reached under a wrong name.
        QStringList direct = collect(FolderFiles(top + u"/sub"_s, FolderDropMode::DirectSubfolders));
        std::sort(direct.begin(), direct.end());
        QCOMPARE(direct, (QStringList{top + u"/sub/b.txt"_s, top + u"/sub/up/a.txt"_s}));
        QVERIFY(folder_scan::_folder_has_subfolders(top + u"/sub"_s));
        if (can_lock)
            QVERIFY(!folder_scan::_folder_has_subfolders(top + u"/locked"_s));
    }

    // A list of many names of one folder is told from the folder's listing; every answer must be
    // the one a look at the name itself gives, for names the listing holds, names it holds
    // otherwise (links, other kinds of entry) and names that are no entry of it at all.
    void path_kinds_agree_with_a_look_at_each()
    {
        QTemporaryDir tmp;
        const QString top = tmp.path() + u"/top"_s;
        QStringList files;
        for (int i = 0; i < 100; ++i)
            files.append(u"f%1.txt"_s.arg(i, 3, 10, QChar(u'0')));
        make_test_tree(top, files + QStringList{u"sub/in.txt"_s});
        const QByteArray raw_top = QFile::encodeName(top);
        const auto remove_raw = qScopeGuard([&raw_top] { ::unlink((raw_top + "/caf\xe9.txt").constData()); });
        QVERIFY(::close(::open((raw_top + "/caf\xe9.txt").constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        QVERIFY(QFile::link(top + u"/f000.txt"_s, top + u"/to_file"_s));
        QVERIFY(QFile::link(top + u"/sub"_s, top + u"/to_folder"_s));
        QVERIFY(QFile::link(top + u"/nowhere"_s, top + u"/dangling"_s));
        QVERIFY(::mkfifo(QFile::encodeName(top + u"/pipe"_s).constData(), 0644) == 0);

        using platform::PathKind;
        const std::vector<std::pair<QString, PathKind>> odd{
            {top + u"/sub"_s, PathKind::Folder},
            {top + u"/to_file"_s, PathKind::RegularFile},
            {top + u"/to_folder"_s, PathKind::Folder},
            {top + u"/dangling"_s, PathKind::Missing},
            {top + u"/pipe"_s, PathKind::Other},
            {top + u"/missing.txt"_s, PathKind::Missing},
            {top + u"/F000.TXT"_s, PathKind::Missing},
            {top + u"/f000.txt/"_s, PathKind::Missing},
            {top + u"/f000.txt/."_s, PathKind::Missing},
            {top + u"/sub/."_s, PathKind::Folder},
            {top + u"/sub/.."_s, PathKind::Folder},
            {top + u"//f001.txt"_s, PathKind::RegularFile},
            {top + u"/./f002.txt"_s, PathKind::RegularFile},
            {top + u"/sub/in.txt"_s, PathKind::RegularFile},
            {top, PathKind::Folder},
            {QString(), PathKind::Missing},
            {top + u"/f003.txt"_s + QChar(u'\0') + u"f004.txt"_s, PathKind::Missing},
            // The name the folder's "caf\xe9.txt" would decode to is another name, and none.
            {top + u"/caf\uFFFD.txt"_s, PathKind::Missing},
        };
        QStringList list;
        for (const QString &name : std::as_const(files))
            list.append(top + u'/' + name);
        for (const auto &[path, kind] : odd)
            list.append(path);
        // The same names once more, asked of a listing already read.
        list += list;

        platform::PathKinds kinds(list);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const PathKind told = kinds.of(i);
            QVERIFY2(told == platform::path_kind(list.at(i)), qPrintable(list.at(i)));
            const qsizetype in_odd = i % qsizetype(files.size() + odd.size()) - files.size();
            const PathKind expected = in_odd < 0 ? PathKind::RegularFile : odd[std::size_t(in_odd)].second;
            QVERIFY2(told == expected, qPrintable(list.at(i)));
        }

        // A folder that may be read but not searched: its entries are listed, yet no look at one
        // succeeds (for anyone but the superuser, who searches any folder).
        const QString closed = tmp.path() + u"/closed"_s;
        QStringList closed_files;
        for (const QString &name : std::as_const(files))
            closed_files.append(u"closed/"_s + name);
        make_test_tree(tmp.path(), closed_files);
        QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0644) == 0);
        const auto reopen = qScopeGuard([&closed] { ::chmod(QFile::encodeName(closed).constData(), 0755); });
        QStringList closed_list;
        for (const QString &name : std::as_const(files))
            closed_list.append(closed + u'/' + name);
        platform::PathKinds closed_kinds(closed_list);
        for (qsizetype i = 0; i < closed_list.size(); ++i)
            QVERIFY2(closed_kinds.of(i) == platform::path_kind(closed_list.at(i)), qPrintable(closed_list.at(i)));
    }
#endif
};

QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folder_scan.moc"
