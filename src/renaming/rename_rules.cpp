#include "renaming/rename_rules.h"

#include "renaming/rename_mode.h"

#include <QRegularExpressionMatch>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace rename_rules {

namespace {

struct CodePoint
{
    char32_t value;
    qsizetype units;  // 2 for a surrogate pair, else 1
};

CodePoint code_point_at(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

// UTF-16 index where the code point number k starts (the size when k reaches the end).
qsizetype index_of_code_point(QStringView text, qint64 k)
{
    qsizetype i = 0;
    for (; i < text.size() && k > 0; --k)
        i += code_point_at(text, i).units;
    return i;
}

} // namespace

IntegerReading read_integer(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const CodePoint cp = code_point_at(text, begin);
        if (!QChar::isSpace(cp.value))
            break;
        begin += cp.units;
    }
    // White space is in the Basic Multilingual Plane, so trimming the end unit by unit is exact.
    while (end > begin && QChar::isSpace(char32_t(text.at(end - 1).unicode())))
        --end;

    IntegerReading reading;
    qsizetype i = begin;
    bool negative = false;
    if (i < end && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }

    // Accumulated as a negative number, whose range includes the most negative 64-bit value.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 accumulated = 0;
    bool overflow = false;
    bool digit_before = false;  // an underscore is only allowed right after a digit
    bool underscore_pending = false;
    while (i < end) {
        const CodePoint cp = code_point_at(text, i);
        i += cp.units;
        if (cp.value == U'_') {
            if (!digit_before || underscore_pending)
                return reading;
            underscore_pending = true;
            continue;
        }
        if (!QChar::isDigit(cp.value))
            return reading;
        const int digit = QChar::digitValue(cp.value);
        if (accumulated < (lowest + digit) / 10)
            overflow = true;
        else
            accumulated = accumulated * 10 - digit;
        digit_before = true;
        underscore_pending = false;
    }
    if (!digit_before || underscore_pending)
        return reading;

    if (overflow) {
        reading.status = IntegerReading::Status::OutOfRange;
        reading.value = negative ? lowest : std::numeric_limits<qint64>::max();
    } else if (!negative && accumulated == lowest) {
        reading.status = IntegerReading::Status::OutOfRange;
        reading.value = std::numeric_limits<qint64>::max();
    } else {
        reading.status = IntegerReading::Status::Ok;
        reading.value = negative ? accumulated : -accumulated;
    }
    return reading;
}

qsizetype code_point_count(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += code_point_at(text, i).units)
        ++count;
    return count;
}

qint64 characters_kept(qint64 x, qsizetype n)
{
    if (x >= 0)
        return std::min<qint64>(x, n);
    // n is far from the 64-bit limits, so n + x cannot overflow.
    return std::max<qint64>(n + x, 0);
}

QString after_x_characters(const QString &stem, qint64 x)
{
    const qint64 k = characters_kept(x, code_point_count(stem));
    return stem.left(index_of_code_point(stem, k));
}

QString before_x_characters(const QString &stem, qint64 x)
{
    const qint64 k = characters_kept(x, code_point_count(stem));
    return stem.mid(index_of_code_point(stem, k));
}

QString after_expression(const QString &stem, const QString &expression)
{
    const qsizetype at = stem.indexOf(expression);
    if (expression.isEmpty() || at < 0)
        return stem;
    return stem.left(at + expression.size());
}

QString before_expression(const QString &stem, const QString &expression)
{
    const qsizetype at = stem.indexOf(expression);
    if (expression.isEmpty() || at < 0)
        return stem;
    return stem.mid(at);
}

QString remove_expression(const QString &stem, const QString &expression)
{
    if (expression.isEmpty())
        return stem;
    QString result;
    result.reserve(stem.size());
    qsizetype from = 0;
    for (qsizetype at = stem.indexOf(expression); at >= 0; at = stem.indexOf(expression, from)) {
        result.append(QStringView(stem).sliced(from, at - from));
        from = at + expression.size();
    }
    result.append(QStringView(stem).sliced(from));
    return result;
}

QString number_text(qint64 start, qint64 count)
{
    if (start >= 0)
        return QString::number(quint64(start) + quint64(count));
    return QString::number(start + count);
}

namespace {

// Appends replace_match's text to out, so that a whole name is built in one string.
void append_match(QString &out, qsizetype run_length, const QString &number)
{
    if (number.size() >= run_length) {
        out += number;
        return;
    }
    const bool negative = number.startsWith(u'-');
    if (negative)
        out += u'-';
    out.resize(out.size() + run_length - number.size(), u'0');
    out += QStringView(number).sliced(negative ? 1 : 0);
}

} // namespace

