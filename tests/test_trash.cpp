/*
 * Trashes real files in temporary folders and then reads the trash from disk, so that its layout
 * is checked and not just what the functions report. Most tests set up a TestTrash, write a source
 * file, call the functions of common/trash.h and look at the pairs of files under files/ and
 * info/. The volume tests call the freedesktop functions directly, with a temporary folder
 * standing in for the top of a volume. All this is built on Unix systems other than macOS;
 * elsewhere a single test skips itself.
 */
#include "common/trash.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include "common/freedesktop_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>
#endif

#include "test_files.h"

using namespace Qt::StringLiterals;

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

namespace {

// One file in a trash folder: its name there, the raw Path and DeletionDate of its information
// file, and its bytes.
struct Entry
{
    // Without the ".trashinfo" ending, which makes it the name under files/ as well.
    QString name;
    // Still percent-encoded, so tests can check the encoding itself and not just the path it
    // stands for.
    QByteArray path;
    QByteArray date;
    QByteArray contents;
};

// Starts from the information files, sorted by name, so a file that lies under files/ without one
// does not appear in the result.
QList<Entry> entries(const QString &trash)
{
    QList<Entry> all;
    const QDir info(trash + u"/info"_s);
    // Hidden files are asked for because a trashed name that starts with a dot gives an
    // information file that does too.
    for (const QString &info_name : info.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        Entry entry;
        // Cuts ten characters: "photo.png.trashinfo" becomes "photo.png".
        entry.name = info_name.chopped(int(qstrlen(".trashinfo")));
        for (const QByteArray &line : read_test_file(info.filePath(info_name)).split('\n')) {
            // The numbers below are the lengths of the keys with their equals sign: 5 for "Path="
            // and 13 for "DeletionDate=".
            if (line.startsWith("Path="))
                entry.path = line.mid(5);
            else if (line.startsWith("DeletionDate="))
                entry.date = line.mid(13);
        }
        entry.contents = read_test_file(trash + u"/files/"_s + entry.name);
        all.append(entry);
    }
    return all;
}

// The information files a trash folder holds.
QStringList info_names(const QString &trash)
{
    // Gives an empty list also where info is missing or is itself a file, which the test of
    // unusable trashes relies on.
    return QDir(trash + u"/info"_s).entryList(QDir::Files | QDir::Hidden);
}

// The bytes of a file named in the system's bytes.
QByteArray read_native(const QByteArray &path)
{
    QByteArray bytes;
    // Opened by the system call because QFile takes a QString, in which a name that is not valid
    // UTF-8 does not survive.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    // Ends at the end of the file (0) as well as on an error (-1), and returns what was read up to
    // then.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Uses lstat(), which does not follow links, so a link counts as existing even when its target is
// gone.
bool native_exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A name of count CJK characters, three bytes each in UTF-8.
QString cjk(int count)
{
    return QString(count, QChar(0x5199));
}

// Ways to spoil the home trash where permission bits would not stop root.
enum class Spoiled { InfoIsAFile, FilesIsAFile, TrashIsADanglingLink, DataHomeBelowAFile };

// Ways to find a volume's top folder.
enum class Top { Bare, StickyShared, SharedWithoutSticky, SharedIsALink, OwnIsALink, OwnIsAFile, MineInSharedIsALink };

} // namespace

// Lets the enums be used as test data columns. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Spoiled)
Q_DECLARE_METATYPE(Top)

#endif

class TestTrashing : public QObject
{
    Q_OBJECT

private slots:
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    void trashes_under_a_name_that_fits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("encoded");  // the name as the information file records it

        QTest::newRow("ordinary") << u"photo.png"_s << QByteArray("photo.png");
        QTest::newRow("spaces, % and brackets") << u"50% off (copy).png"_s << QByteArray("50%25%20off%20%28copy%29.png");
        QTest::newRow("accents") << u"caf\u00e9.png"_s << QByteArray("caf%C3%A9.png");
        // name + ".trashinfo" is longer than the 255 bytes a name may have.
        const QString ascii = QString(246, u'a') + u".png"_s;
        // 246 + 4 is 250 bytes, a valid file name, but the ten of ".trashinfo" would make it 260.
        QTest::newRow("250 bytes of ASCII") << ascii << ascii.toUtf8();
        // 85 * 3 is 255 bytes, the longest name there can be, and one without an extension to
        // keep.
        QTest::newRow("85 CJK characters") << cjk(85) << cjk(85).toUtf8().toPercentEncoding();
        // 82 * 3 + 5 is 251 bytes, or 261 with ".trashinfo", so whole characters have to go from
        // before the extension.
        QTest::newRow("82 CJK characters and an extension") << cjk(82) + u".jpeg"_s << cjk(82).toUtf8().toPercentEncoding() + ".jpeg";
    }

