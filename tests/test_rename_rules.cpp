#include "renaming/rename_mode.h"
#include "renaming/rename_rules.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using rename_rules::IntegerReading;
using Status = rename_rules::IntegerReading::Status;

class TestRenameRules : public QObject
{
    Q_OBJECT

private slots:
    void read_integer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("value");
        const int ok = int(Status::Ok);
        const int no = int(Status::NotAnInteger);
        const int range = int(Status::OutOfRange);
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("plain") << u"7"_s << ok << qint64(7);
        QTest::newRow("white space around") << u" \t7 \n"_s << ok << qint64(7);
        QTest::newRow("plus") << u"+12"_s << ok << qint64(12);
        QTest::newRow("minus") << u"-6"_s << ok << qint64(-6);
        QTest::newRow("leading zeros") << u"007"_s << ok << qint64(7);
        QTest::newRow("underscores between digits") << u"1_000_0"_s << ok << qint64(10000);
        QTest::newRow("non-breaking space around") << u"\u00a05\u3000"_s << ok << qint64(5);
        QTest::newRow("largest") << u"9223372036854775807"_s << ok << max;
        QTest::newRow("smallest") << u"-9223372036854775808"_s << ok << min;
        QTest::newRow("one above largest") << u"9223372036854775808"_s << range << max;
        QTest::newRow("far below smallest") << u"-99999999999999999999999"_s << range << min;
        QTest::newRow("empty") << QString() << no << qint64(0);
        QTest::newRow("only white space") << u"   "_s << no << qint64(0);
        QTest::newRow("decimal point") << u"3.5"_s << no << qint64(0);
        QTest::newRow("trailing letter") << u"3a"_s << no << qint64(0);
        QTest::newRow("sign alone") << u"-"_s << no << qint64(0);
        QTest::newRow("two signs") << u"+-1"_s << no << qint64(0);
        QTest::newRow("space after sign") << u"- 1"_s << no << qint64(0);
        QTest::newRow("space inside") << u"1 0"_s << no << qint64(0);
        QTest::newRow("leading underscore") << u"_1"_s << no << qint64(0);
        QTest::newRow("underscore after sign") << u"-_1"_s << no << qint64(0);
        QTest::newRow("trailing underscore") << u"1_"_s << no << qint64(0);
        QTest::newRow("double underscore") << u"1__0"_s << no << qint64(0);
        QTest::newRow("hexadecimal") << u"0x10"_s << no << qint64(0);
        QTest::newRow("exponent") << u"1e3"_s << no << qint64(0);
    }

    void read_integer()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(qint64, value);
        const IntegerReading reading = rename_rules::read_integer(text);
        QCOMPARE(int(reading.status), status);
        if (reading.is_integer())
            QCOMPARE(reading.value, value);
    }

    // One table for all six rules: the stem, the mode with its value, and what becomes of it.
    void new_stem_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("expected");
        using namespace rename_mode;
        const QString holiday = u"holiday_photo"_s;
        QTest::newRow("after 7") << AFTER_X_CHARACTERS << u"7"_s << holiday << u"holiday"_s;
        QTest::newRow("after -6") << AFTER_X_CHARACTERS << u"-6"_s << holiday << u"holiday"_s;
        QTest::newRow("after 50 keeps it") << AFTER_X_CHARACTERS << u"50"_s << holiday << holiday;
        QTest::newRow("after -50 empties it") << AFTER_X_CHARACTERS << u"-50"_s << holiday << QString();
        QTest::newRow("after 0 empties it") << AFTER_X_CHARACTERS << u"0"_s << u"photo"_s << QString();
        QTest::newRow("after huge X") << AFTER_X_CHARACTERS << u"99999999999999999999"_s << holiday << holiday;
        QTest::newRow("before 8") << BEFORE_X_CHARACTERS << u"8"_s << holiday << u"photo"_s;
        QTest::newRow("before -5") << BEFORE_X_CHARACTERS << u"-5"_s << holiday << u"photo"_s;
        QTest::newRow("before 0 keeps it") << BEFORE_X_CHARACTERS << u"0"_s << holiday << holiday;
        QTest::newRow("before huge negative X") << BEFORE_X_CHARACTERS << u"-99999999999999999999"_s << holiday
                                                << holiday;
        // Code points, not UTF-16 units: the emoji is one character and is never split.
        QTest::newRow("after 2 with emoji") << AFTER_X_CHARACTERS << u"2"_s << u"😀é_x"_s << u"😀é"_s;
        QTest::newRow("after 1 with emoji") << AFTER_X_CHARACTERS << u"1"_s << u"😀😀"_s << u"😀"_s;
        QTest::newRow("before -1 with emoji") << BEFORE_X_CHARACTERS << u"-1"_s << u"a😀"_s << u"😀"_s;
        QTest::newRow("before 1 with emoji") << BEFORE_X_CHARACTERS << u"1"_s << u"😀b"_s << u"b"_s;
        QTest::newRow("after -1 with emoji") << AFTER_X_CHARACTERS << u"-1"_s << u"a😀"_s << u"a"_s;

        QTest::newRow("after expression") << AFTER_EXPRESSION << u"_"_s << holiday << u"holiday_"_s;
        QTest::newRow("after first occurrence") << AFTER_EXPRESSION << u"o"_s << holiday << u"ho"_s;
        QTest::newRow("after expression absent") << AFTER_EXPRESSION << u"-"_s << holiday << holiday;
        QTest::newRow("after is case-sensitive") << AFTER_EXPRESSION << u"P"_s << holiday << holiday;
        QTest::newRow("before expression") << BEFORE_EXPRESSION << u"_"_s << holiday << u"_photo"_s;
        QTest::newRow("before expression absent") << BEFORE_EXPRESSION << u"xyz"_s << holiday << holiday;
        QTest::newRow("before expression is white space too") << BEFORE_EXPRESSION << u" "_s << u"a b"_s
                                                              << u" b"_s;
        QTest::newRow("remove o") << REMOVE_EXPRESSION << u"o"_s << holiday << u"hliday_pht"_s;
        QTest::newRow("remove non-overlapping") << REMOVE_EXPRESSION << u"aa"_s << u"aaa"_s << u"a"_s;
        QTest::newRow("remove all of it") << REMOVE_EXPRESSION << u"ab"_s << u"abab"_s << QString();
        QTest::newRow("remove emoji") << REMOVE_EXPRESSION << u"😀"_s << u"a😀b😀"_s << u"ab"_s;

        QTest::newRow("pattern") << ORDERED_RENAMING << u"File-@@@"_s << holiday << u"File-001"_s;
        QTest::newRow("pattern without @") << ORDERED_RENAMING << u"Photo"_s << holiday << u"Photo"_s;
    }

    void new_stem()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        rename_rules::Rule rule{mode, value};
        if (mode == rename_mode::AFTER_X_CHARACTERS || mode == rename_mode::BEFORE_X_CHARACTERS)
            rule.x = rename_rules::read_integer(value).value;
        QCOMPARE(rename_rules::new_stem(rule, stem, 0), expected);
    }

    void numbering_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("every run gets the number") << u"@@-x-@"_s << qint64(7) << qint64(0) << u"07-x-7"_s;
        QTest::newRow("longer than the run") << u"@@"_s << qint64(1234) << qint64(0) << u"1234"_s;
        QTest::newRow("minus counts toward width") << u"@@@"_s << qint64(-5) << qint64(0) << u"-05"_s;
        QTest::newRow("minus fills the run") << u"@@"_s << qint64(-5) << qint64(0) << u"-5"_s;
        QTest::newRow("count added") << u"IMG-@@@@@"_s << qint64(1) << qint64(41) << u"IMG-00042"_s;
        QTest::newRow("negative crossing zero") << u"@@"_s << qint64(-1) << qint64(2) << u"01"_s;
        QTest::newRow("zero") << u"@@@"_s << qint64(0) << qint64(0) << u"000"_s;
        QTest::newRow("past the 64-bit limit") << u"@"_s << max << qint64(1) << u"9223372036854775808"_s;
        QTest::newRow("smallest start") << u"@"_s << min << qint64(0) << u"-9223372036854775808"_s;
        QTest::newRow("lone @ between text") << u"a@b"_s << qint64(3) << qint64(0) << u"a3b"_s;
    }

    void numbering()
    {
        QFETCH(QString, pattern);
        QFETCH(qint64, start);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        rename_rules::Rule rule{rename_mode::ORDERED_RENAMING, pattern};
        rule.start = start;
        QCOMPARE(rename_rules::new_stem(rule, u"old"_s, count), expected);
    }

    // Fields in the pattern, with what a file gives them: the folder "Lisbon", taken on
    // 2024-05-03 at 14:30:09, last changed on 2021-03-04 at 12:00.
    void fields_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefix") << u"Trip-{name}"_s << u"IMG_0001"_s << u"Trip-IMG_0001"_s;
        QTest::newRow("folder and number") << u"{folder}-@@@"_s << u"x"_s << u"Lisbon-007"_s;
        QTest::newRow("taken, default format") << u"{taken}_@@@"_s << u"x"_s << u"2024-05-03_007"_s;
        QTest::newRow("taken, own format") << u"{taken:yyyyMMdd-HHmmss}"_s << u"x"_s << u"20240503-143009"_s;
        QTest::newRow("month name in English") << u"{taken:d MMM yyyy}"_s << u"x"_s << u"3 May 2024"_s;
        QTest::newRow("empty format is the default") << u"{taken:}"_s << u"x"_s << u"2024-05-03"_s;
        QTest::newRow("modified") << u"{modified}{modified:_HH}"_s << u"x"_s << u"2021-03-04_12"_s;
        QTest::newRow("numbers on both sides") << u"@@{name}@"_s << u"a"_s << u"07a7"_s;
        QTest::newRow("an @ in the name stays") << u"{name}-@"_s << u"me@home"_s << u"me@home-7"_s;
        QTest::newRow("an @ in a date format stays") << u"{taken:yyyy@}"_s << u"x"_s << u"2024@"_s;
        QTest::newRow("doubled braces") << u"{{@}}"_s << u"x"_s << u"{7}"_s;
        QTest::newRow("a field's name in doubled braces") << u"{{name}}"_s << u"x"_s << u"{name}"_s;
        QTest::newRow("unknown text in braces stays, numbered") << u"{foo@}"_s << u"x"_s << u"{foo7}"_s;
        QTest::newRow("format on a field without one") << u"{name:x}"_s << u"x"_s << u"{name:x}"_s;
        QTest::newRow("letter case counts") << u"{Name}"_s << u"x"_s << u"{Name}"_s;
        QTest::newRow("unclosed brace") << u"{name"_s << u"x"_s << u"{name"_s;
        QTest::newRow("lone closing brace") << u"a}@"_s << u"x"_s << u"a}7"_s;
        QTest::newRow("empty braces") << u"{}@"_s << u"x"_s << u"{}7"_s;
        QTest::newRow("names in any script") << u"{name}・{folder}"_s << u"東京😀"_s << u"東京😀・Lisbon"_s;
        QTest::newRow("the name alone") << u"{name}"_s << u"same"_s << u"same"_s;
    }

    void fields()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        rename_rules::Rule rule{rename_mode::ORDERED_RENAMING, pattern};
        rule.start = 7;
        const pattern_fields::FileFields fields{u"Lisbon"_s, QDateTime(QDate(2024, 5, 3), QTime(14, 30, 9), Qt::UTC),
                                                QDateTime(QDate(2021, 3, 4), QTime(12, 0), Qt::UTC)};
        QCOMPARE(rename_rules::new_stem(rule, stem, 0, fields), expected);
        // read_rule() reads the fields once for the whole run; the name is the same.
        rule.pattern = pattern_fields::Pattern::parse(pattern);
        QCOMPARE(rename_rules::new_stem(rule, stem, 0, fields), expected);
    }
};

QTEST_GUILESS_MAIN(TestRenameRules)
#include "test_rename_rules.moc"
