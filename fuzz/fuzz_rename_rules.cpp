#include "fuzz_input.h"
#include "fuzz_targets.h"

#include "common/paths.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_preview.h"
#include "renaming/rename_rules.h"
#include "renaming/rename_run.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

__extension__ typedef __int128 Wide;

const QString ROOT = u"/f"_s;

// Characters that names and values are made of beside ASCII: letters that change under case
// folding, a combining accent, a character outside the Basic Multilingual Plane, look-alikes of
// the separator and the dot, digits of other scripts.
const QString SPECIAL[] = {
    u"é"_s, u"É"_s, u"ß"_s, u"ẞ"_s, u"İ"_s, u"ı"_s, u"\u0301"_s, u"😀"_s, u"\uFF0F"_s, u"\u2215"_s,
    u"\uFF0E"_s, u"\uFFFD"_s, u"日"_s, u"\u200B"_s, u"\u00A0"_s, u"\u0663"_s, u"\uFF11"_s, u"@@"_s,
    u".."_s, u"_1"_s, u".jpg"_s, u"\U0001D7D8"_s,
};

// The text fields of the input: bytes below 0x80 are themselves, 0xF0 to 0xFD take the next two
// bytes as one UTF-16 unit (lone surrogates included), 0xFE and 0xFF end a field, the others
// stand for the characters above.
QStringList fields_from(fuzz_input::Reader &in)
{
    QStringList fields{QString()};
    while (in.left() > 0) {
        const uint8_t byte = in.byte();
        if (byte >= 0xFE)
            fields.append(QString());
        else if (byte >= 0xF0)
            fields.back().append(QChar(char16_t(in.u16())));
        else if (byte >= 0x80)
            fields.back().append(SPECIAL[(byte - 0x80) % std::size(SPECIAL)]);
        else
            fields.back().append(QChar(char16_t(byte)));
    }
    return fields;
}

// Folders and files in memory, as a file system that tells letter case apart keeps them.
struct FakeFolders
{
    QSet<QString> files;
    QSet<QString> folders;

    bool exists(const QString &path) const
    {
        if (path.endsWith(u'/'))  // a name that ends in a separator names a folder or nothing
            return folders.contains(path.size() == 1 ? path : path.chopped(1));
        return files.contains(path) || folders.contains(path);
    }

    RenameProbes probes()
    {
        RenameProbes probes;
        probes.entry_exists = [this](const QString &path) { return exists(path); };
        probes.same_entry = [this](const QString &a, const QString &b) { return a == b && exists(a); };
        probes.rename = [this](const QString &from, const QString &to, QString &error) {
            if (!files.contains(from)) {
                error = u"No such file or directory"_s;
                return false;
            }
            if (exists(to)) {
                error = u"File exists"_s;
                return false;
            }
            if (paths::base_name(to).toUtf8().size() > 255) {
                error = u"File name too long"_s;
                return false;
            }
            files.remove(from);
            files.insert(to);
            return true;
        };
        probes.rename_to_own_spelling = [](const QString &from, const QString &to, QString &) -> bool {
            fuzz_input::fail(u"%1 and %2 taken for one file where letter case counts"_s.arg(from, to));
        };
        return probes;
    }
};

struct Case
{
    RenameRequest request;
    FakeFolders disk;
    FolderListing listing;
};

// A path this file system can hold as written: no empty, "." or ".." part, a name at its end.
bool plain_path(const QString &path)
{
    return !path.endsWith(u'/') && QDir::cleanPath(path) == path;
}

// The first two bytes choose the rule. Their number modulo 7 is one of the six first modes, or 6
// for the others; the rest of it, divided by 7, chooses among those (modulo 3: the first field
// as the mode's name, "Replace", "Change case") and, divided by 3, gives the rule's switches:
// bit 0 a regular expression or numbers counted apart, bit 1 letter case ignored, bit 2 the
// extension too, bits 3 to 5 the letter case (four and up: the second field as one). A number
// below 7 sets nothing new, as the inputs kept before these rules expect.
void choose_rule(quint16 chosen, const QStringList &fields, RenameRequest &request)
{
    const int mode = chosen % 7;
    const int other = chosen / 7 % 3;
    const int switches = chosen / 7 / 3;
    request.value = fields.value(1);
    request.start_text = fields.value(2);
    if (mode < 6)
        request.mode = rename_mode::captions().at(mode);
    else if (other == 0)
        request.mode = fields.value(0);
    else
        request.mode = other == 1 ? rename_mode::REPLACE : rename_mode::CHANGE_CASE;
    request.count_each_name_apart = switches & 1;
    request.regular_expression = switches & 1;
    request.match_case = !(switches & 2);
    request.extension_too = switches & 4;
    if (request.mode == rename_mode::REPLACE) {
        request.replace_with = fields.value(2);  // the start number means nothing here
    } else if (request.mode == rename_mode::CHANGE_CASE) {
        const int letter_case = switches >> 3 & 7;
        if (letter_case < 4)
            request.value = rename_mode::letter_cases().at(letter_case);
    }
}

