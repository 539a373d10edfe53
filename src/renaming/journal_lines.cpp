/*
 * Turns a rename run and its Undo into lines of tab-separated, escaped text, and turns that text
 * back into the renames that can still be taken back. The writing half gathers lines in m_text,
 * each ending in a checksum carried on from the line before, so lines must reach the file in the
 * order they were made. The reading half follows the same checksums, looks each line up in
 * LINE_KINDS, lets its parse function note what it says in a Progress, and builds the Reading from
 * that once the lines are over. A line whose checksum or contents do not fit refuses the whole
 * journal, while a last line cut short is only left out. A quicker check judges by the last line
 * alone, without checksums.
 */
#include "renaming/journal_lines.h"

#include "common/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <limits>
#include <map>

using namespace Qt::StringLiterals;

namespace rename_journal {

namespace {

const QByteArray VERSION = "1";

// A name from the journal is joined to a folder, so it must be one plain path part: a separator or
// ".." would lead Undo to a file elsewhere.
bool valid_name(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar separator : paths::native_separators()) {
        if (name.contains(separator))
            return false;
    }
    return !name.contains(QChar(0));
}

// Takes a number only in the form this program writes: "0" and "17" pass, while "", "+17" and
// "017" give nothing.
template<typename Number>
std::optional<Number> number_field(QByteArrayView text)
{
    bool ok = false;
    Number value;
    // Volume and file numbers use the full unsigned range, which the signed conversion would
    // refuse in its upper half.
    if constexpr (std::is_same_v<Number, quint64>)
        value = text.toByteArray().toULongLong(&ok);
    else
        value = text.toByteArray().toLongLong(&ok);
    // Written by us, a number has no space, plus sign or leading zero (a time before 1970 has a
    // minus sign).
    if (!ok || text.isEmpty() || text.front() == '+' || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    return value;
}

} // namespace

// Makes text fit into one field of one line: a raw tab would start another field and a raw line
// break another line. unescaped() gives the same text back.
QByteArray escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // The backslash is doubled so that a name holding a backslash and a "t" does not come back
        // as a tab.
        if (u == u'\\') {
            out += u"\\\\"_s;
        } else if (u == u'\t') {
            out += u"\\t"_s;
        } else if (u == u'\n') {
            out += u"\\n"_s;
        } else if (u == u'\r') {
            out += u"\\r"_s;
        } else if (u < 0x20 || u == 0x7f) {
            out += u"\\x"_s + QString::number(u, 16).rightJustified(2, u'0');
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Both halves of a whole pair are copied at once; the step of i keeps the second half
            // from being taken for a lone one in the next round.
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            // UTF-8 cannot carry half a pair; the name must still come back exactly.
            out += u"\\u"_s + QString::number(u, 16).rightJustified(4, u'0');
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

// The way back from escaped(). Gives nothing for a raw control character, an unknown or cut-off
// escape, or text that is not valid UTF-8.
std::optional<QString> unescaped(QByteArrayView text)
{
    const QString decoded = QString::fromUtf8(text);
    // Invalid UTF-8 decodes to replacement characters that were never written.
    if (decoded.toUtf8() != text)
        return std::nullopt;
    QString out;
    out.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        if (c != u'\\') {
            out += c;
            continue;
        }
        // Steps from the backslash to the letter behind it; a backslash at the very end has none.
        if (++i >= decoded.size())
            return std::nullopt;
        const QChar kind = decoded.at(i);
        // Reads the digits behind the letter at i and leaves i on the last of them, so that the
        // loop goes on right after the escape. In "\x1f" i goes from 1 to 3; "\x1" is one digit
        // short and is refused.
        const auto hex = [&](qsizetype digits) -> std::optional<char16_t> {
            if (i + digits >= decoded.size())
                return std::nullopt;
            bool ok = false;
            const QString part = decoded.mid(i + 1, digits);
            const uint value = part.toUInt(&ok, 16);
            // The conversion would take a sign as part of the number, so "+f" would pass for two
            // digits.
            if (!ok || part.size() != digits || part.contains(u'+') || part.contains(u'-'))
                return std::nullopt;
            i += digits;
            return char16_t(value);
        };
        if (kind == u'\\') {
            out += u'\\';
        } else if (kind == u't') {
            out += u'\t';
        } else if (kind == u'n') {
            out += u'\n';
        } else if (kind == u'r') {
            out += u'\r';
        } else if (kind == u'x') {
            const auto value = hex(2);
            if (!value)
                return std::nullopt;
            out += QChar(*value);
        } else if (kind == u'u') {
            const auto value = hex(4);
            // Only lone surrogates are written this way; other characters stand as themselves or
            // have a shorter escape.
            if (!value || !QChar(*value).isSurrogate())
                return std::nullopt;
            out += QChar(*value);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The usual table-driven CRC-32. Inverting on the way in and out lets calls be chained: the
// checksum of "ab" passed in with "c" gives that of "abc", so 0 starts a new chain.
quint32 crc32(quint32 crc, QByteArrayView bytes)
{
    // Built at the first call: each entry is what eight single-bit steps make of that byte value,
    // so that the loop below can take a whole byte at a time.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// --- JournalLines

void JournalLines::line(QByteArray text)
{
    // The checksum covers the text and its line break, but not the tab and the digits added below;
    // read() must compute it the same way. As it carries on from the line before, a line changed,
    // dropped or moved no longer fits the chain.
    m_crc = crc32(m_crc, text);
    m_crc = crc32(m_crc, "\n");
    text += '\t';
    // Padded to the eight digits read() insists on: 1a2b is written as 00001a2b.
    text += QByteArray::number(m_crc, 16).rightJustified(8, '0');
    text += '\n';
    m_text += text;
}

void JournalLines::head(const RenameRequest &request)
{
    // read() takes this line only as the first, with exactly these three fields.
    line(QByteArray(HEAD) + '\t' + VERSION + '\t' + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8());
    line("rule\t" + escaped(request.mode) + '\t' + escaped(request.value) + '\t' + escaped(request.start_text));
}

int JournalLines::folder_number(const QString &directory)
{
    // Files of one folder in a row are answered without a look into the hash; a negative number
    // means no folder was asked for yet.
    if (m_last_folder >= 0 && directory == m_last_directory)
        return m_last_folder;
    auto found = m_folders.constFind(directory);
    if (found == m_folders.cend()) {
        // Undo may run in another working folder, or another program.
        const QString absolute = QFileInfo(directory.isEmpty() ? u"."_s : directory).absoluteFilePath();
        // Numbers count up from 0 in order of first use. The folder's line is written before its
        // number is returned, as parse_rename() refuses a number it has not met.
        const int number = int(m_folders.size());
        found = m_folders.insert(directory, number);
        line("folder\t" + QByteArray::number(number) + '\t' + escaped(absolute));
    }
    m_last_directory = directory;
    m_last_folder = *found;
    return m_last_folder;
}

void JournalLines::rename(int index, const QString &from, const QString &to, const FileSnapshot &snapshot)
{
    // Comes first because it may write a folder line, which must stand before this one.
    const int number = folder_number(paths::directory_part(from));
    QByteArray text = "rename\t";
    text += QByteArray::number(index);
    text += '\t';
    text += QByteArray::number(number);
    text += '\t';
    text += escaped(paths::base_name(from));
    text += '\t';
    // Only the name of the target is kept: the reader places it in the folder of the old name.
    text += escaped(paths::base_name(to));
    text += '\t';
    text += QByteArray::number(snapshot.identity.volume);
    text += '\t';
    text += QByteArray::number(snapshot.identity.file);
    text += '\t';
    text += QByteArray::number(snapshot.size);
    text += '\t';
    text += QByteArray::number(snapshot.modified_ns);
    line(std::move(text));
}

void JournalLines::landed(int index, const QString &to)
{
    // Replaces the new name noted by the rename line of the same index, which must already stand
    // in the journal.
    line("landed\t" + QByteArray::number(index) + '\t' + escaped(paths::base_name(to)));
}

void JournalLines::end(qint64 renamed, int after_last)
{
    // The first number tells may_be_undone() whether anything was renamed; the second is the index
    // from which read() drops the records.
    line("end\t" + QByteArray::number(renamed) + '\t' + QByteArray::number(after_last));
}

void JournalLines::back(int index)
{
    line("back\t" + QByteArray::number(index));
}

void JournalLines::undid(qsizetype given_back, qsizetype left)
{
    // A second number of 0 tells may_be_undone() that nothing is left to take back.
    line("undid\t" + QByteArray::number(given_back) + '\t' + QByteArray::number(left));
}


// --- reading

namespace {

using Fields = QList<QByteArrayView>;

// How far a journal has come; each stage takes fewer kinds of lines than the one before.
enum class Stage { Running, Ended, Undoing, Undone };

// What the lines read so far say.
struct Progress
{
    explicit Progress(Reading &into)
        : reading(into)
    {
    }

    Reading &reading;
    QHash<int, QString> folders;
    // The records by index: a later record of an index replaces an earlier one.
    std::map<int, RenameRecord> by_index;
    QSet<int> given_back;
    bool ended = false;
    bool undoing = false;  // an Undo's lines have begun: the run's lines are over
    int after_last = 0;

    // The furthest stage is asked for first: an Undo of a run that never wrote its end line counts
    // as Undoing, not as Running.
    Stage stage() const
    {
        if (reading.state == Reading::State::Undone)
            return Stage::Undone;
        if (undoing)
            return Stage::Undoing;
        return ended ? Stage::Ended : Stage::Running;
    }
};

// Each kind of line has a parse that takes its fields, as many as the kind has, notes what they
// say and tells whether they hold what this program writes there. Nothing is noted of a line
// that does not.

bool parse_rule(const Fields &, Progress &)
{
    // The rule plays no part in taking a run back, so only its number of fields is checked, by
    // read().
    return true;
}

bool parse_folder(const Fields &fields, Progress &progress)
{
    const auto folder_number = number_field<qint64>(fields.at(1));
    const auto folder_path = unescaped(fields.at(2));
    // A number given twice would leave it open which folder a rename means, and a relative path
    // would depend on where Undo runs.
    if (!folder_number || !folder_path || progress.folders.contains(int(*folder_number))
        || QDir::isRelativePath(*folder_path))
        return false;
    progress.folders.insert(int(*folder_number), *folder_path);
    return true;
}

bool parse_rename(const Fields &fields, Progress &progress)
{
    const auto index = number_field<qint64>(fields.at(1));
    const auto folder_number = number_field<qint64>(fields.at(2));
    const auto old_name = unescaped(fields.at(3));
    const auto new_name = unescaped(fields.at(4));
    const auto volume = number_field<quint64>(fields.at(5));
    const auto file = number_field<quint64>(fields.at(6));
    const auto size = number_field<qint64>(fields.at(7));
    const auto modified = number_field<qint64>(fields.at(8));
    if (!index || *index < 0 || *index > std::numeric_limits<int>::max() || !folder_number
        || !progress.folders.contains(int(*folder_number)) || !old_name || !valid_name(*old_name) || !new_name
        || !valid_name(*new_name) || !volume || !file || !size || !modified)
        return false;
    const QString &directory = progress.folders.value(int(*folder_number));
    // Whether the record is unconfirmed is settled in read(), once it is known if an end line
    // follows.
    progress.by_index[int(*index)] = RenameRecord{paths::join(directory, *old_name), paths::join(directory, *new_name),
                                                  FileSnapshot{{*volume, *file}, *size, *modified}, false, int(*index)};
    return true;
}

bool parse_landed(const Fields &fields, Progress &progress)
{
    const auto index = number_field<qint64>(fields.at(1));
    const auto name = unescaped(fields.at(2));
    if (!index || *index > std::numeric_limits<int>::max() || !progress.by_index.contains(int(*index)) || !name
        || !valid_name(*name))
        return false;
    RenameRecord &record = progress.by_index[int(*index)];
    record.to = paths::join(paths::directory_part(record.from), *name);
    return true;
}

bool parse_end(const Fields &fields, Progress &progress)
{
    const auto renamed = number_field<qint64>(fields.at(1));
    const auto after = number_field<qint64>(fields.at(2));
    if (!renamed || !after || *after > std::numeric_limits<int>::max())
        return false;
    progress.ended = true;
    progress.after_last = int(*after);
    return true;
}

bool parse_back(const Fields &fields, Progress &progress)
{
    const auto index = number_field<qint64>(fields.at(1));
    if (!index || *index > std::numeric_limits<int>::max() || !progress.by_index.contains(int(*index)))
        return false;
    // From here on the run's own lines are refused. The indexes are a set, so an index noted twice
    // counts once.
    progress.undoing = true;
    progress.given_back.insert(int(*index));
    return true;
}

bool parse_undid(const Fields &fields, Progress &progress)
{
    // The counts are only checked to be numbers; what was given back is known from the back lines.
    if (!number_field<qint64>(fields.at(1)) || !number_field<qint64>(fields.at(2)))
        return false;
    progress.undoing = true;
    return true;
}

bool parse_undone(const Fields &, Progress &progress)
{
    progress.reading.state = Reading::State::Undone;
    return true;
}

// The kinds of lines after the head (see the header).
struct LineKind
{
    QByteArrayView keyword;
    qsizetype fields;  // with the keyword, without the checksum
    Stage latest;      // the last stage of a journal the line may stand in
    bool (*parse)(const Fields &fields, Progress &progress);
};

// A line is refused once the journal is past its latest stage: after the end line a "landed" still
// passes, a "rename" does not.
constexpr std::array LINE_KINDS = {
    LineKind{"rule", 4, Stage::Running, parse_rule},
    LineKind{"folder", 3, Stage::Running, parse_folder},
    LineKind{"rename", 9, Stage::Running, parse_rename},
    // Written behind the renames, it may follow the end; never an Undo's lines.
    LineKind{"landed", 3, Stage::Ended, parse_landed},
    LineKind{"end", 3, Stage::Running, parse_end},
    LineKind{"back", 2, Stage::Undoing, parse_back},
    LineKind{"undid", 3, Stage::Undoing, parse_undid},
    // An earlier version's Undo, which took the run back once and for all: nothing but the note
    // of an Undo follows one.
    LineKind{"undone", 3, Stage::Undone, parse_undone},
};

const LineKind *line_kind(QByteArrayView keyword)
{
    for (const LineKind &kind : LINE_KINDS) {
        if (kind.keyword == keyword)
            return &kind;
    }
    return nullptr;
}

// Empty fields are kept, and even an empty body gives one field, so first() may be called on the
// result. The views point into the journal's text, which must outlive them.
Fields split_fields(QByteArrayView body)
{
    Fields parts;
    qsizetype start = 0;
    for (;;) {
        const qsizetype next = body.indexOf('\t', start);
        parts.append(body.sliced(start, (next < 0 ? body.size() : next) - start));
        if (next < 0)
            return parts;
        start = next + 1;
    }
}

} // namespace

Reading read(const QString &path, const QByteArray &text)
{
    Reading reading;
    reading.path = path;
    const QString shown = QDir::toNativeSeparators(path);
    qsizetype number = 0;
    // Takes number by reference, so the message names the line being read when it is called.
    const auto refuse = [&](const QString &why) {
        reading.problem = u"the journal \"%1\" %2 at line %3"_s.arg(shown, why).arg(number);
        reading.records.clear();
        return reading;
    };
    // JournalFile::read_all() stops at LARGEST bytes, so a larger file arrives here with exactly
    // that size.
    if (text.size() >= LARGEST)
        return refuse(u"is far too large for a journal"_s);

    Progress progress(reading);
    quint32 crc = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype end_of_line = text.indexOf('\n', position);
        const QByteArrayView line = end_of_line < 0 ? QByteArrayView()
                                                    : QByteArrayView(text).sliced(position, end_of_line - position);
        // What a crash leaves: a last line without its break, or zero bytes the system had not
        // yet written. Everything from there on is left out.
        if (end_of_line < 0 || line.contains('\0')) {
            reading.tail_cut = true;
            break;
        }
        ++number;
        // The checksum is whatever follows the last tab; the tabs before it part the fields.
        const qsizetype tab = line.lastIndexOf('\t');
        bool ok = tab >= 0 && line.size() - tab - 1 == 8;
        const quint32 stated = ok ? line.sliced(tab + 1).toByteArray().toUInt(&ok, 16) : 0;
        const QByteArrayView body = ok ? line.first(tab) : QByteArrayView();
        const quint32 computed = ok ? crc32(crc32(crc, body), "\n") : 0;
        if (!ok || stated != computed) {
            return refuse(number == 1 ? u"is no rename journal, or its first line was changed"_s
                                      : u"has been changed since the run wrote it, or is damaged,"_s);
        }
        crc = computed;
        const Fields fields = split_fields(body);
        if (number == 1) {
            if (fields.first() != HEAD || fields.size() != 3)
                return refuse(u"is no rename journal"_s);
            if (fields.at(1) != VERSION)
                return refuse(u"was written by another version of the program"_s);
            reading.started = QDateTime::fromString(QString::fromUtf8(fields.at(2)), Qt::ISODate);
        } else {
            // The number of fields is checked before the parse, which reads them by position
            // without looking.
            const LineKind *kind = line_kind(fields.first());
            if (!kind || fields.size() != kind->fields || progress.stage() > kind->latest
                || !kind->parse(fields, progress))
                return refuse(u"holds a line this program did not write"_s);
        }
        position = end_of_line + 1;
        // Moves on only past lines that passed every check, so a cut tail lies beyond it and can
        // be cut off before more lines are added; these go on from the checksum kept here.
        reading.intact_size = position;
        reading.crc = crc;
    }

    if (number == 0) {
        // Cut within its first line: the run ended before it could rename anything.
        reading.tail_cut = !text.isEmpty();
        reading.state = Reading::State::Finished;
        return reading;
    }
    // Only the files before the last one renamed were renamed: the run stops at the first file
    // it cannot rename.
    for (auto &[index, record] : progress.by_index) {
        // The map is in order of index, so all that follow are dropped too: with after_last 2,
        // records 0 and 1 stay and 2 and 3 go.
        if (progress.ended && index >= progress.after_last)
            break;
        // Given back by an earlier Undo: counted, but not offered again.
        if (progress.given_back.contains(index)) {
            ++reading.given_back;
            continue;
        }
        // Without an end line the journal cannot tell which of its renames took place.
        record.unconfirmed = !progress.ended;
        reading.records.append(std::move(record));
    }
    if (reading.state != Reading::State::Undone)
        reading.state = progress.ended ? Reading::State::Finished : Reading::State::Unfinished;
    // Every rename was given back line by line. The count keeps a run that renamed nothing from
    // passing for one taken back.
    if (reading.records.isEmpty() && reading.given_back > 0)
        reading.state = Reading::State::Undone;
    return reading;
}

// A quick answer from the end of a journal, without reading it whole; nothing when the tail holds
// no line break.
std::optional<bool> may_be_undone(const QByteArray &tail)
{
    const qsizetype end = tail.lastIndexOf('\n');
    if (end < 0)
        return std::nullopt;
    const qsizetype start = tail.lastIndexOf('\n', end - 1) + 1;
    const QList<QByteArray> fields = tail.mid(start, end - start).split('\t');
    const QByteArray &kind = fields.first();
    if (kind == "undone")
        return false;
    // The count that matters is the second of an undid line and the first of an end line: "undid 3
    // 0" and "end 0 0" both mean nothing is left, "undid 3 1" leaves one.
    if (kind == "undid" || kind == "end")
        return fields.size() < 3 || fields.at(kind == "undid" ? 2 : 1) != "0";
    // A run that ended before its first record.
    return kind != "rule" && kind != "folder" && !kind.startsWith(HEAD);
}

} // namespace rename_journal
