#include "renaming/rename_journal.h"

#include "common/folder_sync.h"
#include "common/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace rename_journal {

namespace {

const QByteArray HEAD = "ambrel rename journal";
const QByteArray VERSION = "1";
// Journals are a few MB for 100,000 files; a file far beyond that is no journal of ours.
constexpr qint64 LARGEST = qint64(1) << 30;

const QRegularExpression &journal_name()
{
    static const QRegularExpression pattern(u"^rename-(\\d{8})-[0-9T-]+\\.txt$"_s);
    return pattern;
}

#ifndef Q_OS_WIN
QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
#endif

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

template<typename Number>
std::optional<Number> number_field(QByteArrayView text)
{
    bool ok = false;
    Number value;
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

QString folder()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::fromNativeSeparators(base) + u"/ambrel"_s;
#else
    // A relative XDG_STATE_HOME is not taken: the state folder must not depend on the working
    // directory the program was started from.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/state"_s;
    return base + u"/ambrel"_s;
#endif
}

QStringList journals(const QString &folder)
{
    QList<std::pair<qint64, QString>> found;
    const QStringList names = QDir(folder).entryList({u"rename-*.txt"_s}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = journal_name().match(name);
        if (match.hasMatch())
            found.append({match.captured(1).toLongLong(), name});
    }
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto &[number, name] : std::as_const(found))
        paths.append(folder + u'/' + name);
    return paths;
}

void prune(const QString &folder, int keep)
{
    const QStringList all = journals(folder);
    for (qsizetype index = 0; index + keep < all.size(); ++index)
        QFile::remove(all.at(index));
}