Case case_from(const uint8_t *data, size_t size)
{
    fuzz_input::Reader in(data, size);
    Case made;
    const quint16 chosen = in.u16();
    const QStringList fields = fields_from(in);
    choose_rule(chosen, fields, made.request);

    QStringList listed;
    QStringList present;
    for (qsizetype index = 3; index < fields.size(); ++index) {
        QString name = fields.at(index);
        // A name starting with U+0001 lies in the folder without being in the list.
        const bool only_present = name.startsWith(QChar(1));
        if (only_present)
            name.remove(0, 1);
        const QString path = ROOT + u'/' + name;
        if (name.isEmpty() || !plain_path(path) || made.disk.files.contains(path) || made.disk.folders.contains(path))
            continue;
        bool clashes = false;  // a folder on the way is a file already
        for (QString folder = paths::directory_part(path); folder != u"/"; folder = paths::directory_part(folder))
            clashes = clashes || made.disk.files.contains(folder);
        if (clashes)
            continue;
        made.disk.files.insert(path);
        for (QString folder = paths::directory_part(path); !made.disk.folders.contains(folder);
             folder = paths::directory_part(folder))
            made.disk.folders.insert(folder);
        (only_present ? present : listed).append(path);
    }
    made.request.files = listed;
    // What FolderListing::read() finds on a disk: every entry of every folder, subfolders too.
    for (const QString &entry : std::as_const(made.disk.files) + made.disk.folders) {
        if (entry != u"/")
            made.listing.names[paths::directory_part(entry)].insert(FolderListing::comparable(paths::base_name(entry)));
    }
    return made;
}

// The new names of a walk, as the preview shows them: "R name", "U name" or "S" for a stop.
QStringList walked(const Case &made, const rename_rules::Rule &rule)
{
    FakeFolders disk = made.disk;
    const RenameProbes probes = disk.probes();
    QStringList rows;
    walk_renames(made.request, rule, probes, [&rows](int, const FileRename &result) {
        switch (result.kind) {
        case FileRename::Kind::Renamed:
            rows.append(u"R "_s + result.new_name);
            break;
        case FileRename::Kind::Unchanged:
            rows.append(u"U "_s + result.new_name);
            break;
        case FileRename::Kind::Refused:
        case FileRename::Kind::Failed:
            if (result.error.isEmpty())
                fuzz_input::fail(u"a file stopped the run without a reason"_s);
            rows.append(u"S"_s);
            break;
        }
        return true;
    });
    return rows;
}

QStringList preview_rows(const RenamePreview &preview)
{
    QStringList rows;
    for (const PreviewRow &row : preview.rows) {
        switch (row.state) {
        case PreviewRow::State::Renamed:
            rows.append(u"R "_s + row.new_name);
            break;
        case PreviewRow::State::Unchanged:
            rows.append(u"U "_s + row.new_name);
            break;
        case PreviewRow::State::Refused:
            rows.append(u"S"_s);
            break;
        }
    }
    return rows;
}

// A simple reading of ASCII numbers in 128 bits, for comparison with read_integer.
std::optional<rename_rules::IntegerReading> ascii_integer(const QString &text)
{
    using rename_rules::IntegerReading;
    for (const QChar ch : text) {
        if (ch.unicode() > 127)
            return std::nullopt;
    }
    const QString trimmed = text.trimmed();
    IntegerReading reading;
    qsizetype i = 0;
    const bool negative = trimmed.startsWith(u'-');
    if (negative || trimmed.startsWith(u'+'))
        i = 1;
    Wide value = 0;
    bool digits = false;
    for (; i < trimmed.size(); ++i) {
        const QChar ch = trimmed.at(i);
        if (ch == u'_' && digits && i + 1 < trimmed.size() && trimmed.at(i + 1).isDigit())
            continue;
        if (!ch.isDigit())
            return reading;
        digits = true;
        value = qMin<Wide>(value * 10 + ch.digitValue(), Wide(1) << 100);
    }
    if (!digits)
        return reading;
    value = negative ? -value : value;
    const Wide lowest = std::numeric_limits<qint64>::min();
    const Wide highest = std::numeric_limits<qint64>::max();
    reading.status = value < lowest || value > highest ? IntegerReading::Status::OutOfRange : IntegerReading::Status::Ok;
    reading.value = qint64(qBound(lowest, value, highest));
    return reading;
}

