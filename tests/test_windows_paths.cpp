/*
 * Checks three functions of windows_paths against tables of inputs and expected results: the path
 * form passed to Windows, the test for reserved device names, and the message for an unusable
 * name. Qt Test pairs each slot with the slot of the same name plus "_data", runs the data slot
 * first, then calls the test once per row. Rows reach the test by column name, so the strings in
 * addColumn must match the variables in QFETCH, as must the types. The cases work on strings alone
 * and need no files on disk.
 */
#include "common/windows_paths.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// start followed by "x" up to length UTF-16 units.
QString of_length(const QString &start, qsizetype length)
{
    // A start already longer than length comes back unchanged, because QString makes an empty
    // string from a negative count.
    return start + QString(length - start.size(), u'x');
}

} // namespace

class TestWindowsPaths : public QObject
{
    Q_OBJECT

private slots:
    void win32_form_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("short drive path") << u"C:\\Users\\x\\a.png"_s << u"C:\\Users\\x\\a.png"_s;
        // Slashes are converted even when the path is too short to need the prefix.
        QTest::newRow("forward slashes") << u"C:/Users/x/a.png"_s << u"C:\\Users\\x\\a.png"_s;
        QTest::newRow("short UNC path") << u"//server/share/a.png"_s << u"\\\\server\\share\\a.png"_s;
        // The long form would turn the device name into a file name.
        QTest::newRow("short path to a device name") << u"C:\\d\\NUL"_s << u"C:\\d\\NUL"_s;

        // This row and the next bracket the switch to the long form: 258 units stay as they are,
        // 260 gain the prefix.
        const QString just_under = of_length(u"C:\\photos\\"_s, 258);
        QTest::newRow("258 units") << just_under << just_under;
        const QString at_limit = of_length(u"C:\\photos\\"_s, 260);
        QTest::newRow("260 units") << at_limit << u"\\\\?\\"_s + at_limit;
        const QString far_over = of_length(u"D:\\"_s, 1000);
        QTest::newRow("1000 units") << far_over << u"\\\\?\\"_s + far_over;
        QTest::newRow("long with forward slashes")
            << of_length(u"C:/photos/"_s, 300) << u"\\\\?\\"_s + of_length(u"C:\\photos\\"_s, 300);
        // Characters outside the BMP count twice, as in the wide string Windows gets.
        const QString emoji = u"C:\\"_s + QString(u"😀"_s).repeated(130);
        // The path has 3 + 130 * 2 = 263 units but just 133 code points, so counting code points
        // would leave the prefix off.
        QTest::newRow("length in UTF-16 units") << emoji << u"\\\\?\\"_s + emoji;

        // The long form replaces the two leading backslashes with the eight units of \\?\UNC\, so
        // 300 units become 306 and the run of x stays at 285.
        QTest::newRow("long UNC path")
            << of_length(u"\\\\server\\share\\"_s, 300) << of_length(u"\\\\?\\UNC\\server\\share\\"_s, 306);
        QTest::newRow("long UNC path with forward slashes")
            << of_length(u"//server/share/"_s, 300) << of_length(u"\\\\?\\UNC\\server\\share\\"_s, 306);

        const QString prefixed = of_length(u"\\\\?\\C:\\photos\\"_s, 300);
        QTest::newRow("already long form") << prefixed << prefixed;
        const QString prefixed_unc = of_length(u"\\\\?\\UNC\\server\\share\\"_s, 300);
        QTest::newRow("already long UNC form") << prefixed_unc << prefixed_unc;
        QTest::newRow("already long form with forward slashes")
            << of_length(u"//?/C:/photos/"_s, 300) << prefixed;
        // This also starts with two backslashes, so it must not be taken for a UNC path whose
        // server is a dot.
        const QString device = of_length(u"\\\\.\\C:\\photos\\"_s, 300);
        QTest::newRow("device namespace") << device << device;
        // A single leading backslash depends on the current drive, which the prefixed form would
        // not resolve, so even 300 units stay unprefixed.
        const QString rooted = of_length(u"\\photos\\"_s, 300);
        QTest::newRow("no drive or server") << rooted << rooted;
    }

    void win32_form()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(windows_paths::win32_form(path), expected);
    }

    void is_reserved_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reserved");

        QTest::newRow("NUL") << u"NUL"_s << true;
        QTest::newRow("lower case") << u"nul"_s << true;
        QTest::newRow("mixed case") << u"cOn"_s << true;
        QTest::newRow("PRN") << u"PRN"_s << true;
        QTest::newRow("AUX") << u"AUX"_s << true;
        QTest::newRow("with extension") << u"con.txt"_s << true;
        QTest::newRow("with two extensions") << u"lpt9.tar.gz"_s << true;
        QTest::newRow("trailing space") << u"nul "_s << true;
        QTest::newRow("space before extension") << u"aux .txt"_s << true;
        QTest::newRow("trailing dot") << u"PRN."_s << true;
        // The part from the colon on is ignored, as an extension is.
        QTest::newRow("stream") << u"nul:data"_s << true;
        QTest::newRow("COM1") << u"COM1"_s << true;
        QTest::newRow("COM0") << u"com0"_s << true;
        QTest::newRow("LPT superscript") << u"LPT\u00B2.log"_s << true;

        QTest::newRow("longer name") << u"console.txt"_s << false;
        QTest::newRow("numbered candidate") << u"NUL_1.jpg"_s << false;
        // A port name takes exactly one digit, so a second digit makes it an ordinary name.
        QTest::newRow("two-digit port") << u"COM10"_s << false;
        QTest::newRow("port without number") << u"LPT.txt"_s << false;
        QTest::newRow("port with letter") << u"COMA"_s << false;
        QTest::newRow("superscript 4") << u"COM\u2074"_s << false;
        QTest::newRow("device name as extension") << u"photo.nul"_s << false;
        QTest::newRow("device name inside") << u"a nul"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void is_reserved_name()
    {
        QFETCH(QString, name);
        QFETCH(bool, reserved);
        QCOMPARE(windows_paths::is_reserved_name(name), reserved);
    }

    void name_problem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // The messages are compared whole, so a change of wording in windows_paths has to be
        // repeated here.
        const QString device = u"Windows reserves that name for a device"_s;
        const QString ending = u"Windows does not allow a name that ends in a dot or a space"_s;
        QTest::newRow("device") << u"NUL"_s << device;
        QTest::newRow("device with an extension") << u"COM1.jpg"_s << device;
        QTest::newRow("ends in a dot") << u"photo."_s << ending;
        QTest::newRow("ends in a space") << u"photo.jpg "_s << ending;
        // An empty expected string means no problem; QCOMPARE treats null and empty QStrings as
        // equal.
        QTest::newRow("dots inside") << u"a.b.c.jpg"_s << QString();
        QTest::newRow("ordinary") << u"Trip-001.jpg"_s << QString();
        QTest::newRow("leading dot") << u".hidden"_s << QString();
    }

    void name_problem()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(windows_paths::name_problem(name), problem);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestWindowsPaths)
#include "test_windows_paths.moc"
