/*
 * Splits a rename pattern once into an ordered list of text and field parts, then joins that list
 * into a stem for each file. Pattern::parse() scans the string and asks read_field() what each
 * pair of braces means. Both build methods run the same assemble() loop and differ only in the
 * function they pass for the text parts. Building leaves the parsed parts unchanged, so one
 * Pattern serves a whole list of files.
 */
#include "renaming/pattern_fields.h"

#include "renaming/rename_rules.h"

using namespace Qt::StringLiterals;

namespace pattern_fields {

namespace {

// The field that the text between two braces names, with its format; nothing for other text.
bool read_field(QStringView inside, Pattern::Field &field, QString &format)
{
    const qsizetype colon = inside.indexOf(u':');
    const QStringView name = colon < 0 ? inside : inside.first(colon);
    const bool dated = name == u"taken" || name == u"modified";
    // Only the dates take a format, so "{name:x}" is no field and stays in the name as typed.
    if (colon >= 0 && !dated)
        return false;
    if (name == u"name")
        field = Pattern::Field::Name;
    else if (name == u"folder")
        field = Pattern::Field::Folder;
    else if (name == u"taken")
        field = Pattern::Field::Taken;
    else if (name == u"modified")
        field = Pattern::Field::Modified;
    else
        return false;
    // Only the first colon splits, so "{taken:hh-mm:ss}" keeps "hh-mm:ss" whole; "{taken:}" gets
    // the default format.
    format = colon < 0 || colon + 1 == inside.size() ? DEFAULT_DATE_FORMAT : inside.sliced(colon + 1).toString();
    return true;
}

} // namespace

std::shared_ptr<const Pattern> Pattern::parse(const QString &pattern)
{
    if (!pattern.contains(u'{') && !pattern.contains(u'}'))
        return nullptr;
    auto parsed = std::make_shared<Pattern>();
    bool special = false;  // a field or a doubled brace
    QString text;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        const bool doubled = i + 1 < pattern.size() && pattern.at(i + 1) == c;
        // Tested before fields, so "{{name}}" becomes the text "{name}" and not a file's stem.
        if ((c == u'{' || c == u'}') && doubled) {
            text += c;
            i += 2;
            special = true;
            continue;
        }
        if (c == u'{') {
            const qsizetype close = pattern.indexOf(u'}', i + 1);
            Part part;
            // Without a closing brace close is -1, and this test keeps sliced() from getting a
            // negative length.
            part.is_field = close > i
                && read_field(QStringView(pattern).sliced(i + 1, close - i - 1), part.field, part.text);
            if (part.is_field) {
                // The text gathered so far goes in ahead of the field to keep the order:
                // "a{name}b" gives "a", the field, "b".
                if (!text.isEmpty())
                    parsed->m_parts.append({false, Field::Name, std::exchange(text, {})});
                parsed->m_parts.append(std::move(part));
                i = close + 1;
                special = true;
                continue;
            }
        }
        // Anything else, a brace of text that is not a field included, is pattern text.
        text += c;
        ++i;
    }
    // Reached by patterns such as "a{b}", whose braces turned out to be plain text.
    if (!special)
        return nullptr;
    if (!text.isEmpty())
        parsed->m_parts.append({false, Field::Name, text});
    return parsed;
}

bool Pattern::uses(Field field) const
{
    for (const Part &part : m_parts) {
        if (part.is_field && part.field == field)
            return true;
    }
    return false;
}

QString Pattern::build(const QString &stem, const QString &number, const FileFields &fields) const
{
    // "@" runs count only in the pattern's own text: an "@" in a file's name or in a date format
    // stays an "@".
    return assemble(stem, fields, [&number](const QString &text) { return rename_rules::ordered_name(text, number); });
}

QString Pattern::build_without_numbers(const QString &stem, const FileFields &fields) const
{
    return assemble(stem, fields, [](const QString &text) { return rename_rules::without_numbers(text); });
}

template <typename Text>
QString Pattern::assemble(const QString &stem, const FileFields &fields, const Text &text_of) const
{
    QString result;
    for (const Part &part : m_parts) {
        if (!part.is_field) {
            // Each text part is converted by itself, so in "@@{name}@" the runs on either side of
            // the field are separate.
            result += text_of(part.text);
            continue;
        }
        switch (part.field) {
        case Field::Name:
            result += stem;
            break;
        case Field::Folder:
            result += fields.folder;
            break;
        case Field::Taken:
            // An invalid date adds nothing, while the text around it stays: "x_{taken}" gives
            // "x_".
            if (fields.taken.isValid())
                result += fields.taken.toString(part.text);
            break;
        case Field::Modified:
            if (fields.modified.isValid())
                result += fields.modified.toString(part.text);
            break;
        }
    }
    return result;
}

} // namespace pattern_fields