QString wide_text(Wide value)
{
    if (value < 0)
        return u"-"_s + wide_text(-value);
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(value % 10)));
        value /= 10;
    } while (value > 0);
    return digits;
}

// An expression that matches text alone: each character by its number. (QRegularExpression::escape
// writes a NUL as "\0", which takes a digit after it into an octal number.)
QString spelled_out(const QString &text)
{
    QString expression;
    for (const char32_t c : text.toUcs4())
        expression += u"\\x{%1}"_s.arg(quint32(c), 0, 16);
    return expression;
}

void check_rules(const Case &made)
{
    using namespace rename_rules;
    for (const QString &text : {made.request.value, made.request.start_text}) {
        const IntegerReading reading = read_integer(text);
        if (const auto expected = ascii_integer(text);
            expected && (expected->status != reading.status || (reading.is_integer() && expected->value != reading.value)))
            fuzz_input::fail(u"read_integer(\"%1\") gave %2 (%3)"_s.arg(text).arg(int(reading.status)).arg(reading.value));
    }
    const IntegerReading x = read_integer(made.request.value);
    const qint64 start = read_integer(made.request.start_text).value;
    // The value as an expression, and as a plain text in one, for "Replace".
    const QString &with = made.request.replace_with;
    const QRegularExpression expression_of_value = compile_expression(made.request.value, made.request.match_case);
    const QRegularExpression literal = compile_expression(spelled_out(made.request.value), true);
    QString with_taken_as_written = with;
    with_taken_as_written.replace(u'$', u"$$"_s);
    // An expression that is not valid is said to be so at a place in the text as typed.
    if (!expression_of_value.isValid()) {
        const QString error = expression_error(expression_of_value);
        bool number = false;
        const qsizetype at = error.section(u" at "_s, -1).toLongLong(&number);
        if (!number || at < 0 || at > made.request.value.size())
            fuzz_input::fail(u"\"%1\" is not valid: %2"_s.arg(made.request.value, error));
    }
    for (qsizetype index = 0; index < made.request.files.size(); ++index) {
        const QString stem = paths::split_extension(paths::base_name(made.request.files.at(index))).stem;
        const QString kept = after_x_characters(stem, x.value);
        const QString cut = before_x_characters(stem, x.value);
        if (kept + cut != stem || code_point_count(kept) != characters_kept(x.value, code_point_count(stem)))
            fuzz_input::fail(u"\"%1\" cut at %2 gives \"%3\" and \"%4\""_s.arg(stem).arg(x.value).arg(kept, cut));
        const qsizetype at = kept.size();  // where the stem was cut
        if (at > 0 && at < stem.size() && stem.at(at - 1).isHighSurrogate() && stem.at(at).isLowSurrogate())
            fuzz_input::fail(u"\"%1\" cut between the halves of a character"_s.arg(stem));
        const QString expression = made.request.value;
        if (!stem.contains(after_expression(stem, expression)) || !stem.contains(before_expression(stem, expression)))
            fuzz_input::fail(u"an expression cut of \"%1\" is no part of it"_s.arg(stem));
        if (remove_expression(stem, expression).size() > stem.size())
            fuzz_input::fail(u"removing \"%1\" from \"%2\" made it longer"_s.arg(expression, stem));
        const QString number = number_text(start, index);
        if (number != wide_text(Wide(start) + index))
            fuzz_input::fail(u"number_text(%1, %2) gave %3"_s.arg(start).arg(index).arg(number));
        if (ordered_name(expression, number).contains(u'@'))
            fuzz_input::fail(u"ordered_name(\"%1\") kept an @"_s.arg(expression));
        // Every match put back as it was gives the stem again, whatever the expression finds.
        if (expression_of_value.isValid()) {
            if (const auto same = replace_expression(stem, expression_of_value, u"$0"_s); same && *same != stem)
                fuzz_input::fail(u"\"%1\" put back where it matched \"%2\" gave \"%3\""_s.arg(expression, stem, *same));
        }
        // A text found as itself changes nothing; found as an expression that matches just it,
        // it is replaced as the plain search replaces it, in a name with half a character too
        // (as Windows allows; the expression takes such a half for U+FFFD, as it is shown).
        if (!expression.isEmpty() && replace_text(stem, expression, expression, Qt::CaseSensitive) != stem)
            fuzz_input::fail(u"replacing \"%1\" by itself changed \"%2\""_s.arg(expression, stem));
        if (!expression.isEmpty() && expression.isValidUtf16()
            && (stem.isValidUtf16() || !expression.contains(QChar::ReplacementCharacter))) {
            const QString plain = replace_text(stem, expression, with, Qt::CaseSensitive);
            const auto as_expression = replace_expression(stem, literal, with_taken_as_written);
            if (!as_expression || *as_expression != plain)
                fuzz_input::fail(u"replacing \"%1\" in \"%2\" gave \"%3\" as a text, \"%4\" as an expression"_s.arg(
                    expression, stem, plain, as_expression.value_or(u"(nothing)"_s)));
        }
        // Fields only ever take braces away: a doubled one writes one, a field none.
        const auto pattern = pattern_fields::Pattern::parse(expression);
        if (!pattern && (expression.contains(u"{{"_s) || expression.contains(u"}}"_s)))
            fuzz_input::fail(u"the doubled braces of \"%1\" were not read"_s.arg(expression));
        if (pattern) {
            const QDateTime when(QDate(2024, 5, 3), QTime(1, 2, 3), Qt::UTC);
            const QString built = pattern->build(u"stem"_s, number, {u"F"_s, when, when});
            if (built.count(u'{') > expression.count(u'{') || built.count(u'}') > expression.count(u'}'))
                fuzz_input::fail(u"\"%1\" built \"%2\", with more braces"_s.arg(expression, built));
        }
    }
}

} // namespace

