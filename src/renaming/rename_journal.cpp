#include "renaming/rename_journal.h"

#include "common/folder_sync.h"
#include "common/paths.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <array>
#include <map>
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

namespace {

// Whether a journal's run may still be undone, from the last lines of the journal alone: a
// cheap look for pruning, which keeps a journal it cannot tell about.
bool may_be_undone(JournalFile &file)
{
    constexpr qint64 TAIL = 4096;
    const QByteArray text = file.read_all(TAIL);
    const qsizetype end = text.lastIndexOf('\n');
    if (end < 0)
        return QFileInfo(file.path()).size() > TAIL;  // a cut head or zeros: the run renamed nothing
    const qsizetype start = text.lastIndexOf('\n', end - 1) + 1;
    const QList<QByteArray> fields = text.mid(start, end - start).split('\t');
    const QByteArray &kind = fields.first();
    if (kind == "undone")
        return false;
    if (kind == "undid" || kind == "end")
        return fields.size() < 3 || fields.at(kind == "undid" ? 2 : 1) != "0";
    // A run that ended before its first record.
    return kind != "rule" && kind != "folder" && !kind.startsWith(HEAD);
}

} // namespace

void prune(const QString &folder, int keep)
{
    const QStringList all = journals(folder);
    int kept = 0;
    for (auto path = all.crbegin(); path != all.crend(); ++path) {
        JournalFile file;
        bool busy = false;
        QString error;
        // Judged as a reader, so that a look at the history meanwhile sees no run going on.
        if (!file.open(*path, busy, error, JournalFile::Access::Read))
            continue;  // held by a run or an Undo: never removed
        const QFileInfo info(*path);
        // A journal just made by another run, which has not locked it yet.
        if (info.size() == 0 && info.lastModified().secsTo(QDateTime::currentDateTime()) < 600)
            continue;
        if (kept < keep && may_be_undone(file)) {
            ++kept;
            continue;
        }
        file.close();
        // Removed only while nobody else holds it.
        JournalFile removing;
        if (!removing.open(*path, busy, error, JournalFile::Access::WriteNow))
            continue;
#ifdef Q_OS_WIN
        removing.close();  // an open file cannot be removed there
#endif
        QFile::remove(*path);
    }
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
    // A reader that has just listed the new file may hold it for a moment.
    bool busy = false;
    QElapsedTimer waited;
    waited.start();
    while (!lock(busy, error)) {
        if (!busy || waited.elapsed() > 500) {
            m_file.close();
            m_file.remove();
            return false;
        }
        QThread::msleep(10);
    }
    if (const QString synced = sync_folder_entries(folder); !synced.isEmpty()) {
        error = u"cannot write \"%1\": %2"_s.arg(QDir::toNativeSeparators(folder), synced);
        close();
        m_file.remove();
        return false;
    }
    return true;
}