QString replace_match(qsizetype run_length, const QString &number)
{
    QString padded;
    append_match(padded, run_length, number);
    return padded;
}

QString ordered_name(const QString &pattern, const QString &number)
{
    if (!pattern.contains(u'@'))
        return pattern;  // one name for all, the same string every time
    QString result;
    result.reserve(pattern.size() + number.size());
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern.at(i) != u'@') {
            qsizetype text_end = pattern.indexOf(u'@', i);
            if (text_end < 0)
                text_end = pattern.size();
            result += QStringView(pattern).sliced(i, text_end - i);
            i = text_end;
            continue;
        }
        qsizetype run_end = i;
        while (run_end < pattern.size() && pattern.at(run_end) == u'@')
            ++run_end;
        append_match(result, run_end - i, number);
        i = run_end;
    }
    return result;
}

QString without_numbers(const QString &pattern)
{
    QString result;
    result.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != u'@') {
            result += pattern.at(i);
            continue;
        }
        result += QChar(0);
        while (i + 1 < pattern.size() && pattern.at(i + 1) == u'@')
            ++i;
    }
    return result;
}

QString replace_text(const QString &stem, const QString &find, const QString &with, Qt::CaseSensitivity cs)
{
    if (find.isEmpty())
        return stem;
    QString result;
    qsizetype from = 0;
    for (qsizetype at = stem.indexOf(find, 0, cs); at >= 0; at = stem.indexOf(find, from, cs)) {
        result += QStringView(stem).sliced(from, at - from);
        result += with;
        from = at + find.size();
    }
    if (from == 0)
        return stem;
    result += QStringView(stem).sliced(from);
    return result;
}

namespace {

// PCRE2 gives up on a match after this many steps of its matcher. No expression a person
// writes needs as many on a name of at most 255 characters; one that backtracks without end
// reaches them in a few tenths of a millisecond instead of freezing the window.
constexpr int MATCH_STEP_LIMIT = 100000;
const QString LIMIT_PREFIX = u"(*LIMIT_MATCH=%1)"_s.arg(MATCH_STEP_LIMIT);

bool is_ascii_name_character(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// How much of an expression the settings at its start take ("(*UCP)", "(*LIMIT_MATCH=9)"): PCRE2
// reads them there only, and of two limits of one kind the later one holds, so the step limit
// goes after them, where the expression cannot raise it. The verbs that steer backtracking
// ("(*FAIL)", "(*MARK:x)") are no settings: the limit may not follow them.
qsizetype leading_settings(const QString &pattern)
{
    static const QStringList verbs{u"ACCEPT"_s, u"F"_s, u"FAIL"_s, u"COMMIT"_s, u"PRUNE"_s, u"SKIP"_s, u"THEN"_s};
    qsizetype at = 0;
    while (QStringView(pattern).sliced(at).startsWith(u"(*")) {
        qsizetype end = at + 2;
        while (end < pattern.size() && is_ascii_name_character(pattern.at(end)))
            ++end;
        if (end == at + 2 || verbs.contains(pattern.mid(at + 2, end - at - 2)))
            break;
        if (end < pattern.size() && pattern.at(end) == u'=') {
            ++end;
            while (end < pattern.size() && pattern.at(end) >= u'0' && pattern.at(end) <= u'9')
                ++end;
        }
        if (end == pattern.size() || pattern.at(end) != u')')
            break;
        at = end + 1;
    }
    return at;
}

// The text of a group of a match in stem; nothing for a group that took no part.
template <typename Group>
QStringView group_text(const QString &stem, const QRegularExpressionMatch &match, const Group &group)
{
    const qsizetype start = match.capturedStart(group);
    return start < 0 ? QStringView() : QStringView(stem).sliced(start, match.capturedLength(group));
}

// Appends the replacement for one match in stem: $0 to $99, ${name}, $$.
void append_replacement(QString &out, const QString &stem, const QRegularExpression &expression,
                        const QRegularExpressionMatch &match, const QString &with)
{
    const qsizetype n = with.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = with.at(i);
        if (c != u'$' || i + 1 == n) {
            out += c;
            continue;
        }
        const QChar next = with.at(i + 1);
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next.isDigit() && next.unicode() < 128) {
            // Two digits where the expression has that group, else one: "$10" is group 10 of an
            // expression with ten groups and group 1 followed by "0" in one with fewer.
            int group = next.unicode() - '0';
            qsizetype used = 2;
            if (i + 2 < n && with.at(i + 2).unicode() >= '0' && with.at(i + 2).unicode() <= '9') {
                const int two = group * 10 + (with.at(i + 2).unicode() - '0');
                if (two <= expression.captureCount()) {
                    group = two;
                    used = 3;
                }
            }
            if (group > expression.captureCount()) {
                out += QStringView(with).sliced(i, used);
            } else {
                out += group_text(stem, match, group);
            }
            i += used - 1;
        } else if (next == u'{') {
            const qsizetype close = with.indexOf(u'}', i + 2);
            const QString name = close < 0 ? QString() : with.mid(i + 2, close - i - 2);
            if (name.isEmpty() || !expression.namedCaptureGroups().contains(name)) {
                out += c;  // not a group: the text stays as written
                continue;
            }
            out += group_text(stem, match, name);
            i = close;
        } else {
            out += c;
        }
    }
}

} // namespace

