/*
 * Table-driven checks of the renaming rules as pure functions on strings: no file is read or
 * renamed here. Each method ending in _data fills a table, and Qt Test then runs the method of the
 * same name without that ending once per row, where QFETCH reads the columns by name and type. The
 * tests build a Rule by hand, pass it with a stem and a count to new_stem() or new_name(), and
 * compare the result with the expected column. Numbers typed as text go through read_integer()
 * first, and find expressions through compile_expression(), so those two are covered both alone
 * and as input to a rule.
 */
#include "renaming/rename_mode.h"
#include "renaming/rename_rules.h"

#include <QElapsedTimer>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using rename_rules::IntegerReading;
using Status = rename_rules::IntegerReading::Status;

// Qt Test finds the tests through the meta-object, so they have to stay private slots. Some slots
// share their name with the function they test, which is why the calls inside are qualified with
// rename_rules::; without it the name would find the slot itself.
class TestRenameRules : public QObject
{
    Q_OBJECT

private slots:
    // The status travels as an int, a type the meta-type system already knows, so the enum needs
    // no registration to sit in a column.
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
        // Only the place of an underscore counts, not the size of the groups: 1_000_0 has digits
        // on both sides of each one and reads as 10000.
        QTest::newRow("underscores between digits") << u"1_000_0"_s << ok << qint64(10000);
        // U+00A0 and U+3000 lie outside ASCII, so trimming has to go by the Unicode notion of
        // white space.
        QTest::newRow("non-breaking space around") << u"\u00a05\u3000"_s << ok << qint64(5);
        QTest::newRow("largest") << u"9223372036854775807"_s << ok << max;
        // The digits alone, 9223372036854775808, are one more than the largest qint64. Reading
        // them as a positive number and negating afterwards would overflow.
        QTest::newRow("smallest") << u"-9223372036854775808"_s << ok << min;
        // A number beyond the range is a status of its own, apart from text that is no integer.
        // The value given with it is the nearest limit, which the rows with a huge X in
        // new_stem_data() depend on.
        QTest::newRow("one above largest") << u"9223372036854775808"_s << range << max;
        QTest::newRow("far below smallest") << u"-99999999999999999999999"_s << range << min;
        // From here on the text is refused. The zero only fills the column, as read_integer()
        // compares the value just for readings that count as integers.
        QTest::newRow("empty") << QString() << no << qint64(0);
        QTest::newRow("only white space") << u"   "_s << no << qint64(0);
        QTest::newRow("decimal point") << u"3.5"_s << no << qint64(0);
        QTest::newRow("trailing letter") << u"3a"_s << no << qint64(0);
        QTest::newRow("sign alone") << u"-"_s << no << qint64(0);
        // At most one sign is allowed, and a digit has to follow it directly.
        QTest::newRow("two signs") << u"+-1"_s << no << qint64(0);
        QTest::newRow("space after sign") << u"- 1"_s << no << qint64(0);
        QTest::newRow("space inside") << u"1 0"_s << no << qint64(0);
        // An underscore needs a digit on each side, so one at either end, after the sign or next
        // to another is refused.
        QTest::newRow("leading underscore") << u"_1"_s << no << qint64(0);
        QTest::newRow("underscore after sign") << u"-_1"_s << no << qint64(0);
        QTest::newRow("trailing underscore") << u"1_"_s << no << qint64(0);
        QTest::newRow("double underscore") << u"1__0"_s << no << qint64(0);
        // Only decimal digits are read; prefixes and exponents make the text no integer instead of
        // being cut off after the first digits.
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
        // A refused text promises no particular value, so only its status is checked.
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
        // The stem has 13 characters: 7 in "holiday", the underscore, and 5 in "photo". The
        // expected cuts below follow from these numbers.
        const QString holiday = u"holiday_photo"_s;
        QTest::newRow("after 7") << AFTER_X_CHARACTERS << u"7"_s << holiday << u"holiday"_s;
        // A negative X counts from the end: 13 - 6 = 7, the same cut as in the row above.
        QTest::newRow("after -6") << AFTER_X_CHARACTERS << u"-6"_s << holiday << u"holiday"_s;
        // A cut past the end is moved back to the end, so the whole stem stays.
        QTest::newRow("after 50 keeps it") << AFTER_X_CHARACTERS << u"50"_s << holiday << holiday;
        // 13 - 50 lies before the start, so the cut moves to the start and nothing is left. An
        // empty stem is a valid result at this level.
        QTest::newRow("after -50 empties it") << AFTER_X_CHARACTERS << u"-50"_s << holiday << QString();
        QTest::newRow("after 0 empties it") << AFTER_X_CHARACTERS << u"0"_s << u"photo"_s << QString();
        // X does not fit in 64 bits. new_stem() below takes the value without looking at the
        // status, so the reading has to hold the upper limit for the stem to stay whole.
        QTest::newRow("after huge X") << AFTER_X_CHARACTERS << u"99999999999999999999"_s << holiday << holiday;
        QTest::newRow("before 8") << BEFORE_X_CHARACTERS << u"8"_s << holiday << u"photo"_s;
        // The last five characters are kept: the cut is at 13 - 5 = 8, as with a plain 8.
        QTest::newRow("before -5") << BEFORE_X_CHARACTERS << u"-5"_s << holiday << u"photo"_s;
        QTest::newRow("before 0 keeps it") << BEFORE_X_CHARACTERS << u"0"_s << holiday << holiday;
        // X arrives as the smallest qint64, whose negation does not fit in the type. The cut has
        // to end up at the start without such an overflow.
        QTest::newRow("before huge negative X") << BEFORE_X_CHARACTERS << u"-99999999999999999999"_s << holiday
                                                << holiday;
        // Code points, not UTF-16 units: the emoji is one character and is never split.
        QTest::newRow("after 2 with emoji") << AFTER_X_CHARACTERS << u"2"_s << u"😀é_x"_s << u"😀é"_s;
        // Each emoji takes two UTF-16 units. A cut after one unit would leave half of the first.
        QTest::newRow("after 1 with emoji") << AFTER_X_CHARACTERS << u"1"_s << u"😀😀"_s << u"😀"_s;
        QTest::newRow("before -1 with emoji") << BEFORE_X_CHARACTERS << u"-1"_s << u"a😀"_s << u"😀"_s;
        QTest::newRow("before 1 with emoji") << BEFORE_X_CHARACTERS << u"1"_s << u"😀b"_s << u"b"_s;
        QTest::newRow("after -1 with emoji") << AFTER_X_CHARACTERS << u"-1"_s << u"a😀"_s << u"a"_s;

