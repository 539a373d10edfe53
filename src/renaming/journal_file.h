#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The file of a rename run's journal (see journal_lines.h for what it holds): named after the
// run's number and time, locked while a run or an Undo holds it, its lines appended and synced to
// the disk.
namespace rename_journal {

// The journals in folder, oldest first.
QStringList journals(const QString &folder);

// A journal file opened and locked against every other writer and Undo, in this process or
// another, until it is closed: a run holds its own journal, Undo the one it takes back. A lock
// held by a process that died goes with it.
class JournalFile
{
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    // A new journal in folder (made where missing), named after the run's number and time.
    bool create(const QString &folder, QString &error);
    // An existing journal; busy is set when another run or Undo holds it. A reader (shared)
    // only keeps out runs and Undos, not other readers; a writer keeps out everybody, and waits
    // a moment for readers to go, unless it must not wait.
    enum class Access { Write, WriteNow, Read };
    bool open(const QString &path, bool &busy, QString &error, Access access = Access::Write);

    QString path() const { return m_file.fileName(); }
    // The whole file, or its last tail bytes.
    QByteArray read_all(qint64 tail = 0);
    // Writes bytes at the end; with sync, they and everything before are on the disk when it
    // returns true. After a failure it takes nothing more.
    bool append(const QByteArray &bytes, bool sync, QString &error);
    // Makes everything written so far durable; may run beside append() on another thread.
    bool sync(QString &error);
    // Cuts the file to size bytes, so that what follows starts after the last whole line.
    bool truncate(qint64 size, QString &error);
    void close();

private:
    bool lock(bool &busy, QString &error, Access access = Access::Write);
    bool append_now(const QByteArray &bytes, bool sync, QString &error);
    QFile m_file;
    bool m_locked = false;
    QString m_failed;  // why a write failed; no more are tried
};

} // namespace rename_journal