QRegularExpression compile_expression(const QString &find, bool match_case)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!match_case)
        options |= QRegularExpression::CaseInsensitiveOption;
    const qsizetype settings = leading_settings(find);
    return QRegularExpression(find.left(settings) + LIMIT_PREFIX + find.mid(settings), options);
}

QString expression_error(const QRegularExpression &expression)
{
    // Where the error is in the expression as typed: the limit stands after its settings.
    const qsizetype limit_end = leading_settings(expression.pattern());
    const qsizetype limit_start = limit_end - LIMIT_PREFIX.size();
    qsizetype offset = expression.patternErrorOffset();
    if (offset >= limit_end)
        offset -= LIMIT_PREFIX.size();
    else if (offset > limit_start)
        offset = limit_start;
    offset = std::max<qsizetype>(offset, 0);
    return u"%1 at %2"_s.arg(expression.errorString()).arg(offset);
}

namespace {

// The text with U+FFFD for each half of a character that stands alone, one unit for one.
QString with_whole_characters(const QString &text)
{
    QString whole = text;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (whole.at(i).isHighSurrogate() && i + 1 < whole.size() && whole.at(i + 1).isLowSurrogate())
            ++i;
        else if (whole.at(i).isSurrogate())
            whole[i] = QChar::ReplacementCharacter;
    }
    return whole;
}

} // namespace

std::optional<QString> replace_expression(const QString &stem, const QRegularExpression &expression, const QString &with)
{
    // The matcher refuses text that holds half a character, which a name may (Windows allows
    // it): it looks at a copy where such a half is U+FFFD, as the name is shown, at the same
    // place, and what it finds is taken from the name itself.
    const QString subject = stem.isValidUtf16() ? stem : with_whole_characters(stem);
    QString result;
    qsizetype copied = 0;  // stem before this is in result
    qsizetype offset = 0;  // where the next match is looked for
    while (offset <= stem.size()) {
        const QRegularExpressionMatch match = expression.match(subject, offset);
        if (!match.isValid())
            return std::nullopt;  // the matcher gave up
        if (!match.hasMatch())
            break;
        result += QStringView(stem).sliced(copied, match.capturedStart() - copied);
        append_replacement(result, stem, expression, match, with);
        copied = match.capturedEnd();
        offset = copied;
        // After a match of nothing the search goes on one character further, never inside one.
        if (match.capturedLength() == 0) {
            if (offset == stem.size())
                break;
            offset += stem.at(offset).isHighSurrogate() && offset + 1 < stem.size()
                    && stem.at(offset + 1).isLowSurrogate() ? 2 : 1;
        }
    }
    if (copied == 0 && result.isEmpty())
        return stem;
    result += QStringView(stem).sliced(copied);
    return result;
}

namespace {

bool separates_words(char32_t c)
{
    return QChar::isSpace(c) || c == U'_' || c == U'-' || c == U'.';
}

QString title_of(char32_t c)
{
    const char32_t title = QChar::toTitleCase(c);
    return QString::fromUcs4(&title, 1);
}

QString title_case(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool word_start = true;  // the next letter or digit starts a word
    qsizetype i = 0;
    while (i < text.size()) {
        const CodePoint cp = code_point_at(text, i);
        if (separates_words(cp.value)) {
            result += QStringView(text).sliced(i, cp.units);
            word_start = true;
            i += cp.units;
            continue;
        }
        if (word_start && QChar::isLetterOrNumber(cp.value)) {
            result += title_of(cp.value);
            word_start = false;
            i += cp.units;
            continue;
        }
        // Lowered in one piece up to the next separator, or the letter that starts the word.
        qsizetype end = i;
        while (end < text.size()) {
            const CodePoint next = code_point_at(text, end);
            if (separates_words(next.value) || (word_start && QChar::isLetterOrNumber(next.value)))
                break;
            end += next.units;
        }
        result += QStringView(text).sliced(i, end - i).toString().toLower();
        i = end;
    }
    return result;
}

QString sentence_case(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = code_point_at(text, i);
        if (QChar::isLetterOrNumber(cp.value)) {
            return text.left(i).toLower() + title_of(cp.value) + text.mid(i + cp.units).toLower();
        }
        i += cp.units;
    }
    return text.toLower();
}

} // namespace