        // The expression itself is kept and what follows it is dropped, so the underscore stays at
        // the end.
        QTest::newRow("after expression") << AFTER_EXPRESSION << u"_"_s << holiday << u"holiday_"_s;
        // The search stops at the first "o", at index 1, and the two in "photo" play no part.
        QTest::newRow("after first occurrence") << AFTER_EXPRESSION << u"o"_s << holiday << u"ho"_s;
        QTest::newRow("after expression absent") << AFTER_EXPRESSION << u"-"_s << holiday << holiday;
        QTest::newRow("after is case-sensitive") << AFTER_EXPRESSION << u"P"_s << holiday << holiday;
        // The mirror image: what comes before the expression is dropped and the expression stays,
        // now at the front.
        QTest::newRow("before expression") << BEFORE_EXPRESSION << u"_"_s << holiday << u"_photo"_s;
        QTest::newRow("before expression absent") << BEFORE_EXPRESSION << u"xyz"_s << holiday << holiday;
        // The expression is used as typed. Trimming it would leave an empty text to look for.
        QTest::newRow("before expression is white space too") << BEFORE_EXPRESSION << u" "_s << u"a b"_s
                                                              << u" b"_s;
        QTest::newRow("remove o") << REMOVE_EXPRESSION << u"o"_s << holiday << u"hliday_pht"_s;
        // After a match the search goes on behind it: "aa" is taken at index 0, and the one "a"
        // left at index 2 is no match.
        QTest::newRow("remove non-overlapping") << REMOVE_EXPRESSION << u"aa"_s << u"aaa"_s << u"a"_s;
        QTest::newRow("remove all of it") << REMOVE_EXPRESSION << u"ab"_s << u"abab"_s << QString();
        QTest::newRow("remove emoji") << REMOVE_EXPRESSION << u"😀"_s << u"a😀b😀"_s << u"ab"_s;

