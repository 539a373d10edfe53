#pragma once

#include "renaming/pattern_fields.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

// The pure part of renaming: how a typed number is read and how each rename mode turns a stem
// into a new stem. Lengths and positions count Unicode code points, so a name with an emoji or an
// accented letter is cut where a person counts, never between the halves of a surrogate pair.
namespace rename_rules {

// Reading of X and of the start number: white space around it is ignored; what remains must be
// an optional "+" or "-" and decimal digits, with single underscores allowed between two digits.
struct IntegerReading
{
    enum class Status { Ok, NotAnInteger, OutOfRange };

    Status status = Status::NotAnInteger;
    // For OutOfRange the nearest 64-bit value, which is all a cut of a stem can need.
    qint64 value = 0;

    bool is_integer() const { return status != Status::NotAnInteger; }
};
IntegerReading read_integer(QStringView text);

// Number of code points; a lone surrogate counts as one.
qsizetype code_point_count(QStringView text);

// How many leading code points X keeps of a stem of n code points: min(X, n) for X >= 0 and
// max(n + X, 0) for X < 0.
qint64 characters_kept(qint64 x, qsizetype n);

QString after_x_characters(const QString &stem, qint64 x);
QString before_x_characters(const QString &stem, qint64 x);
QString after_expression(const QString &stem, const QString &expression);
QString before_expression(const QString &stem, const QString &expression);
QString remove_expression(const QString &stem, const QString &expression);

// The decimal text of start + count. Never overflows: count is a number of files, and a
// non-negative start is added in unsigned arithmetic.
QString number_text(qint64 start, qint64 count);

// One run of "@" of the given length replaced by the number: padded on the left with zeros to
// the run's length, a minus sign staying in front and counting toward it; never cut.
QString replace_match(qsizetype run_length, const QString &number);

// The pattern with every maximal run of "@" replaced by replace_match.
QString ordered_name(const QString &pattern, const QString &number);

// The pattern with every maximal run of "@" replaced by a NUL, which no file name holds: what
// the names of "Count each name apart" are told apart by.
QString without_numbers(const QString &pattern);

// "Replace" without a regular expression: every occurrence of find, left to right, without
// overlap, replaced by with (taken literally).
QString replace_text(const QString &stem, const QString &find, const QString &with, Qt::CaseSensitivity cs);

// "Replace" with a regular expression: find compiled as a Perl-compatible expression whose
// matching is bounded, so that an expression that backtracks without end on a name gives up
// within a fraction of a millisecond. \w, \d and the like take letters and digits of any script.
QRegularExpression compile_expression(const QString &find, bool match_case);
// Why a compiled expression is not valid, with where in the text it was typed: "missing closing
// parenthesis at 7".
QString expression_error(const QRegularExpression &expression);
// Every match in the stem, left to right, replaced by with, where $0 to $99 are the groups,
// ${name} a named group and $$ a dollar sign; a group that did not take part gives nothing, and
// a reference to a group the expression lacks stays as it is written. Nothing when the matching
// gave up on this stem.
std::optional<QString> replace_expression(const QString &stem, const QRegularExpression &expression, const QString &with);

// "Change case": the text in one of the rename_mode letter cases (locale-independent). Title Case
// starts every word with a capital and lowers the rest, words being separated by white space,
// "_", "-" and "."; a word starts at its first letter or digit, so "(hello" gives "(Hello" and
// "2nd" stays "2nd", and a letter after an apostrophe inside a word does not start one ("Don't").
// Sentence case capitalises the first letter or digit of the text and lowers the rest. An unknown
// case leaves the text as it is.
QString change_case(const QString &text, const QString &letter_case);

// A rename mode with its value read once for the whole run.
struct Rule
{
    QString mode;   // one of the rename_mode captions
    QString value;  // the expression, the pattern or the letter case, as given
    qint64 x = 0;   // for the two "X characters" modes
    qint64 start = 1;  // for "Ordered renaming"
    // The pattern's fields, read once by read_rule(); nothing for a pattern without any.
    std::shared_ptr<const pattern_fields::Pattern> pattern = nullptr;
    // "Ordered renaming": the number counts apart for each name the pattern gives without it.
    bool count_each_name_apart = false;
    // "Replace": the replacement, whether case counts, and the expression where the find text is
    // one (compiled by read_rule()).
    QString replace_with = QString();
    bool match_case = true;
    std::shared_ptr<const QRegularExpression> expression = nullptr;
    // "Change case": the extension changes case too.
    bool extension_too = false;
};

// A copy of rule to use on another thread beside it: its expression compiled apart, as a
// QRegularExpression is not for two threads at once.
Rule for_another_thread(const Rule &rule);

// The new stem of a file whose stem is given, when count files have been renamed before it in
// this run (before it under its name, with count_each_name_apart); fields are what the file gives
// the pattern's fields. An unknown mode, and an expression that gives up on the stem, leave the
// stem as it is.
QString new_stem(const Rule &rule, const QString &stem, qint64 count, const pattern_fields::FileFields &fields = {});

// What a rule makes of one file's name.
struct NewName
{
    QString stem;
    QString extension;  // with its dot; another only where "Change case" takes the extension too
    // Why no name can be made for this file (the rule's own words, after "cannot rename <file>: ").
    std::optional<QString> problem;
};
inline const QString EXPRESSION_TOO_SLOW = QStringLiteral("the expression takes too long on this name");
NewName new_name(const Rule &rule, const QString &stem, const QString &extension, qint64 count,
                 const pattern_fields::FileFields &fields = {});

// How many files were renamed before each file, as the numbers of "Ordered renaming" count them:
// all together, or apart for each name with count_each_name_apart. A walk asks key() for a file,
// count() for its number and calls renamed() once the file is renamed.
class Numbering
{
public:
    explicit Numbering(const Rule &rule);
    QString key(const QString &stem, const pattern_fields::FileFields &fields) const;
    qint64 count(const QString &key) const { return m_apart ? m_counts.value(key) : m_all; }
    void renamed(const QString &key);

private:
    const Rule &m_rule;
    bool m_apart;
    qint64 m_all = 0;
    QHash<QString, qint64> m_counts;
};

} // namespace rename_rules