    void trashes_under_a_name_that_fits()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, encoded);
        TestTrash trash;
        QTemporaryDir dir;
        const QString source = write_test_file(dir.filePath(name), name.toUtf8());

        const trash::Removal removal = trash::move_or_delete(source);
        QCOMPARE(removal.kind, trash::Removal::Kind::Trashed);
        QCOMPARE(removal.reason, QString());
        QVERIFY(!QFileInfo::exists(source));

        const QList<Entry> all = entries(trash.path());
        QCOMPARE(all.size(), 1);
        const Entry &entry = all.first();
        QCOMPARE(entry.contents, name.toUtf8());
        // Decoding has to give back the source's full path byte for byte.
        QCOMPARE(QByteArray::fromPercentEncoding(entry.path), QFile::encodeName(source));
        // Path ends in the whole original name even where the name in the trash had to be
        // shortened; otherwise the file could not be restored under its own name.
        QVERIFY2(entry.path.endsWith('/' + encoded), entry.path.constData());
        QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"_s).match(QString::fromLatin1(entry.date)).hasMatch(),
                 entry.date.constData());
        // The date carries no zone and is read as local time; a date written in UTC would be off
        // by the zone's hours and fail the check below in most places.
        const QDateTime deleted = QDateTime::fromString(QString::fromLatin1(entry.date), Qt::ISODate);
        QVERIFY(qAbs(deleted.secsTo(QDateTime::currentDateTime())) < 60);

        const QString info_name = entry.name + u".trashinfo"_s;
        // The information file's name decides, being the longer of the two: "photo.png.trashinfo"
        // has 19 bytes, so that name must be kept as it is.
        if (QFile::encodeName(name + u".trashinfo"_s).size() <= 255) {
            QCOMPARE(entry.name, name);
        } else {
            // Shortened: the start of the name and its extension, whole characters only.
            QVERIFY(QFile::encodeName(info_name).size() <= 255);
            // A cut inside a three-byte character would leave bytes that decode to the replacement
            // character.
            QVERIFY(!entry.name.contains(QChar::ReplacementCharacter));
            // A dot at the very start does not begin an extension, and a name without a dot has
            // none; then only the start of the name is compared.
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString extension = dot > 0 ? name.mid(dot) : QString();
            QVERIFY2(entry.name.endsWith(extension), qPrintable(entry.name));
            // What stands before the extension must be an unchanged beginning of the original
            // name.
            QVERIFY2(name.startsWith(entry.name.chopped(extension.size())), qPrintable(entry.name));
        }
    }

    // Files of one name from several folders, trashed at the same moment: each keeps its own place.
    void keeps_files_of_one_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << u"photo.png"_s;
        // 260 bytes with ".trashinfo", and the next row has 81 * 3 + 5 + 10 = 258. Shortening
        // removes the same part from all eight equal names, so the shortened ones collide too.
        QTest::newRow("shortened") << QString(250, u'b');
        QTest::newRow("shortened CJK") << cjk(81) + u".tiff"_s;
    }

    void keeps_files_of_one_name()
    {
        QFETCH(QString, name);
        TestTrash trash;
        QTemporaryDir dir;
        QStringList sources;
        QByteArrayList contents;
        // Folders 0 to 7 each get a file of the same name whose content is the folder's number,
        // which tells the files apart later.
        for (int index = 0; index < 8; ++index) {
            QDir(dir.path()).mkdir(QString::number(index));
            contents.append(QByteArray::number(index));
            sources.append(write_test_file(dir.filePath(u"%1/"_s.arg(index) + name), contents.last()));
        }

        // Sized before the threads start, so each writes to an element of its own; a vector
        // growing meanwhile would need a lock.
        std::vector<trash::Removal> removals(size_t(sources.size()));
        {
            std::vector<std::thread> threads;
            // index is captured by value because the loop changes it while the threads run; the
            // rest is shared by reference.
            for (qsizetype index = 0; index < sources.size(); ++index)
                threads.emplace_back([&, index] { removals[size_t(index)] = trash::move_or_delete(sources[index]); });
            // The results may be read only after every thread has been joined.
            for (std::thread &thread : threads)
                thread.join();
        }
        for (const trash::Removal &removal : removals)
            QCOMPARE(removal.kind, trash::Removal::Kind::Trashed);
        // A file that had replaced another would leave one of the eight contents missing here, and
        // a mixed-up information file would show in the origins.
        QCOMPARE(trash.contents(), contents);
        QCOMPARE(trash.origins(), sources);
        for (const QString &info_name : info_names(trash.path()))
            QVERIFY(QFile::encodeName(info_name).size() <= 255);
    }

    // A file in the trash without its information file is still somebody's: not replaced.
    void leaves_what_the_trash_holds_alone()
    {
        TestTrash trash;
        // Builds files/ by hand and leaves info/ out, so looking for a free name among the
        // information files alone would miss the older photo.png.
        QDir().mkpath(trash.path() + u"/files"_s);
        write_test_file(trash.path() + u"/files/photo.png"_s, "older");
        QTemporaryDir dir;
        const QString source = write_test_file(dir.filePath(u"photo.png"_s), "newer");

        QCOMPARE(trash::move_to_trash(source), QString());
        QCOMPARE(read_test_file(trash.path() + u"/files/photo.png"_s), QByteArray("older"));
        const QList<Entry> all = entries(trash.path());
        // Only the new file has an information file. Its content is looked up under the name
        // recorded there, so "newer" shows that it went in beside the older one under another
        // name.
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().contents, QByteArray("newer"));
        QCOMPARE(QByteArray::fromPercentEncoding(all.first().path), QFile::encodeName(source));
    }

    // Where the trash cannot take a file, that is said at once; the file stays until it is
    // deleted instead.
    void unusable_trash_deletes_data()
    {
        QTest::addColumn<Spoiled>("spoiled");
        QTest::newRow("info is a file") << Spoiled::InfoIsAFile;
        QTest::newRow("files is a file") << Spoiled::FilesIsAFile;
        QTest::newRow("Trash is a dangling link") << Spoiled::TrashIsADanglingLink;
        QTest::newRow("data folder below a file") << Spoiled::DataHomeBelowAFile;
    }

    void unusable_trash_deletes()
    {
        QFETCH(Spoiled, spoiled);
        TestTrash trash;
        const QString folder = trash.path();
        switch (spoiled) {
        case Spoiled::InfoIsAFile:
            QDir().mkpath(folder + u"/files"_s);
            write_test_file(folder + u"/info"_s);
            break;
        case Spoiled::FilesIsAFile:
            QDir().mkpath(folder + u"/info"_s);
            write_test_file(folder + u"/files"_s);
            break;
        case Spoiled::TrashIsADanglingLink:
            // The trash folder is now a link to a "-gone" path that is not created, so nothing can
            // be made below it.
            QVERIFY(QFile::link(folder + u"-gone"_s, folder));
            break;
        case Spoiled::DataHomeBelowAFile:
            // The data folder's parent is a regular file, so the folder cannot be created.
            qputenv("XDG_DATA_HOME", QFile::encodeName(write_test_file(folder + u"-blocker"_s) + u"/share"_s));
            break;
        }
        QTemporaryDir dir;
        // A name too long for an information file as well, on which trashing used to hang.
        const QString name = QString(250, u'c');
        const QString source = write_test_file(dir.filePath(name), "kept");

        QElapsedTimer clock;
        clock.start();
        // move_to_trash() returns the reason for a failure, empty on success. It does not fall
        // back to deleting, so the file must still be whole.
        QVERIFY(!trash::move_to_trash(source).isEmpty());
        QCOMPARE(read_test_file(source), QByteArray("kept"));
        QVERIFY(info_names(folder).isEmpty());

        // The same file again, now with the fallback: it is deleted, and the reason still tells
        // why it was not trashed.
        const trash::Removal removal = trash::move_or_delete(source);
        QCOMPARE(removal.kind, trash::Removal::Kind::Deleted);
        QVERIFY(!removal.reason.isEmpty());
        QVERIFY(!QFileInfo::exists(source));
        // Neither attempt may leave an information file behind, which would describe a file the
        // trash does not hold.
        QVERIFY(info_names(folder).isEmpty());
        // The clock covers both attempts together, so a long search for a usable name in either
        // one fails here.
        QVERIFY(clock.elapsed() < 5000);
    }

    void neither_trashed_nor_deleted()
    {
        TestTrash trash;
        QTemporaryDir dir;
        const QString missing = dir.filePath(u"missing.png"_s);
        const trash::Removal removal = trash::move_or_delete(missing);
        QCOMPARE(removal.kind, trash::Removal::Kind::Failed);
        QVERIFY(!removal.reason.isEmpty());

        // The overload for a QFile returns false and leaves the failure in the file's own error
        // state, where callers of QFile look for it.
        QFile file(missing);
        QVERIFY(!trash::move_or_delete(file));
        QCOMPARE(file.error(), QFileDevice::RemoveError);
    }

    // Names are recorded byte for byte, also where they are not UTF-8.
    void records_names_that_are_not_utf8()
    {
        TestTrash trash;
        QTemporaryDir dir;
        // The byte e9 followed by a space is not valid UTF-8. The space also ends the escape,
        // which would take in any hex digits that came next.
        const QByteArray name("caf\xe9 50%.png");
        const QByteArray source = QFile::encodeName(dir.path()) + '/' + name;
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);

        const QByteArray trash_folder = QFile::encodeName(trash.path());
        // Qt cannot name these files to remove them with their folders.
        const auto remove = qScopeGuard([&] {
            for (const QByteArray &path : {source, trash_folder + "/files/" + name, trash_folder + "/info/" + name + ".trashinfo"})
                ::unlink(path.constData());
        });

        QCOMPARE(trash::freedesktop::move_to_trash(source), QString());
        QVERIFY(!native_exists(source));
        QVERIFY(native_exists(trash_folder + "/files/" + name));
        const QByteArray info = read_native(trash_folder + "/info/" + name + ".trashinfo");
        // Each byte is encoded by itself: e9 as %E9, the space as %20 and the percent sign as %25.
        QVERIFY2(info.contains("/caf%E9%2050%25.png\n"), info.constData());
        // The slashes of the path stay as they are, and Path stands on a line of its own.
        QVERIFY(info.contains("\nPath=" + source.toPercentEncoding("/") + '\n'));
    }

    // The trash a volume offers, tried on a folder standing in for its top.
    void volume_trash_data()
    {
        QTest::addColumn<Top>("top");
        QTest::addColumn<QString>("expected");  // below the top, "$uid" for the user's id; empty for none
        QTest::newRow("nothing there yet") << Top::Bare << u".Trash-$uid"_s;
        QTest::newRow("shared, with sticky bit") << Top::StickyShared << u".Trash/$uid"_s;
        QTest::newRow("shared, without sticky bit") << Top::SharedWithoutSticky << u".Trash-$uid"_s;
        QTest::newRow("shared is a link") << Top::SharedIsALink << u".Trash-$uid"_s;
        QTest::newRow("own in shared is a link") << Top::MineInSharedIsALink << u".Trash-$uid"_s;
        QTest::newRow("own is a link") << Top::OwnIsALink << QString();
        QTest::newRow("own is a file") << Top::OwnIsAFile << QString();
    }

    void volume_trash()
    {
        QFETCH(Top, top);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString uid = QString::number(::geteuid());
        // A ready-made shared folder with the sticky bit. Depending on the case it is renamed to
        // .Trash, linked to from there, or left unused.
        const QString sticky = root + u"/sticky"_s;
        QVERIFY(QDir().mkdir(sticky));
        // The mode is set by chmod() because the one given at creation is reduced by the umask.
        QVERIFY(::chmod(QFile::encodeName(sticky).constData(), 01777) == 0);
        // Target of the links below. It has to stay empty, which shows that nothing was created
        // through a link.
        QVERIFY(QDir().mkdir(root + u"/other"_s));
        switch (top) {
        case Top::Bare:
            break;
        case Top::StickyShared:
            QVERIFY(QFile::rename(sticky, root + u"/.Trash"_s));
            break;
        case Top::SharedWithoutSticky:
            QVERIFY(QDir().mkdir(root + u"/.Trash"_s));
            // Open to everybody like the sticky folder, so the missing sticky bit is the only
            // difference.
            QVERIFY(::chmod(QFile::encodeName(root + u"/.Trash"_s).constData(), 0777) == 0);
            break;
        case Top::SharedIsALink:
            QVERIFY(QFile::link(sticky, root + u"/.Trash"_s));
            break;
        case Top::MineInSharedIsALink:
            QVERIFY(QFile::rename(sticky, root + u"/.Trash"_s));
            // The shared folder is fine here and only the user's entry in it is a link, so the
            // choice falls to .Trash-$uid.
            QVERIFY(QFile::link(root + u"/other"_s, root + u"/.Trash/"_s + uid));
            break;
        case Top::OwnIsALink:
            // Without a .Trash there is no other place to turn to, so a link here, or a file in
            // the next case, means no trash at all.
            QVERIFY(QFile::link(root + u"/other"_s, root + u"/.Trash-"_s + uid));
            break;
        case Top::OwnIsAFile:
            write_test_file(root + u"/.Trash-"_s + uid);
            break;
        }

        const trash::freedesktop::Folder folder = trash::freedesktop::volume_trash(QFile::encodeName(root));
        if (expected.isEmpty()) {
            QCOMPARE(folder.path, QByteArray());
            QVERIFY(!folder.reason.isEmpty());
            QVERIFY(QDir(root + u"/other"_s).isEmpty());
            return;
        }
        QCOMPARE(folder.reason, QString());
        // For user id 1000 the expected ".Trash/$uid" becomes ".Trash/1000" below the root.
        QCOMPARE(QFile::decodeName(folder.path), root + u'/' + expected.replace(u"$uid"_s, uid));
        struct stat st;
        // lstat() again, so that a link to a folder would not pass for a folder.
        QVERIFY(::lstat(folder.path.constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask includes the set-id and sticky bits: the folder is open to its owner and has no
        // other bit set.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QVERIFY(QDir(root + u"/other"_s).isEmpty());
        // Matters where .Trash is a link to the sticky folder: no folder for the user may have
        // been made through it.
        QVERIFY(!QFileInfo::exists(sticky + u'/' + uid));
    }

    // A volume's trash records where a file came from below the volume's top, which stays true
    // wherever the volume is mounted next.
    void volume_trash_records_paths_below_top()
    {
        QTemporaryDir dir;
        // Made canonical because the temporary folder's path may itself contain links, while the
        // source has to lie below exactly this top.
        const QByteArray top = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
        QVERIFY(QDir().mkpath(QFile::decodeName(top) + u"/sub folder"_s));
        const QByteArray source = top + "/sub folder/photo 1.png";
        write_test_file(QFile::decodeName(source), "photo");

        const trash::freedesktop::Folder folder = trash::freedesktop::volume_trash(top);
        QCOMPARE(folder.reason, QString());
        // The top is passed along so that the recorded path can be made relative to it.
        QCOMPARE(trash::freedesktop::move_into(source, folder.path, top), QString());
        QVERIFY(!native_exists(source));
        const QList<Entry> all = entries(QFile::decodeName(folder.path));
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().name, u"photo 1.png"_s);
        // Relative to the top, without a leading slash; the spaces are encoded and the slash
        // between the folders is not.
        QCOMPARE(all.first().path, QByteArray("sub%20folder/photo%201.png"));
        QCOMPARE(all.first().contents, QByteArray("photo"));
    }
#else
    // Takes the place of the tests above on other systems, so that the program reports a skip
    // there.
    void freedesktop_trash_only()
    {
        QSKIP("The trash of this system is the system's own");
    }
#endif
};

// No widgets are involved, so this main creates a QCoreApplication and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestTrashing)
#include "test_trash.moc"