        // The stem given is not used by a pattern without fields. The rule here keeps its default
        // start, and with a count of 0 that gives 001.
        QTest::newRow("pattern") << ORDERED_RENAMING << u"File-@@@"_s << holiday << u"File-001"_s;
        // Without an @ there is no number, so each file gets the same stem; keeping the names
        // apart is left to the run, which adds suffixes.
        QTest::newRow("pattern without @") << ORDERED_RENAMING << u"Photo"_s << holiday << u"Photo"_s;
    }

    void new_stem()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        rename_rules::Rule rule{mode, value};
        // X is read only for the two modes that cut by characters. For the others the value is an
        // expression or a pattern, and x keeps its default.
        if (mode == rename_mode::AFTER_X_CHARACTERS || mode == rename_mode::BEFORE_X_CHARACTERS)
            rule.x = rename_rules::read_integer(value).value;
        QCOMPARE(rename_rules::new_stem(rule, stem, 0), expected);
    }

    // Find and replace: literal and as an expression, with groups, case on and off.
    void replace_data()
    {
        // "find" is plain text or a regular expression depending on the "expression" column, and
        // "with" follows the $ syntax only in the second case.
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("with");
        QTest::addColumn<bool>("expression");
        QTest::addColumn<bool>("match_case");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("expected");
        QTest::newRow("literal, every occurrence") << u"o"_s << u"0"_s << false << true << u"foo bo"_s << u"f00 b0"_s;
        // Five letters hold two whole pairs, each replaced by one "b", and the last "a" is left
        // over.
        QTest::newRow("literal, without overlap") << u"aa"_s << u"b"_s << false << true << u"aaaaa"_s << u"bba"_s;
        QTest::newRow("literal, empty replacement removes") << u"-"_s << QString() << false << true << u"a-b-c"_s
                                                             << u"abc"_s;
        // References such as $1 mean something only for a regular expression; here the replacement
        // goes in character by character.
        QTest::newRow("literal, $ is only a dollar") << u"x"_s << u"$1$$"_s << false << true << u"axb"_s << u"a$1$$b"_s;
        QTest::newRow("literal, dot is a dot") << u"."_s << u"_"_s << false << true << u"a.b"_s << u"a_b"_s;
        QTest::newRow("literal, case counts") << u"img"_s << u"P"_s << false << true << u"IMG img"_s << u"IMG P"_s;
        QTest::newRow("literal, case ignored") << u"img"_s << u"P"_s << false << false << u"IMG iMg"_s << u"P P"_s;
        // Both capital sigmas match the small one, while the Greek capital omicron between them
        // stays as it is.
        QTest::newRow("literal, Greek ignoring case") << u"σ"_s << u"s"_s << false << false << u"ΣΟΣ"_s << u"sΟs"_s;
        QTest::newRow("groups swapped") << u"(\\d+)-(\\d+)"_s << u"$2-$1"_s << true << true << u"12-345"_s
                                        << u"345-12"_s;
        QTest::newRow("whole match") << u"\\d"_s << u"<$0>"_s << true << true << u"a1b2"_s << u"a<1>b<2>"_s;
        QTest::newRow("named group") << u"(?<year>\\d{4})"_s << u"Y${year}"_s << true << true << u"x2024"_s
                                     << u"xY2024"_s;
        // $10 means group 10 when the expression has that many groups, giving "j", and $1 then
        // adds "a". Reading one digit only would give "a0a".
        QTest::newRow("two-digit group")
            << u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"_s << u"$10$1"_s << true << true << u"abcdefghij"_s << u"ja"_s;
        // With a single group, $10 falls back to $1 followed by a plain 0. Together with the row
        // above this fixes the order: two digits are tried first, then one.
        QTest::newRow("one digit where ten groups are missing") << u"(a)"_s << u"$10"_s << true << true << u"a"_s
                                                                << u"a0"_s;
        // A reference to a group the expression does not have is copied as typed, so a slip in the
        // replacement shows up in the new name.
        QTest::newRow("missing group stays as written") << u"a"_s << u"$3${n}"_s << true << true << u"a"_s
                                                        << u"$3${n}"_s;
        // This group exists but matched nothing, so it gives an empty text, unlike a missing
        // group, which stays as written.
        QTest::newRow("group that took no part is empty") << u"a(x)?"_s << u"[$1]"_s << true << true << u"ab"_s
                                                          << u"[]b"_s;
        QTest::newRow("dollar sign") << u"e"_s << u"$$"_s << true << true << u"euro"_s << u"$uro"_s;
        // Matching goes on through the stem as it was, not through the shortened result, so the
        // second IMG_ does not become a new start and is kept.
        QTest::newRow("anchored") << u"^IMG_"_s << QString() << true << true << u"IMG_IMG_1"_s << u"IMG_1"_s;
        QTest::newRow("at the end") << u"_\\d+$"_s << QString() << true << true << u"a_1_2"_s << u"a_1"_s;
        QTest::newRow("case ignored") << u"img"_s << u"x"_s << true << false << u"IMG_img"_s << u"x_x"_s;
        // \w has to cover Greek and Chinese letters too, which needs Unicode properties turned on
        // when the expression is compiled.
        QTest::newRow("letters of any script") << u"\\w+"_s << u"<$0>"_s << true << true << u"Ζεύς 東京"_s
                                               << u"<Ζεύς> <東京>"_s;
        // x* matches the empty text at 0, 1 and 2, so a dash goes in before each letter and at the
        // end.
        QTest::newRow("empty match at every place") << u"x*"_s << u"-"_s << true << true << u"ab"_s << u"-a-b-"_s;
        // The empty match at 0 gives a dash, "a" is copied, the "x" at 1 becomes a dash, and the
        // empty match at the end gives the last one.
        QTest::newRow("empty match beside a match") << u"x*"_s << u"-"_s << true << true << u"ax"_s << u"-a--"_s;
        // The two units of the emoji are one character, so the only places for an empty match are
        // before and after it.
        QTest::newRow("empty match between surrogates") << u""_s << u"."_s << true << true << u"😀"_s << u".😀."_s;
        QTest::newRow("no match") << u"z"_s << u"y"_s << true << true << u"abc"_s << u"abc"_s;
        // Settings of this kind are accepted only at the very start of an expression, so anything
        // compile_expression() adds must not push them away from there. $1 still has to be the
        // first group the user typed.
        QTest::newRow("settings at the start") << u"(*UCP)(*NO_START_OPT)(\\d+)"_s << u"<$1>"_s << true << true << u"a12"_s
                                               << u"a<12>"_s;
        // (*FAIL) looks like a setting but belongs to the first branch, which it makes fail. The
        // second branch still has to find the "x".
        QTest::newRow("a verb at the start") << u"(*FAIL)|x"_s << u"y"_s << true << true << u"axb"_s << u"ayb"_s;
        // A name may hold half a character (Windows allows it): it stays, and is matched as one.
        const QString half = QString(QChar(0xD83D));
        QTest::newRow("half a character beside a match") << u"(\\d+)"_s << u"<$1>"_s << true << true << u"a1"_s + half + u"2"_s
                                                         << u"a<1>"_s + half + u"<2>"_s;
        // The dot takes the lone surrogate as one character, and $1$1 then writes it twice.
        QTest::newRow("half a character in a group") << u"a(.)b"_s << u"$1$1"_s << true << true << u"xa"_s + half + u"b"_s
                                                     << u"x"_s + half + half;
        QTest::newRow("a lone low half") << u"\\d"_s << QString() << true << true << QString(QChar(0xDE00)) + u"1"_s
                                          << QString(QChar(0xDE00));
    }

    // Goes through new_name() instead of new_stem(), so the rows also show that a replacement
    // leaves the extension alone and reports no problem.
    void replace()
    {
        QFETCH(QString, find);
        QFETCH(QString, with);
        QFETCH(bool, expression);
        QFETCH(bool, match_case);
        QFETCH(QString, stem);
        QFETCH(QString, expected);
        rename_rules::Rule rule{rename_mode::REPLACE, find};
        rule.replace_with = with;
        rule.match_case = match_case;
        // The compiled expression is what makes the rule a regular expression. Literal rows leave
        // the pointer unset, and the text in the rule's value is then searched for as it stands.
        if (expression)
            rule.expression = std::make_shared<QRegularExpression>(rename_rules::compile_expression(find, match_case));
        const rename_rules::NewName made = rename_rules::new_name(rule, stem, u".jpg"_s, 0);
        QCOMPARE(made.stem, expected);
        QCOMPARE(made.extension, u".jpg"_s);
        QVERIFY(!made.problem);
    }

    void change_case_data()
    {
        QTest::addColumn<QString>("letter_case");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        using namespace rename_mode;
        QTest::newRow("lower") << LOWER_CASE << u"IMG_1234 Ünï"_s << u"img_1234 ünï"_s;
        // One ß becomes two letters, so the result can be longer than the text and cannot be
        // written over it unit by unit.
        QTest::newRow("upper") << UPPER_CASE << u"straße émile"_s << u"STRASSE ÉMILE"_s;
        // The final sigma has the same capital as the ordinary one, and the accent stays on its
        // letter.
        QTest::newRow("upper Greek") << UPPER_CASE << u"ζεύς"_s << u"ΖΕΎΣ"_s;
        // Qt's mapping, the same in every locale: dotted capital I lowers to i and a combining dot.
        QTest::newRow("lower Turkish dotted I") << LOWER_CASE << u"İSTANBUL"_s << u"i̇stanbul"_s;
        QTest::newRow("upper Turkish dotless i") << UPPER_CASE << u"ısparta"_s << u"ISPARTA"_s;
        // An apostrophe between letters does not start a word, so the "t" stays small. The rest of
        // each word is lowered, which turns STOP into Stop.
        QTest::newRow("title, apostrophe inside a word") << TITLE_CASE << u"don't STOP"_s << u"Don't Stop"_s;
        QTest::newRow("title, separators") << TITLE_CASE << u"a_b-c.d  e"_s << u"A_B-C.D  E"_s;
        // Here the apostrophe comes before the word, not inside it, so the letter after it is the
        // first and gets its capital.
        QTest::newRow("title, word after a bracket") << TITLE_CASE << u"(hello) 'world'"_s << u"(Hello) 'World'"_s;
        // The digit already counts as the start of the word, so the "N" behind it is lowered, not
        // capitalised.
        QTest::newRow("title, digits start a word") << TITLE_CASE << u"2ND PLACE"_s << u"2nd Place"_s;
        QTest::newRow("title, other scripts") << TITLE_CASE << u"ΑΘΗΝΑ москва 東京"_s << u"Αθηνα Москва 東京"_s;
        // These letters take two UTF-16 units each. The mapping has to work on code points, or it
        // would see only surrogates, which have no case.
        QTest::newRow("title, a letter beyond the BMP") << TITLE_CASE << u"𐐨𐐨 x"_s << u"𐐀𐐨 X"_s;
        QTest::newRow("sentence") << SENTENCE_CASE << u"THE BIG day"_s << u"The big day"_s;
        // Leading marks are passed over until the first letter, which gets the only capital.
        QTest::newRow("sentence after leading marks") << SENTENCE_CASE << u"__my PHOTO"_s << u"__My photo"_s;
        QTest::newRow("empty") << TITLE_CASE << QString() << QString();
    }

    // Tests the function directly first, then the rule around it, where the extension changes only
    // if extension_too is set.
    void change_case()
    {
        QFETCH(QString, letter_case);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(rename_rules::change_case(text, letter_case), expected);
        rename_rules::Rule rule{rename_mode::CHANGE_CASE, letter_case};
        QCOMPARE(rename_rules::new_name(rule, text, u".JPG"_s, 0).extension, u".JPG"_s);
        rule.extension_too = true;
        const QString extension = rename_rules::new_name(rule, text, u".JPG"_s, 0).extension;
        // Sentence case lowers the extension completely, as lower case does: its first letter is
        // not taken for the start of a sentence. Title case does capitalise it.
        QCOMPARE(extension, letter_case == rename_mode::UPPER_CASE ? u".JPG"_s
                            : letter_case == rename_mode::TITLE_CASE ? u".Jpg"_s
                                                                     : u".jpg"_s);
    }

    void expression_errors_say_where()
    {
        const QRegularExpression expression = rename_rules::compile_expression(u"ab(c"_s, true);
        QVERIFY(!expression.isValid());
        // The parenthesis is missed where the text ends, after its 4 characters.
        QCOMPARE(rename_rules::expression_error(expression), u"missing closing parenthesis at 4"_s);
        // Where the expression as typed has it, after settings at its start and after a verb.
        QCOMPARE(rename_rules::expression_error(rename_rules::compile_expression(u"(*UCP)ab(c"_s, true)),
                 u"missing closing parenthesis at 10"_s);
        // The 7 characters of (*FAIL) and the 4 after them make 11. Whatever is put in front of
        // the expression internally must not show in this number.
        QCOMPARE(rename_rules::expression_error(rename_rules::compile_expression(u"(*FAIL)ab(c"_s, true)),
                 u"missing closing parenthesis at 11"_s);
        // What follows (*ASCII) must make no difference: the text returned is the same with the
        // "a" and without it.
        QCOMPARE(rename_rules::expression_error(rename_rules::compile_expression(u"(*ASCII)a"_s, true)),
                 rename_rules::expression_error(rename_rules::compile_expression(u"(*ASCII)"_s, true)));
        // Backtracking without end gives up on the name, in a moment.
        rename_rules::Rule rule{rename_mode::REPLACE, u"(a+)+$"_s};
        // Nested repetition can split the row of letters in a number of ways that doubles with
        // each one, and the "!" at the end makes them all fail. With 200 letters the search would
        // not end by itself.
        rule.expression = std::make_shared<QRegularExpression>(rename_rules::compile_expression(rule.value, true));
        QElapsedTimer elapsed;
        elapsed.start();
        const rename_rules::NewName made = rename_rules::new_name(rule, QString(200, u'a') + u'!', QString(), 0);
        // Giving up is reported as a problem, so it cannot be mistaken for an expression that
        // simply did not match and left the name as it was.
        QCOMPARE(made.problem, std::optional<QString>(rename_rules::EXPRESSION_TOO_SLOW));
        QVERIFY(elapsed.elapsed() < 2000);
        // A limit of its own does not lift the bound: the first branch would find nothing after
        // a million steps, the second then the name.
        rule.expression = std::make_shared<QRegularExpression>(
            rename_rules::compile_expression(u"(*LIMIT_MATCH=10000000)(a+)+$|a{20}!"_s, true));
        // Twenty letters mean about 2 to the 20th, roughly a million, steps: fewer than the ten
        // million the expression asks for, but more than the bound allows. The bound has to win.
        QCOMPARE(rename_rules::new_name(rule, QString(20, u'a') + u'!', QString(), 0).problem,
                 std::optional<QString>(rename_rules::EXPRESSION_TOO_SLOW));
    }

    void numbering_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        // Each run of @ is padded to its own width, so the same 7 is written as 07 for two and as
        // 7 for one.
        QTest::newRow("every run gets the number") << u"@@-x-@"_s << qint64(7) << qint64(0) << u"07-x-7"_s;
        // The width is a minimum: a longer number is written in full and never cut.
        QTest::newRow("longer than the run") << u"@@"_s << qint64(1234) << qint64(0) << u"1234"_s;
        // The minus takes one of the three places, which leaves two for the digits.
        QTest::newRow("minus counts toward width") << u"@@@"_s << qint64(-5) << qint64(0) << u"-05"_s;
        QTest::newRow("minus fills the run") << u"@@"_s << qint64(-5) << qint64(0) << u"-5"_s;
        // The number is start plus count, 1 + 41 = 42, filled up to five places.
        QTest::newRow("count added") << u"IMG-@@@@@"_s << qint64(1) << qint64(41) << u"IMG-00042"_s;
        QTest::newRow("negative crossing zero") << u"@@"_s << qint64(-1) << qint64(2) << u"01"_s;
        QTest::newRow("zero") << u"@@@"_s << qint64(0) << qint64(0) << u"000"_s;
        // The sum is one more than a qint64 can hold, so it cannot be formed in that type, where
        // it would overflow.
        QTest::newRow("past the 64-bit limit") << u"@"_s << max << qint64(1) << u"9223372036854775808"_s;
        // The number without its sign does not fit in a qint64, so the sign cannot be split off by
        // plain negation.
        QTest::newRow("smallest start") << u"@"_s << min << qint64(0) << u"-9223372036854775808"_s;
        QTest::newRow("lone @ between text") << u"a@b"_s << qint64(3) << qint64(0) << u"a3b"_s;
    }

    // The stem "old" must not turn up in the result, as none of these patterns has a {name} field.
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
        // Without a format of its own the date is written as yyyy-MM-dd.
        QTest::newRow("taken, default format") << u"{taken}_@@@"_s << u"x"_s << u"2024-05-03_007"_s;
        QTest::newRow("taken, own format") << u"{taken:yyyyMMdd-HHmmss}"_s << u"x"_s << u"20240503-143009"_s;
        QTest::newRow("month name in English") << u"{taken:d MMM yyyy}"_s << u"x"_s << u"3 May 2024"_s;
        QTest::newRow("empty format is the default") << u"{taken:}"_s << u"x"_s << u"2024-05-03"_s;
        // Each field has its own format, so one date can be used twice in different ways. The
        // underscore in the second format is copied as it is.
        QTest::newRow("modified") << u"{modified}{modified:_HH}"_s << u"x"_s << u"2021-03-04_12"_s;
        // The field separates two runs of @, each with its own width: 07, then the name, then 7.
        QTest::newRow("numbers on both sides") << u"@@{name}@"_s << u"a"_s << u"07a7"_s;
        // Numbers go only into the text of the pattern. Filling in the fields first and numbering
        // afterwards would turn this name into "me7home-7".
        QTest::newRow("an @ in the name stays") << u"{name}-@"_s << u"me@home"_s << u"me@home-7"_s;
        QTest::newRow("an @ in a date format stays") << u"{taken:yyyy@}"_s << u"x"_s << u"2024@"_s;
        // A doubled brace stands for one brace as text, and the @ between them is still a number.
        QTest::newRow("doubled braces") << u"{{@}}"_s << u"x"_s << u"{7}"_s;
        QTest::newRow("a field's name in doubled braces") << u"{{name}}"_s << u"x"_s << u"{name}"_s;
        QTest::newRow("unknown text in braces stays, numbered") << u"{foo@}"_s << u"x"_s << u"{foo7}"_s;
        // {name} takes no format, so with one it is no known field and stays as typed.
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
        // With a count of 0 below, 7 is the number written wherever a row has an @ in its pattern.
        rule.start = 7;
        // The folder comes first, then the time taken, then the time of the last change. UTC keeps
        // the expected hours the same in every time zone.
        const pattern_fields::FileFields fields{u"Lisbon"_s, QDateTime(QDate(2024, 5, 3), QTime(14, 30, 9), Qt::UTC),
                                                QDateTime(QDate(2021, 3, 4), QTime(12, 0), Qt::UTC)};
        // The rule has no parsed pattern yet, so new_stem() has to work from the text in the
        // rule's value.
        QCOMPARE(rename_rules::new_stem(rule, stem, 0, fields), expected);
        // read_rule() reads the fields once for the whole run; the name is the same.
        rule.pattern = pattern_fields::Pattern::parse(pattern);
        QCOMPARE(rename_rules::new_stem(rule, stem, 0, fields), expected);
    }
};

// No GUI application is needed to test strings. The class with Q_OBJECT is declared in a source
// file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestRenameRules)
#include "test_rename_rules.moc"