QString change_case(const QString &text, const QString &letter_case)
{
    if (letter_case == rename_mode::LOWER_CASE)
        return text.toLower();
    if (letter_case == rename_mode::UPPER_CASE)
        return text.toUpper();
    if (letter_case == rename_mode::TITLE_CASE)
        return title_case(text);
    if (letter_case == rename_mode::SENTENCE_CASE)
        return sentence_case(text);
    return text;
}

QString new_stem(const Rule &rule, const QString &stem, qint64 count, const pattern_fields::FileFields &fields)
{
    if (rule.mode == rename_mode::AFTER_X_CHARACTERS)
        return after_x_characters(stem, rule.x);
    if (rule.mode == rename_mode::BEFORE_X_CHARACTERS)
        return before_x_characters(stem, rule.x);
    if (rule.mode == rename_mode::AFTER_EXPRESSION)
        return after_expression(stem, rule.value);
    if (rule.mode == rename_mode::BEFORE_EXPRESSION)
        return before_expression(stem, rule.value);
    if (rule.mode == rename_mode::REMOVE_EXPRESSION)
        return remove_expression(stem, rule.value);
    if (rule.mode == rename_mode::ORDERED_RENAMING) {
        // A rule made without read_rule() reads its fields here.
        const std::shared_ptr<const pattern_fields::Pattern> pattern =
            rule.pattern ? rule.pattern : pattern_fields::Pattern::parse(rule.value);
        if (pattern)
            return pattern->build(stem, number_text(rule.start, count), fields);
        return ordered_name(rule.value, number_text(rule.start, count));
    }
    if (rule.mode == rename_mode::REPLACE) {
        if (!rule.expression)
            return replace_text(stem, rule.value, rule.replace_with, rule.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive);
        return replace_expression(stem, *rule.expression, rule.replace_with).value_or(stem);
    }
    if (rule.mode == rename_mode::CHANGE_CASE)
        return change_case(stem, rule.value);
    return stem;
}

Rule for_another_thread(const Rule &rule)
{
    Rule copy = rule;
    if (rule.expression) {
        auto expression = std::make_shared<QRegularExpression>(rule.expression->pattern(),
                                                               rule.expression->patternOptions());
        expression->optimize();
        copy.expression = std::move(expression);
    }
    return copy;
}

NewName new_name(const Rule &rule, const QString &stem, const QString &extension, qint64 count,
                 const pattern_fields::FileFields &fields)
{
    NewName made{QString(), extension, std::nullopt};
    if (rule.mode == rename_mode::REPLACE && rule.expression) {
        std::optional<QString> replaced = replace_expression(stem, *rule.expression, rule.replace_with);
        if (!replaced) {
            made.stem = stem;
            made.problem = EXPRESSION_TOO_SLOW;
            return made;
        }
        made.stem = std::move(*replaced);
        return made;
    }
    made.stem = new_stem(rule, stem, count, fields);
    if (rule.mode == rename_mode::CHANGE_CASE && rule.extension_too && !extension.isEmpty()) {
        // Sentence case puts its capital at the start of the name, not at the extension's.
        made.extension = change_case(extension, rule.value == rename_mode::SENTENCE_CASE ? rename_mode::LOWER_CASE
                                                                                         : rule.value);
    }
    return made;
}

Numbering::Numbering(const Rule &rule)
    : m_rule(rule)
    , m_apart(rule.count_each_name_apart && rule.mode == rename_mode::ORDERED_RENAMING)
{
}

QString Numbering::key(const QString &stem, const pattern_fields::FileFields &fields) const
{
    if (!m_apart)
        return QString();
    return m_rule.pattern ? m_rule.pattern->build_without_numbers(stem, fields) : without_numbers(m_rule.value);
}

void Numbering::renamed(const QString &key)
{
    if (m_apart)
        ++m_counts[key];
    else
        ++m_all;
}

} // namespace rename_rules
