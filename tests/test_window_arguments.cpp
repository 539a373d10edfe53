/*
 * Checks two halves of opening files in a window: turning command line words into an action, a tab
 * and absolute paths, and carrying a tab, paths and a token as bytes from one process to another.
 * Parsing runs against real files made once in a temporary folder, since missing names are
 * reported instead of passed on. The byte format is tested by encoding and decoding whole
 * messages, then by handing the decoder broken ones built by hand, so that a mistake shared by
 * encoder and decoder does not hide there.
 */
#include "common/paths.h"
#include "common/window_arguments.h"
#include "common/window_handover.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "test_files.h"

using namespace Qt::StringLiterals;
using window_arguments::Action;
using window_arguments::Tab;

// Test columns keep their values as metatypes, so the types that addColumn and QFETCH use below
// are declared here, at global scope as the macro requires.
Q_DECLARE_METATYPE(window_arguments::Action)
Q_DECLARE_METATYPE(window_arguments::Tab)
Q_DECLARE_METATYPE(window_handover::Message)

namespace {

// Gives the four bytes of a count or length, highest byte first: 2 becomes 00 00 00 02. The array
// may start uninitialized because qToBigEndian writes all four bytes.
QByteArray number(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A message on the wire from its strings as bytes, each with its length.
QByteArray wire(const QByteArrayList &strings)
{
    // The count of strings leads, then each string follows its own length in bytes. A single
    // "rename" gives 00 00 00 01, 00 00 00 06 and the six letters, 14 bytes in all.
    QByteArray bytes = number(quint32(strings.size()));
    for (const QByteArray &string : strings)
        bytes += number(quint32(string.size())) + string;
    return bytes;
}

} // namespace

// Qt Test runs the private slots, initTestCase first. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestWindowArguments : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Names written relative to the test's folder stand for its absolute paths in the table.
    QStringList absolute(const QStringList &names) const
    {
        // filePath only joins the names and does not look at the disk or resolve dots, so the
        // files column has to hold names already in their resolved form.
        QStringList paths;
        for (const QString &name : names)
            paths.append(m_dir.filePath(name));
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The file called --convert lets a row show that an option's spelling can name a real
        // file. gone.png and --bogus are left out because rows below need them missing.
        make_test_tree(m_dir.path(), {u"a.png"_s, u"with space.png"_s, u"line\nbreak.png"_s, u"folder/inner/b.png"_s,
                                      u"--convert"_s});
    }