int fuzz_rename_rules_one(const uint8_t *data, size_t size)
{
    const Case made = case_from(data, size);
    check_rules(made);

    const RenamePreview preview = preview_renames(made.request, made.listing);
    const auto rule = read_rule(made.request);
    const rename_rules::Rule *readable = std::get_if<rename_rules::Rule>(&rule);
    if (!readable) {
        if (!preview.rows.isEmpty())
            fuzz_input::fail(u"the preview shows rows for options the run refuses"_s);
        return 0;
    }
    const QStringList run = walked(made, *readable);
    if (walked(made, *readable) != run)
        fuzz_input::fail(u"two walks over one list differ"_s);

    // rename_files is the walk that stops at the first file it cannot rename.
    FakeFolders disk = made.disk;
    QStringList renamed;
    RenameHooks hooks;
    hooks.renamed = [&renamed](int, const QString &, const QString &to) { renamed.append(u"R "_s + paths::base_name(to)); };
    const RunOutcome outcome = rename_files(made.request, disk.probes(), hooks);
    QStringList expected;
    for (const QString &row : run) {
        if (row == u"S")
            break;
        if (row.startsWith(u'R'))
            expected.append(row);
    }
    if (renamed != expected || (outcome.kind == RunOutcome::Kind::Error) != run.contains(u"S"_s))
        fuzz_input::fail(u"the run renamed %1 where its walk renames %2"_s.arg(renamed.join(u'|'), expected.join(u'|')));

    const QStringList shown = preview_rows(preview);
    for (const PreviewRow &row : preview.rows) {
        if (row.state == PreviewRow::State::Renamed
            && (row.new_name.isEmpty() || row.new_name.contains(u'/') || row.new_name.contains(QChar(0))))
            fuzz_input::fail(u"the preview renames a file to \"%1\""_s.arg(row.new_name));
        if (row.state == PreviewRow::State::Refused && row.reason.isEmpty())
            fuzz_input::fail(u"the preview stops without a reason"_s);
    }
    if (shown != run)
        fuzz_input::fail(u"the preview shows %1 where the run gives %2"_s.arg(shown.join(u'|'), run.join(u'|')));
    if (preview_rows(preview_renames(made.request, made.listing)) != run)
        fuzz_input::fail(u"a second preview differs from the first"_s);
    return 0;
}
