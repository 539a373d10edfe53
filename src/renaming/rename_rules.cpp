#include "renaming/rename_rules.h"

#include "renaming/rename_mode.h"

#include <algorithm>
#include <limits>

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
    return stem;
}

} // namespace rename_rules
