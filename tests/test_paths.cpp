#include "common/paths.h"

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

        const QString unix_seps = QStringLiteral("/");
        const QString win_seps = QStringLiteral("/\\");
        QTest::newRow("plain") << unix_seps << u"/home/u/photo.jpg"_s << u"/home/u"_s << u"photo.jpg"_s;
        QTest::newRow("root file keeps root") << unix_seps << u"/a"_s << u"/"_s << u"a"_s;
        QTest::newRow("no separator") << unix_seps << u"a.txt"_s << QString() << u"a.txt"_s;
        QTest::newRow("backslash is a name on unix") << unix_seps << u"/d/a\\b.txt"_s << u"/d"_s << u"a\\b.txt"_s;
        QTest::newRow("windows backslash") << win_seps << u"C:\\Users\\x\\a.png"_s << u"C:\\Users\\x"_s << u"a.png"_s;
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
        const auto parts = paths::split_extension(base);
        QCOMPARE(parts.stem, stem);
        QCOMPARE(parts.extension, extension);
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