QByteArray escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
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
        if (++i >= decoded.size())
            return std::nullopt;
        const QChar kind = decoded.at(i);
        const auto hex = [&](qsizetype digits) -> std::optional<char16_t> {
            if (i + digits >= decoded.size())
                return std::nullopt;
            bool ok = false;
            const QString part = decoded.mid(i + 1, digits);
            const uint value = part.toUInt(&ok, 16);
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
            if (!value || !QChar(*value).isSurrogate())
                return std::nullopt;
            out += QChar(*value);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

quint32 crc32(quint32 crc, QByteArrayView bytes)
{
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

// --- JournalFile

JournalFile::~JournalFile()
{
    close();
}

bool JournalFile::create(const QString &folder, QString &error)
{
    if (!QDir().mkpath(folder)) {
        error = u"cannot make the folder \"%1\""_s.arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QStringList existing = journals(folder);
    qint64 number = 1;
    if (!existing.isEmpty())
        number = journal_name().match(paths::base_name(existing.last())).captured(1).toLongLong() + 1;
    const QString time = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss"_s);
    // Two runs starting at once, in two processes, take the next numbers.
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        m_file.setFileName(folder + u"/rename-%1-%2.txt"_s.arg(number % 100000000, 8, 10, QChar(u'0')).arg(time));
        // The user's file names are nobody else's business.
        if (m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        if (m_file.exists())
            continue;
        error = u"cannot create \"%1\": %2"_s.arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString());
        return false;
    }
    if (!m_file.isOpen()) {
        error = u"cannot create a journal in \"%1\""_s.arg(QDir::toNativeSeparators(folder));
        return false;
    }
    bool busy = false;
    if (!lock(busy, error)) {
        m_file.close();
        m_file.remove();
        return false;
    }
    if (const QString synced = sync_folder_entries(folder); !synced.isEmpty()) {
        error = u"cannot write \"%1\": %2"_s.arg(QDir::toNativeSeparators(folder), synced);
        close();
        m_file.remove();
        return false;
    }
    return true;
}

bool JournalFile::open(const QString &path, bool &busy, QString &error)
{
    busy = false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        error = u"cannot open \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), m_file.errorString());
        return false;
    }
    if (!lock(busy, error)) {
        m_file.close();
        return false;
    }
    return true;
}

bool JournalFile::lock(bool &busy, QString &error)
{
#ifdef Q_OS_WIN
    const intptr_t handle = ::_get_osfhandle(m_file.handle());
    OVERLAPPED whole = {};
    if (handle == -1
        || !::LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = handle == -1 ? ERROR_INVALID_HANDLE : ::GetLastError();
        busy = code == ERROR_LOCK_VIOLATION;
        error = qt_error_string(int(code));
        return false;
    }
#else
    // flock, not fcntl: its lock belongs to this opening of the file, so a second opening in
    // the same process is kept out too, and closing one does not drop another's lock.
    if (::flock(m_file.handle(), LOCK_EX | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        error = system_error(errno);
        return false;
    }
#endif
    m_locked = true;
    return true;
}

QByteArray JournalFile::read_all()
{
    if (!m_file.seek(0))
        return {};
    if (m_file.size() > LARGEST)
        return m_file.read(LARGEST);
    return m_file.readAll();
}

bool JournalFile::append(const QByteArray &bytes, bool sync, QString &error)
{
    // The lines after a failed write would carry checksums over lines that never reached the
    // file, and make a good journal look changed by hand: after one failure, nothing more goes in.
    if (!m_failed.isEmpty()) {
        error = m_failed;
        return false;
    }
    if (!append_now(bytes, sync, error)) {
        m_failed = error;
        return false;
    }
    return true;
}

bool JournalFile::append_now(const QByteArray &bytes, bool sync, QString &error)
{
    const qint64 size = m_file.size();
#ifdef Q_OS_WIN
    if (!m_file.seek(size) || m_file.write(bytes) != bytes.size()) {
        error = m_file.errorString();
        m_file.resize(size);
        return false;
    }
    if (sync) {
        const intptr_t handle = ::_get_osfhandle(m_file.handle());
        if (handle == -1 || !::FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) {
            error = qt_error_string(int(::GetLastError()));
            return false;
        }
    }
#else
    // Straight to the system: Qt words a write cut short by a full disk as "Unknown error".
    const int descriptor = m_file.handle();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::pwrite(descriptor, bytes.constData() + written, size_t(bytes.size() - written),
                                      off_t(size + written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            error = system_error(done < 0 ? errno : ENOSPC);
            // Half a line would end the file in a way only a crash may.
            if (::ftruncate(descriptor, off_t(size)) != 0)
                close();
            return false;
        }
        written += done;
    }
    if (sync && ::fsync(descriptor) != 0) {
        error = system_error(errno);
        return false;
    }
#endif
    return true;
}

bool JournalFile::sync(QString &error)
{
#ifdef Q_OS_WIN
    const intptr_t handle = ::_get_osfhandle(m_file.handle());
    if (handle == -1 || !::FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) {
        error = qt_error_string(int(::GetLastError()));
        return false;
    }
#else
    if (::fsync(m_file.handle()) != 0) {
        error = system_error(errno);
        return false;
    }
#endif
    return true;
}

bool JournalFile::truncate(qint64 size, QString &error)
{
    if (m_file.size() == size)
        return true;
    if (!m_file.resize(size)) {
        error = m_file.errorString();
        return false;
    }
    return true;
}

void JournalFile::close()
{
    if (!m_file.isOpen())
        return;
    // The lock goes with the file's handle.
    m_locked = false;
    m_file.close();
}

// --- JournalLines

void JournalLines::line(QByteArray text)
{
    m_crc = crc32(m_crc, text);
    m_crc = crc32(m_crc, "\n");
    text += '\t';
    text += QByteArray::number(m_crc, 16).rightJustified(8, '0');
    text += '\n';
    m_text += text;
}

void JournalLines::head(const RenameRequest &request)
{
    line(HEAD + '\t' + VERSION + '\t' + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8());
    line("rule\t" + escaped(request.mode) + '\t' + escaped(request.value) + '\t' + escaped(request.start_text));
}

int JournalLines::folder_number(const QString &directory)
{
    if (m_last_folder >= 0 && directory == m_last_directory)
        return m_last_folder;
    auto found = m_folders.constFind(directory);
    if (found == m_folders.cend()) {
        // Undo may run in another working folder, or another program.
        const QString absolute = QFileInfo(directory.isEmpty() ? u"."_s : directory).absoluteFilePath();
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
    const int number = folder_number(paths::directory_part(from));
    QByteArray text = "rename\t";
    text += QByteArray::number(index);
    text += '\t';
    text += QByteArray::number(number);
    text += '\t';
    text += escaped(paths::base_name(from));
    text += '\t';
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
    line("landed\t" + QByteArray::number(index) + '\t' + escaped(paths::base_name(to)));
}

void JournalLines::end(qint64 renamed, int after_last)
{
    line("end\t" + QByteArray::number(renamed) + '\t' + QByteArray::number(after_last));
}

void JournalLines::undone(qsizetype given_back, qsizetype left)
{
    line("undone\t" + QByteArray::number(given_back) + '\t' + QByteArray::number(left));
}

// --- reading

Reading read(const QString &path, const QByteArray &text)
{
    Reading reading;
    reading.path = path;
    const QString shown = QDir::toNativeSeparators(path);
    qsizetype number = 0;
    const auto refuse = [&](const QString &why) {
        reading.problem = u"the journal \"%1\" %2 at line %3"_s.arg(shown, why).arg(number);
        reading.records.clear();
        return reading;
    };
    if (text.size() >= LARGEST)
        return refuse(u"is far too large for a journal"_s);

    QHash<int, QString> folders;
    QHash<int, qsizetype> record_of_index;
    QList<int> indexes;  // of the records, in their order
    int last_index = -1;
    bool ended = false;
    int after_last = 0;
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
        const QList<QByteArrayView> fields = [&] {
            QList<QByteArrayView> parts;
            qsizetype start = 0;
            for (;;) {
                const qsizetype next = body.indexOf('\t', start);
                parts.append(body.sliced(start, (next < 0 ? body.size() : next) - start));
                if (next < 0)
                    return parts;
                start = next + 1;
            }
        }();
        const QByteArrayView kind = fields.first();
        const QString damaged = u"holds a line this program did not write"_s;
        if (number == 1) {
            if (kind != HEAD || fields.size() != 3)
                return refuse(u"is no rename journal"_s);
            if (fields.at(1) != VERSION)
                return refuse(u"was written by another version of the program"_s);
        } else if (reading.state == Reading::State::Undone) {
            // Nothing but the note of an Undo follows one.
            if (kind != "undone" || fields.size() != 3)
                return refuse(damaged);
        } else if (kind == "rule") {
            if (fields.size() != 4 || ended)
                return refuse(damaged);
        } else if (kind == "folder") {
            const auto folder_number = number_field<qint64>(fields.value(1));
            const auto folder_path = unescaped(fields.value(2));
            if (fields.size() != 3 || ended || !folder_number || !folder_path || folders.contains(int(*folder_number))
                || QDir::isRelativePath(*folder_path))
                return refuse(damaged);
            folders.insert(int(*folder_number), *folder_path);
        } else if (kind == "rename") {
            if (fields.size() != 9 || ended)
                return refuse(damaged);
            const auto index = number_field<qint64>(fields.at(1));
            const auto folder_number = number_field<qint64>(fields.at(2));
            const auto old_name = unescaped(fields.at(3));
            const auto new_name = unescaped(fields.at(4));
            const auto volume = number_field<quint64>(fields.at(5));
            const auto file = number_field<quint64>(fields.at(6));
            const auto size = number_field<qint64>(fields.at(7));
            const auto modified = number_field<qint64>(fields.at(8));
            if (!index || *index <= last_index || *index > std::numeric_limits<int>::max() || !folder_number
                || !folders.contains(int(*folder_number)) || !old_name || !valid_name(*old_name) || !new_name
                || !valid_name(*new_name) || !volume || !file || !size || !modified)
                return refuse(damaged);
            const QString &directory = folders.value(int(*folder_number));
            RenameRecord record{paths::join(directory, *old_name), paths::join(directory, *new_name),
                                FileSnapshot{{*volume, *file}, *size, *modified}};
            last_index = int(*index);
            record_of_index.insert(last_index, reading.records.size());
            indexes.append(last_index);
            reading.records.append(record);
        } else if (kind == "landed") {
            const auto index = number_field<qint64>(fields.value(1));
            const auto name = unescaped(fields.value(2));
            if (fields.size() != 3 || ended || !index || !record_of_index.contains(int(*index)) || !name
                || !valid_name(*name))
                return refuse(damaged);
            RenameRecord &record = reading.records[record_of_index.value(int(*index))];
            record.to = paths::join(paths::directory_part(record.from), *name);
        } else if (kind == "end") {
            const auto renamed = number_field<qint64>(fields.value(1));
            const auto after = number_field<qint64>(fields.value(2));
            if (fields.size() != 3 || ended || !renamed || !after || *after > std::numeric_limits<int>::max())
                return refuse(damaged);
            ended = true;
            after_last = int(*after);
        } else if (kind == "undone") {
            if (fields.size() != 3)
                return refuse(damaged);
            reading.state = Reading::State::Undone;
        } else {
            return refuse(damaged);
        }
        position = end_of_line + 1;
        reading.intact_size = position;
        reading.crc = crc;
    }

    if (number == 0) {
        // Cut within its first line: the run ended before it could rename anything.
        reading.tail_cut = !text.isEmpty();
        reading.state = Reading::State::Finished;
        return reading;
    }
    if (ended) {
        // Only the files before the last one renamed were renamed: the run stops at the first
        // file it cannot rename. Records are in the order of their indexes.
        QList<RenameRecord> renamed;
        for (qsizetype i = 0; i < reading.records.size(); ++i) {
            if (indexes.at(i) < after_last)
                renamed.append(reading.records.at(i));
        }
        reading.records = renamed;
        if (reading.state != Reading::State::Undone)
            reading.state = Reading::State::Finished;
    } else {
        for (RenameRecord &record : reading.records)
            record.unconfirmed = true;
    }
    return reading;
}

} // namespace rename_journal

namespace rename_journal {

QString undoable_run(const QString &folder)
{
    const QStringList all = journals(folder);
    if (all.isEmpty())
        return QString();
    JournalFile file;
    bool busy = false;
    QString error;
    if (!file.open(all.last(), busy, error))
        return QString();
    const Reading reading = read(file.path(), file.read_all());
    if (!reading.problem.isEmpty())
        return file.path();
    if (!reading.can_be_undone())
        return QString();
    // A run cut short before its first rename has records but nothing to take back: the renames
    // go in the order of the records, so the first file still under its old name tells.
    const RenameRecord &first = reading.records.first();
    if (reading.state == Reading::State::Unfinished && file_snapshot(first.from) == first.snapshot)
        return QString();
    return file.path();
}

RunOutcome undo_journal(const QString &path, const RenameProbes &probes)
{
    JournalFile file;
    bool busy = false;
    QString error;
    if (!file.open(path, busy, error)) {
        return RunOutcome::error(busy ? u"The last rename run is still going on, or being undone, in another window or "
                                        "command line. Nothing was renamed back."_s
                                      : u"An error occurred: %1"_s.arg(error));
    }
    const Reading reading = read(path, file.read_all());
    if (!reading.problem.isEmpty()) {
        RunOutcome refused = RunOutcome::error(
            u"Undo Rename does not follow the journal of the last rename run: %1. Nothing was renamed back."_s.arg(
                reading.problem));
        return refused;
    }
    if (reading.state == Reading::State::Undone)
        return RunOutcome::warning(u"The last rename run was undone already."_s);
    if (reading.records.isEmpty())
        return RunOutcome::warning(u"The last rename run renamed no files."_s);

    RunOutcome outcome = undo_renames(reading.records, probes);
    if (reading.state == Reading::State::Unfinished)
        outcome.message = u"The last rename run did not finish: the program or the computer stopped during it. "_s
            + outcome.message;
    // Noted once Undo is over, so that it is not offered again; a crash's cut-off tail goes first.
    const qsizetype given_back = outcome.list_after ? outcome.list_after->size() : 0;
    JournalLines lines(reading.crc);
    lines.undone(given_back, reading.records.size() - given_back);
    if (!file.truncate(reading.intact_size, error) || !file.append(lines.take(), true, error))
        outcome.details = u"The journal could not note that this run was undone: %1"_s.arg(error);
    return outcome;
}

} // namespace rename_journal