bool JournalFile::open(const QString &path, bool &busy, QString &error, Access access)
{
    busy = false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        error = u"cannot open \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), m_file.errorString());
        return false;
    }
    // Readers hold a journal for a few milliseconds; a run or an Undo holds it for its length.
    QElapsedTimer waited;
    waited.start();
    while (!lock(busy, error, access)) {
        if (!busy || access != Access::Write || waited.elapsed() > 500) {
            m_file.close();
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

bool JournalFile::lock(bool &busy, QString &error, Access access)
{
#ifdef Q_OS_WIN
    const intptr_t handle = ::_get_osfhandle(m_file.handle());
    OVERLAPPED whole = {};
    const DWORD kind = access == Access::Read ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (handle == -1
        || !::LockFileEx(reinterpret_cast<HANDLE>(handle), kind | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                         &whole)) {
        const DWORD code = handle == -1 ? ERROR_INVALID_HANDLE : ::GetLastError();
        busy = code == ERROR_LOCK_VIOLATION;
        error = qt_error_string(int(code));
        return false;
    }
#else
    // flock, not fcntl: its lock belongs to this opening of the file, so a second opening in
    // the same process is kept out too, and closing one does not drop another's lock.
    if (::flock(m_file.handle(), (access == Access::Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        error = system_error(errno);
        return false;
    }
#endif
    m_locked = true;
    return true;
}

QByteArray JournalFile::read_all(qint64 tail)
{
    if (tail > 0) {
        const qint64 size = m_file.size();
        return m_file.seek(std::max<qint64>(0, size - tail)) ? m_file.read(tail) : QByteArray();
    }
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

void JournalLines::back(int index)
{
    line("back\t" + QByteArray::number(index));
}

void JournalLines::undid(qsizetype given_back, qsizetype left)
{
    line("undid\t" + QByteArray::number(given_back) + '\t' + QByteArray::number(left));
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
    // The records by index: a later record of an index replaces an earlier one.
    std::map<int, RenameRecord> by_index;
    QSet<int> given_back;
    bool ended = false;
    bool undoing = false;  // an Undo's lines have begun: the run's lines are over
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
        const bool run_line = kind == "rule" || kind == "folder" || kind == "rename" || kind == "landed" || kind == "end";
        if (number == 1) {
            if (kind != HEAD || fields.size() != 3)
                return refuse(u"is no rename journal"_s);
            if (fields.at(1) != VERSION)
                return refuse(u"was written by another version of the program"_s);
            reading.started = QDateTime::fromString(QString::fromUtf8(fields.at(2)), Qt::ISODate);
        } else if (reading.state == Reading::State::Undone) {
            // Nothing but the note of an Undo follows one.
            if (kind != "undone" || fields.size() != 3)
                return refuse(damaged);
        } else if (run_line && (ended || undoing) && kind != "landed") {
            return refuse(damaged);
        } else if (kind == "rule") {
            if (fields.size() != 4)
                return refuse(damaged);
        } else if (kind == "folder") {
            const auto folder_number = number_field<qint64>(fields.value(1));
            const auto folder_path = unescaped(fields.value(2));
            if (fields.size() != 3 || !folder_number || !folder_path || folders.contains(int(*folder_number))
                || QDir::isRelativePath(*folder_path))
                return refuse(damaged);
            folders.insert(int(*folder_number), *folder_path);
        } else if (kind == "rename") {
            if (fields.size() != 9)
                return refuse(damaged);
            const auto index = number_field<qint64>(fields.at(1));
            const auto folder_number = number_field<qint64>(fields.at(2));
            const auto old_name = unescaped(fields.at(3));
            const auto new_name = unescaped(fields.at(4));
            const auto volume = number_field<quint64>(fields.at(5));
            const auto file = number_field<quint64>(fields.at(6));
            const auto size = number_field<qint64>(fields.at(7));
            const auto modified = number_field<qint64>(fields.at(8));
            if (!index || *index < 0 || *index > std::numeric_limits<int>::max() || !folder_number
                || !folders.contains(int(*folder_number)) || !old_name || !valid_name(*old_name) || !new_name
                || !valid_name(*new_name) || !volume || !file || !size || !modified)
                return refuse(damaged);
            const QString &directory = folders.value(int(*folder_number));
            by_index[int(*index)] = RenameRecord{paths::join(directory, *old_name), paths::join(directory, *new_name),
                                                 FileSnapshot{{*volume, *file}, *size, *modified}, false, int(*index)};
        } else if (kind == "landed") {
            // Written behind the renames, it may follow the end; never an Undo's lines.
            const auto index = number_field<qint64>(fields.value(1));
            const auto name = unescaped(fields.value(2));
            if (fields.size() != 3 || undoing || !index || *index > std::numeric_limits<int>::max()
                || !by_index.contains(int(*index)) || !name || !valid_name(*name))
                return refuse(damaged);
            RenameRecord &record = by_index[int(*index)];
            record.to = paths::join(paths::directory_part(record.from), *name);
        } else if (kind == "end") {
            const auto renamed = number_field<qint64>(fields.value(1));
            const auto after = number_field<qint64>(fields.value(2));
            if (fields.size() != 3 || !renamed || !after || *after > std::numeric_limits<int>::max())
                return refuse(damaged);
            ended = true;
            after_last = int(*after);
        } else if (kind == "back") {
            const auto index = number_field<qint64>(fields.value(1));
            if (fields.size() != 2 || !index || *index > std::numeric_limits<int>::max()
                || !by_index.contains(int(*index)))
                return refuse(damaged);
            undoing = true;
            given_back.insert(int(*index));
        } else if (kind == "undid") {
            if (fields.size() != 3 || !number_field<qint64>(fields.at(1)) || !number_field<qint64>(fields.at(2)))
                return refuse(damaged);
            undoing = true;
        } else if (kind == "undone") {
            // An earlier version's Undo, which took the run back once and for all.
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
    // Only the files before the last one renamed were renamed: the run stops at the first file
    // it cannot rename.
    for (auto &[index, record] : by_index) {
        if (ended && index >= after_last)
            break;
        if (given_back.contains(index)) {
            ++reading.given_back;
            continue;
        }
        record.unconfirmed = !ended;
        reading.records.append(std::move(record));
    }
    if (reading.state != Reading::State::Undone)
        reading.state = ended ? Reading::State::Finished : Reading::State::Unfinished;
    if (reading.records.isEmpty() && reading.given_back > 0)
        reading.state = Reading::State::Undone;
    return reading;
}

} // namespace rename_journal

namespace rename_journal {

namespace {

// What of a journal's run Undo can still take back; nothing when there is nothing.
std::optional<UndoableRun> undoable(const Reading &reading)
{
    UndoableRun run;
    run.path = reading.path;
    run.started = reading.started;
    run.unfinished = reading.state == Reading::State::Unfinished;
    run.problem = reading.problem;
    if (!reading.problem.isEmpty()) {
        run.ready = true;
        return run;
    }
    if (!reading.can_be_undone())
        return std::nullopt;
    // The newest record whose file can go back. In a run cut short the renames went in the order
    // of the records, so the ones after it were never done.
    const RenameProbes probes;
    NumberedNames numbered;
    qsizetype last = reading.records.size() - 1;
    while (last >= 0 && !can_give_back(reading.records.at(last), probes, &numbered))
        --last;
    run.ready = last >= 0;
    run.files = run.ready && run.unfinished ? last + 1 : reading.records.size();
    QSet<QString> seen;
    for (qsizetype index = 0; index < run.files; ++index) {
        const QString directory = paths::directory_part(reading.records.at(index).from);
        if (!seen.contains(directory)) {
            seen.insert(directory);
            run.folders.append(directory);
        }
    }
    return run;
}

} // namespace

UndoHistory undo_history(const QString &folder, bool first_only)
{
    UndoHistory history;
    const QStringList all = journals(folder);
    bool newest = true;
    for (auto path = all.crbegin(); path != all.crend(); ++path) {
        JournalFile file;
        bool busy = false;
        QString error;
        if (!file.open(*path, busy, error, JournalFile::Access::Read)) {
            history.busy += busy ? 1 : 0;
            continue;
        }
        const Reading reading = read(file.path(), file.read_all());
        file.close();
        const bool was_newest = std::exchange(newest, false);
        // A journal that may not be followed is shown once it is the newest, so that Undo says
        // why; below newer runs it would stop Undo from ever reaching the older ones.
        if (!reading.problem.isEmpty() && !was_newest)
            continue;
        std::optional<UndoableRun> run = undoable(reading);
        if (!run || (first_only && !run->ready))
            continue;
        history.runs.append(std::move(*run));
        if (first_only)
            break;
    }
    return history;
}

QString describe(const UndoableRun &run, const QDateTime &now)
{
    QString when;
    if (run.started.isValid()) {
        const QDateTime local = run.started.toLocalTime();
        const qint64 days = local.date().daysTo(now.date());
        if (days == 0)
            when = u"today "_s;
        else if (days == 1)
            when = u"yesterday "_s;
        else
            when = local.toString(u"yyyy-MM-dd "_s);
        when += local.toString(u"HH:mm"_s);
    }
    if (!run.problem.isEmpty())
        return when.isEmpty() ? u"Undo the last rename run (its journal cannot be followed)"_s
                              : u"Undo the rename run of %1 (its journal cannot be followed)"_s.arg(when);
    QString where;
    if (run.folders.size() == 1) {
        const QString &directory = run.folders.first();
        const QString name = paths::base_name(directory);
        where = name.isEmpty() ? QDir::toNativeSeparators(directory) : name + QDir::separator();
    } else {
        where = u"%1 folders"_s.arg(run.folders.size());
    }
    QString text = run.files == 1 ? u"Undo renaming of 1 file in %1"_s.arg(where)
                                  : u"Undo renaming of %1 files in %2"_s.arg(run.files).arg(where);
    if (!when.isEmpty())
        text += u", "_s + when;
    if (run.unfinished)
        text += u" (cut short)"_s;
    return text;
}

namespace {

// The records of a run cut short that it never came to: it renamed in the order of the records,
// so those after the last one whose file it moved, each file still under its old name.
QList<int> never_reached(const Reading &reading, const QList<UndoStep> &steps)
{
    QList<int> indexes;
    if (reading.state != Reading::State::Unfinished)
        return indexes;
    int frontier = -1;
    for (const UndoStep &step : steps) {
        if (step.result != UndoStep::Result::AlreadyBack)
            frontier = std::max(frontier, reading.records.at(step.record).index);
    }
    for (const UndoStep &step : steps) {
        const int index = reading.records.at(step.record).index;
        if (step.result == UndoStep::Result::AlreadyBack && index > frontier)
            indexes.append(index);
    }
    return indexes;
}

// Notes in a journal of a run cut short the records it never came to, while their files are
// still under their old names: Undo of an older run may give a file the very name such a record
// planned for it, which would make the record look done.
void settle(const QString &path, const RenameProbes &probes)
{
    JournalFile file;
    bool busy = false;
    QString error;
    if (!file.open(path, busy, error, JournalFile::Access::WriteNow))
        return;
    const Reading reading = read(path, file.read_all());
    if (!reading.problem.isEmpty() || reading.state != Reading::State::Unfinished || reading.records.isEmpty())
        return;
    QList<UndoStep> steps;
    undo_renames(reading.records, probes, &steps, true);
    const QList<int> unreached = never_reached(reading, steps);
    if (unreached.isEmpty())
        return;
    JournalLines lines(reading.crc);
    for (const int index : unreached)
        lines.back(index);
    lines.undid(0, reading.records.size() - unreached.size());
    if (file.truncate(reading.intact_size, error))
        file.append(lines.take(), true, error);
}

} // namespace

RunOutcome undo_next(QString *path, const RenameProbes &probes, QList<UndoStep> *steps, QList<RenameRecord> *records,
                     bool dry_run, int *busy)
{
    RunOutcome outcome = RunOutcome::warning(u"No rename run can be undone."_s);
    // Another window or command line may take the same run back at the same moment; then the
    // run before it is the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const UndoHistory history = undo_history();
        if (busy)
            *busy = history.busy;
        if (history.runs.isEmpty())
            break;
        if (path)
            *path = history.runs.first().path;
        // The runs cut short after it first, before this Undo gives names back.
        if (!dry_run) {
            const QStringList all = journals(folder());
            for (qsizetype newer = all.indexOf(history.runs.first().path) + 1; newer > 0 && newer < all.size(); ++newer)
                settle(all.at(newer), probes);
        }
        bool nothing_left = false;
        outcome = undo_journal(history.runs.first().path, probes, steps, records, dry_run, &nothing_left);
        if (!nothing_left)
            break;
    }
    return outcome;
}

QString undoable_run(const QString &folder)
{
    const UndoHistory history = undo_history(folder, true);
    return history.runs.isEmpty() ? QString() : history.runs.first().path;
}

RunOutcome undo_journal(const QString &path, const RenameProbes &probes, QList<UndoStep> *steps,
                        QList<RenameRecord> *records, bool dry_run, bool *nothing_left)
{
    if (nothing_left)
        *nothing_left = false;
    JournalFile file;
    bool busy = false;
    QString error;
    if (!file.open(path, busy, error)) {
        return RunOutcome::error(busy ? u"That rename run is still going on, or being undone, in another window or "
                                        "command line. Nothing was renamed back."_s
                                      : u"An error occurred: %1"_s.arg(error));
    }
    const Reading reading = read(path, file.read_all());
    if (!reading.problem.isEmpty()) {
        return RunOutcome::error(
            u"Undo Rename does not follow the journal of the last rename run: %1. Nothing was renamed back."_s.arg(
                reading.problem));
    }
    if (reading.state == Reading::State::Undone || reading.records.isEmpty()) {
        if (nothing_left)
            *nothing_left = true;
        return RunOutcome::warning(reading.state == Reading::State::Undone
                                       ? u"That rename run was undone already."_s
                                       : u"The last rename run renamed no files."_s);
    }

    QList<UndoStep> taken;
    RunOutcome outcome = undo_renames(reading.records, probes, &taken, dry_run);
    if (reading.state == Reading::State::Unfinished)
        outcome.message = u"The rename run did not reach its end. "_s + outcome.message;
    if (!dry_run) {
        // Which files went back, so that a later Undo takes only what is left; a crash's cut-off
        // tail goes first. A file found under its old name already stays in the run: a later run
        // may have given it that name again, and once that run is undone it is this run's to
        // give back once more.
        JournalLines lines(reading.crc);
        qsizetype given_back = 0;
        for (const UndoStep &step : std::as_const(taken)) {
            if (step.result == UndoStep::Result::GivenBack) {
                lines.back(reading.records.at(step.record).index);
                ++given_back;
            }
        }
        // What a run cut short never came to leaves the run too.
        const QList<int> unreached = never_reached(reading, taken);
        for (const int index : unreached)
            lines.back(index);
        const qsizetype left = reading.records.size() - given_back - unreached.size();
        lines.undid(given_back, left);
        if (!file.truncate(reading.intact_size, error) || !file.append(lines.take(), true, error))
            outcome.details = u"The journal could not note what this Undo gave back: %1"_s.arg(error);
    }
    if (steps)
        *steps = std::move(taken);
    if (records)
        *records = reading.records;
    return outcome;
}

} // namespace rename_journal
