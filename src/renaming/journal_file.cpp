#include "renaming/journal_file.h"

#include "common/folder_sync.h"
#include "common/paths.h"
#include "common/platform.h"
#include "renaming/journal_lines.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rename_journal {

namespace {

const QRegularExpression &journal_name()
{
    static const QRegularExpression pattern(u"^rename-(\\d{8})-[0-9T-]+\\.txt$"_s);
    return pattern;
}

} // namespace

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
    if (!platform::lock_file(m_file, access == Access::Read ? platform::Lock::Shared : platform::Lock::Exclusive, busy,
                             error))
        return false;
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
    // Straight to the system: Qt words a write cut short by a full disk as "Unknown error".
    switch (platform::write_at(m_file, m_file.size(), bytes, error)) {
    case platform::Written::Done:
        break;
    case platform::Written::CutFailed:
        // Half a line would end the file in a way only a crash may.
        close();
        return false;
    case platform::Written::Failed:
        return false;
    }
    return !sync || this->sync(error);
}

bool JournalFile::sync(QString &error)
{
    const QString failed = platform::sync_file(m_file);
    if (failed.isEmpty())
        return true;
    error = failed;
    return false;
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

} // namespace rename_journal