    void parse_data()
    {
        QTest::addColumn<QByteArrayList>("words");
        QTest::addColumn<Action>("action");
        QTest::addColumn<Tab>("tab");
        QTest::addColumn<QStringList>("files");    // relative to the test's folder
        QTest::addColumn<QStringList>("skipped");  // the lines said on standard output
        QTest::addColumn<QString>("error");

        // The hex escape ends at the dot, which is no hex digit. Byte E9 would open a three-byte
        // sequence in UTF-8, and a dot cannot continue one.
        const QByteArray unheld = "caf\xE9.png";  // Latin-1, no UTF-8
        const QString unheld_line = paths::unheld_name_message(paths::shown_name(unheld));

        QTest::newRow("nothing: the window as it always opened") << QByteArrayList{} << Action::Open << Tab::Unchanged
                                                                   << QStringList{} << QStringList{} << QString();
        QTest::newRow("a file without an option goes to Renaming")
            << QByteArrayList{"a.png"} << Action::Open << Tab::Renaming << QStringList{u"a.png"_s} << QStringList{}
            << QString();
        QTest::newRow("--convert with a file and a folder, in order")
            << QByteArrayList{"--convert", "folder", "a.png"} << Action::Open << Tab::Converting
            << QStringList{u"folder"_s, u"a.png"_s} << QStringList{} << QString();
        QTest::newRow("an option alone picks the tab")
            << QByteArrayList{"--convert"} << Action::Open << Tab::Converting << QStringList{} << QStringList{}
            << QString();
        // The tab belongs to the whole command line, not to the files after an option: a.png
        // follows --convert here and still ends up in Renaming.
        QTest::newRow("the last of --rename and --convert counts")
            << QByteArrayList{"--convert", "a.png", "--rename"} << Action::Open << Tab::Renaming
            << QStringList{u"a.png"_s} << QStringList{} << QString();
        QTest::newRow("names with a space and a line break")
            << QByteArrayList{"with space.png", "line\nbreak.png"} << Action::Open << Tab::Renaming
            << QStringList{u"with space.png"_s, u"line\nbreak.png"_s} << QStringList{} << QString();
        // ./a.png resolves to the same path as a.png, and parsing must keep both entries.
        QTest::newRow("the same file twice is passed on twice: the list keeps one")
            << QByteArrayList{"a.png", "./a.png"} << Action::Open << Tab::Renaming
            << QStringList{u"a.png"_s, u"a.png"_s} << QStringList{} << QString();
        QTest::newRow("steps up and down are resolved")
            << QByteArrayList{"folder/inner/../../a.png"} << Action::Open << Tab::Renaming << QStringList{u"a.png"_s}
            << QStringList{} << QString();
        QTest::newRow("a missing file is said and left out")
            << QByteArrayList{"--convert", "gone.png", "a.png"} << Action::Open << Tab::Converting
            << QStringList{u"a.png"_s} << QStringList{u"gone.png: no such file"_s} << QString();
        QTest::newRow("a name not in the system's encoding is refused as ambrel-cli refuses it")
            << QByteArrayList{unheld, "a.png"} << Action::Open << Tab::Renaming << QStringList{u"a.png"_s}
            << QStringList{unheld_line} << QString();
        QTest::newRow("after -- an option's spelling is a file name")
            << QByteArrayList{"--", "--convert", "--bogus"} << Action::Open << Tab::Renaming
            << QStringList{u"--convert"_s} << QStringList{u"--bogus: no such file"_s} << QString();
        QTest::newRow("an empty word names nothing") << QByteArrayList{""} << Action::Open << Tab::Unchanged
                                                       << QStringList{} << QStringList{} << QString();
        // offscreen must be consumed as the value of -platform, otherwise it would be reported as
        // a missing file. -style=fusion carries its value in the same word.
        QTest::newRow("Qt's own options and their values are passed over")
            << QByteArrayList{"-platform", "offscreen", "-style=fusion", "--reverse", "--convert", "a.png"}
            << Action::Open << Tab::Converting << QStringList{u"a.png"_s} << QStringList{} << QString();
        // --help comes before the unknown --bogus and decides the action, so the result is Help
        // and the error stays empty.
        QTest::newRow("--help") << QByteArrayList{"a.png", "--help", "--bogus"} << Action::Help << Tab::Unchanged
                                << QStringList{u"a.png"_s} << QStringList{} << QString();
        QTest::newRow("-h") << QByteArrayList{"-h"} << Action::Help << Tab::Unchanged << QStringList{} << QStringList{}
                            << QString();
        QTest::newRow("--version") << QByteArrayList{"--version"} << Action::Version << Tab::Unchanged << QStringList{}
                                   << QStringList{} << QString();
        QTest::newRow("an unknown long option")
            << QByteArrayList{"a.png", "--bogus"} << Action::Refused << Tab::Unchanged << QStringList{u"a.png"_s}
            << QStringList{} << u"unknown option: --bogus"_s;
        QTest::newRow("an unknown short option") << QByteArrayList{"-x"} << Action::Refused << Tab::Unchanged
                                                 << QStringList{} << QStringList{} << u"unknown option: -x"_s;
    }

    void parse()
    {
        QFETCH(QByteArrayList, words);
        QFETCH(Action, action);
        QFETCH(Tab, tab);
        QFETCH(QStringList, files);
        QFETCH(QStringList, skipped);
        QFETCH(QString, error);

        const window_arguments::Parsed parsed = window_arguments::parse_bytes(words, m_dir.path());
        QCOMPARE(parsed.action, action);
        // Compared before the early return, so Help and Version must leave the error empty and
        // Refused must give its exact text.
        QCOMPARE(parsed.error, error);
        // For any action but Open the tab, files and skipped columns are not compared; their
        // values in those rows are only fillers.
        if (action != Action::Open)
            return;
        QCOMPARE(parsed.tab, tab);
        QCOMPARE(parsed.paths, absolute(files));
        QCOMPARE(parsed.skipped, skipped);
    }

