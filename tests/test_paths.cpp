/*
 * Checks text operations on paths against tables of inputs and expected results: cutting a path
 * into folder and name, joining them again, splitting off an extension, naming the folder a path
 * lies in, and telling whether a name's bytes survive as text. Splitting and joining get their
 * separators as an argument, so Windows paths are checked on other platforms too. The last two
 * groups are built only where the platform is not Windows.
 */
#include "common/paths.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("base");

        // The string is a set of characters, any one of which separates: only the slash here,
        // slash and backslash in the Windows set.
        const QString unix_seps = QStringLiteral("/");
        const QString win_seps = QStringLiteral("/\\");
        QTest::newRow("plain") << unix_seps << u"/home/u/photo.jpg"_s << u"/home/u"_s << u"photo.jpg"_s;
        // An empty directory would look like the result for a path without a separator, so the
        // root keeps its slash; joining "/" and "a" then gives "/a" again.
        QTest::newRow("root file keeps root") << unix_seps << u"/a"_s << u"/"_s << u"a"_s;
        QTest::newRow("no separator") << unix_seps << u"a.txt"_s << QString() << u"a.txt"_s;
        QTest::newRow("backslash is a name on unix") << unix_seps << u"/d/a\\b.txt"_s << u"/d"_s << u"a\\b.txt"_s;
        QTest::newRow("windows backslash") << win_seps << u"C:\\Users\\x\\a.png"_s << u"C:\\Users\\x"_s << u"a.png"_s;
        // The cut is at the last separator of either kind, and the backslash before it stays as it
        // was written.
        QTest::newRow("windows mixed") << win_seps << u"C:/Users\\x/a.png"_s << u"C:/Users\\x"_s << u"a.png"_s;
        QTest::newRow("non-ascii") << unix_seps << u"/tmp/Ünïcødé 😀/файл.txt"_s << u"/tmp/Ünïcødé 😀"_s << u"файл.txt"_s;
    }

    void split()
    {
        QFETCH(QString, separators);
        QFETCH(QString, path);
        QFETCH(QString, directory);
        QFETCH(QString, base);
        QCOMPARE(paths::directory_part(path, separators), directory);
        QCOMPARE(paths::base_name(path, separators), base);
        // Joining the two parts back gives a path naming the same file.
        if (!directory.isEmpty())
            QCOMPARE(paths::base_name(paths::join(directory, base, separators), separators), base);
    }

    void join_data()
    {
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        QTest::newRow("adds one") << u"/"_s << u"/d"_s << u"x"_s << u"/d/x"_s;
        QTest::newRow("keeps trailing") << u"/"_s << u"/"_s << u"x"_s << u"/x"_s;
        // The backslash is in the separator set, so it counts as the trailing separator and no
        // slash is added after it.
        QTest::newRow("windows trailing backslash") << u"/\\"_s << u"C:\\"_s << u"x"_s << u"C:\\x"_s;
        QTest::newRow("empty name names the folder") << u"/"_s << u"/d"_s << QString() << u"/d/"_s;
    }

    void join()
    {
        QFETCH(QString, separators);
        QFETCH(QString, directory);
        QFETCH(QString, name);
        QFETCH(QString, joined);
        QCOMPARE(paths::join(directory, name, separators), joined);
    }

    void split_extension_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("extension");
        QTest::newRow("photo.jpg") << u"photo.jpg"_s << u"photo"_s << u".jpg"_s;
        QTest::newRow("archive.tar.gz") << u"archive.tar.gz"_s << u"archive.tar"_s << u".gz"_s;
        QTest::newRow("name.") << u"name."_s << u"name"_s << u"."_s;
        QTest::newRow(".profile") << u".profile"_s << u".profile"_s << QString();
        QTest::newRow("..profile") << u"..profile"_s << u"..profile"_s << QString();
        // Leading dots belong to the stem, and the last dot after them makes the cut: "..a.b"
        // gives "..a" and ".b", while "..profile" has no extension.
        QTest::newRow("..a.b") << u"..a.b"_s << u"..a"_s << u".b"_s;
        QTest::newRow("README") << u"README"_s << u"README"_s << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("emoji") << u"😀.PNG"_s << u"😀"_s << u".PNG"_s;
    }

    void split_extension()
    {
        QFETCH(QString, base);
        QFETCH(QString, stem);
        QFETCH(QString, extension);
        // In the rows above, stem and extension put together give the base back, which is why
        // "name." has "." as its extension.
        const auto parts = paths::split_extension(base);
        QCOMPARE(parts.stem, stem);
        QCOMPARE(parts.extension, extension);
    }

#ifndef Q_OS_WIN
    // However the path is spelled, its folder is the one it names; the root has no name.
    void folder_name_data()
    {
        // "{base}" is the working folder, made at run time: <temporary folder>/u/work.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("relative") << u"abc.txt"_s << u"work"_s;
        QTest::newRow("dot first") << u"./abd.txt"_s << u"work"_s;
        QTest::newRow("absolute") << u"{base}/Makefile"_s << u"work"_s;
        QTest::newRow("up a level") << u"../x.txt"_s << u"u"_s;
        QTest::newRow("into a subfolder and out") << u"sub/../sub/./y.txt"_s << u"sub"_s;
        QTest::newRow("doubled separator") << u"{base}/..//z.txt"_s << u"u"_s;
        QTest::newRow("root") << u"{root}Makefile"_s << QString();
        QTest::newRow("up to the root") << u"{up to the root}a.txt"_s << QString();
    }

    void folder_name()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        const QString base = QDir::cleanPath(QDir::tempPath() + u"/u/work"_s);
        path.replace(u"{base}"_s, base);
        path.replace(u"{root}"_s, QDir::rootPath());
        // One step up for each slash in the base reaches the root: /tmp/u/work has three, which
        // gives ../../../a.txt.
        path.replace(u"{up to the root}"_s, u"../"_s.repeated(base.count(u'/')));
        QCOMPARE(paths::folder_name(path, base), folder);
    }

    // A name the program's text cannot hold is told apart from the name it would be taken for.
    void names_held_exactly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("a.txt") << true << u"a.txt"_s;
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.txt") << true << u"café.txt"_s;
        // These bytes are valid UTF-8 for U+FFFD itself, so finding that character in the decoded
        // text is no proof of a loss.
        QTest::newRow("a replacement character of its own") << QByteArray("caf\xef\xbf\xbd.txt") << true << u"caf\uFFFD.txt"_s;
        // In UTF-8 the byte E9 opens a three-byte sequence, which the dot after it breaks off, so
        // it is shown as an escape.
        QTest::newRow("Latin-1") << QByteArray("caf\xe9.txt") << false << u"caf\\xE9.txt"_s;
        QTest::newRow("cut sequence") << QByteArray("\xe2\x82") << false << u"\\xE2\\x82"_s;
        // The literal is in two pieces because a hex escape would take the following b as another
        // digit.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << false << u"a\\xC0\\xAFb"_s;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false << u"\\xED\\xA0\\x80"_s;
        // Only the byte FF is escaped; the valid sequences on either side are still decoded, to é
        // and €.
        QTest::newRow("text around a bad byte") << QByteArray("\xc3\xa9\xff\xe2\x82\xac") << false << u"é\\xFF€"_s;
    }

    void names_held_exactly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, held);
        QFETCH(QString, shown);
        QCOMPARE(paths::holds_exactly(bytes), held);
        QCOMPARE(paths::shown_name(bytes), shown);
    }
#endif
};

// No widgets are used, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