    void usage_and_help()
    {
        QCOMPARE(window_arguments::usage(), u"Usage: ambrel [--rename | --convert] [FILE | FOLDER]...\n"_s);
        QVERIFY(window_arguments::help().startsWith(window_arguments::usage()));
        for (const QString &option : {u"--rename"_s, u"--convert"_s, u"--help"_s, u"--version"_s})
            QVERIFY2(window_arguments::help().contains(option), qPrintable(option));
    }

    void message_round_trip_data()
    {
        QTest::addColumn<window_handover::Message>("message");
        QTest::newRow("no tab, no files") << window_handover::Message{};
        QTest::newRow("renaming, one file") << window_handover::Message{Tab::Renaming, {u"/a/b.png"_s}, {}};
        // Characters outside ASCII make the byte length differ from the QString length, so a
        // length prefix counted in characters would break this row.
        QTest::newRow("converting, names of every kind, a token")
            << window_handover::Message{Tab::Converting,
                                        {u"/photos/with space.heic"_s, u"/photos/line\nbreak.png"_s,
                                         u"/фото/写真 🙂.jpg"_s, u"/a/b"_s},
                                        u"kwin-42_token"_s};
    }

    void message_round_trip()
    {
        QFETCH(window_handover::Message, message);
        const QByteArray bytes = window_handover::encode(message);
        const window_handover::Decoded whole = window_handover::decode(bytes);
        QCOMPARE(whole.status, window_handover::Status::Complete);
        QCOMPARE(whole.message, message);
        QCOMPARE(whole.used, bytes.size());
        // Bytes come in pieces: every start of the message waits for more.
        for (qsizetype size = 0; size < bytes.size(); ++size)
            QCOMPARE(window_handover::decode(bytes.left(size)).status, window_handover::Status::Incomplete);
        // What follows the message is left for the next one.
        const window_handover::Decoded first = window_handover::decode(bytes + bytes);
        // With two copies back to back, used must be the size of one, so that dropping that many
        // bytes leaves the second message at the front.
        QCOMPARE(first.status, window_handover::Status::Complete);
        QCOMPARE(first.used, bytes.size());
    }

    void malformed_messages_are_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no strings at all") << number(0);
        QTest::newRow("a tab without a token") << wire({"rename"});
        // Only the count is sent. The answer must be Malformed at once, not Incomplete, or a
        // reader would go on waiting for strings it can never accept.
        QTest::newRow("more strings than a message holds") << number(window_handover::MAX_STRINGS + 1);
        QTest::newRow("a string longer than a message holds")
            << number(1) + number(quint32(window_handover::MAX_BYTES));
        // The length is 4294967295, which turns into -1 in a signed 32-bit integer and wraps in
        // 32-bit sums, so the bounds check must hold without either.
        QTest::newRow("a length of four gigabytes") << number(2) + number(0) + number(0xFFFFFFFFu);
        QTest::newRow("an unknown tab") << wire({"delete", ""});
        QTest::newRow("bytes that are no UTF-8") << wire({"rename", "", "/caf\xE9.png"});
        // C3 starts a two-byte sequence, but the length prefix ends the string there. No later
        // bytes can complete it, so this is Malformed and not Incomplete.
        QTest::newRow("a cut UTF-8 sequence") << wire({"rename", "", "/caf\xC3"});
        QTest::newRow("a token that is no UTF-8") << wire({"rename", "\xFF", "/a.png"});
        // The explicit size 4 keeps the slash, a, NUL and b; without it the QByteArray would stop
        // at the NUL and hold a valid path.
        QTest::newRow("a NUL in a path") << wire({"rename", "", QByteArray("/a\0b", 4)});
        QTest::newRow("an empty path") << wire({"rename", "", ""});
        QTest::newRow("a relative path") << wire({"convert", "", "a.png"});
    }

    void malformed_messages_are_refused()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(window_handover::decode(bytes).status, window_handover::Status::Malformed);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWindowArguments)
#include "test_window_arguments.moc"
