#pragma once

#include "common/file_identity.h"
#include "renaming/rename_run.h"
#include "renaming/rename_undo.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The journal of a rename run: one small text file per run in the user's state folder, written
// ahead of the renames, so that Undo still works after the program was closed, killed or the
// computer lost power in the middle of a run.
//
// The file, one line each, fields separated by tabs, names escaped (\\ \t \n \r \xHH, \uHHHH for
// a lone surrogate), every line ending in a checksum:
//   ambrel rename journal  1  <started, UTC>                    the head, always the first line
//   rule     <mode> <value> <start>                             what the run was asked
//   folder   <number> <absolute path>                           the folders of the names below
//   rename   <index> <folder> <old name> <new name> <volume> <file> <size> <modified ns>
//   landed   <index> <name>           the rename took a numbered name instead of the planned one
//   end      <files renamed> <index after the last renamed file>
//   back     <index>                  Undo gave the file of that record its old name back
//   undid    <given back> <left>      the end of one Undo; a later one takes what is left
//   undone   <given back> <left>      as written by earlier versions: the run is over for Undo
// A "rename" line reaches the disk before the rename it describes is tried; "landed" lines and
// the end follow later, so a crash may take some of them. The index is the file's place in the
// run's list. The records are mostly in the order of their indexes, but not always: a rename the
// run did not foresee (its file appeared during the run, or a name went another way) gets its
// record when the run comes to it, after those written ahead; a later record of an index
// replaces an earlier one.
//
// The checksum of a line is the CRC-32 of every line before it and of this one up to its last
// tab, so a changed, removed, added or moved line makes it and all after it fail. A crash can
// only cut the file's end off: a last line without its line break, or a tail of zero bytes where
// the system had not yet written the data. Such a tail is left out and the lines before it are
// followed, each still checked by Undo against the file it names. Any whole line whose checksum
// fails, or a head that is not whole, makes the journal refused: it was changed by hand or the
// disk is damaged, and it is not followed at all. A journal cut exactly at a line break cannot be
// told from a run that crashed there; following it is safe, as every line before is intact.
namespace rename_journal {

// How many runs that can still be undone keep their journal; older ones, and those with nothing
// left to give back, are removed after each run.
inline constexpr int KEPT_RUNS = 10;

// The user's state folder for journals: $XDG_STATE_HOME/ambrel, by default
// ~/.local/state/ambrel, on Unix; %LOCALAPPDATA%\ambrel on Windows.
QString folder();

// The journals in folder, oldest first.
QStringList journals(const QString &folder);

// Keeps the newest keep journals of folder that may still be undone and removes the others. A
// journal held by a run or an Undo, in this process or another, is never removed.
void prune(const QString &folder, int keep = KEPT_RUNS);

// The escaping the journal uses for names and values; unescaped() gives nothing for a text that
// no escaped name can be.
QByteArray escaped(const QString &text);
std::optional<QString> unescaped(QByteArrayView text);

// CRC-32 (the one of zip and PNG), carried on from crc over bytes.
quint32 crc32(quint32 crc, QByteArrayView bytes);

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

// Builds the lines of one journal, with their checksums, for JournalFile::append().
class JournalLines
{
public:
    // Continues after the lines read so far (see Reading::crc), or starts a new journal.
    explicit JournalLines(quint32 crc = 0)
        : m_crc(crc)
    {
    }

    void head(const RenameRequest &request);
    void rename(int index, const QString &from, const QString &to, const FileSnapshot &snapshot);
    void landed(int index, const QString &to);
    void end(qint64 renamed, int after_last);
    void back(int index);
    void undid(qsizetype given_back, qsizetype left);

    bool isEmpty() const { return m_text.isEmpty(); }
    // The lines built since the last take(); hands them over.
    QByteArray take() { return std::exchange(m_text, {}); }

private:
    void line(QByteArray text);
    // The folder's number in this journal, with its line written the first time.
    int folder_number(const QString &directory);

    QByteArray m_text;
    quint32 m_crc;
    QHash<QString, int> m_folders;
    QString m_last_directory;
    int m_last_folder = -1;
};

// What a journal says, once read and checked.
struct Reading
{
    enum class State { Unfinished, Finished, Undone };

    QString path;
    // Why the journal may not be followed, in the words of a box; empty when it may.
    QString problem;
    State state = State::Unfinished;
    bool tail_cut = false;  // its end was cut off, as a crash leaves it, and left out
    QDateTime started;      // when the run began, UTC; invalid where its head does not say
    // The renames that may have happened and that no Undo has given back yet, in the run's order
    // (of their indexes); in an unfinished run each is unconfirmed.
    QList<RenameRecord> records;
    qsizetype given_back = 0;  // records an earlier Undo gave back
    qint64 intact_size = 0;  // bytes up to the end of the last whole, checked line
    quint32 crc = 0;         // the checksum chain after that line

    bool can_be_undone() const { return problem.isEmpty() && state != State::Undone && !records.isEmpty(); }
};

Reading read(const QString &path, const QByteArray &text);

// A run that Undo Rename can take back, as the window and the command line describe it.
struct UndoableRun
{
    QString path;         // its journal
    QDateTime started;    // UTC; invalid where unknown
    qsizetype files = 0;  // the renames left to give back
    QStringList folders;  // where those files are, absolute
    bool unfinished = false;
    // Whether Undo can give something back now: a file still under its new name whose old name
    // is free. A run whose files a later run renamed again is ready once that one is undone.
    bool ready = false;
    // Why its journal may not be followed; such a run is offered only as the newest, so that
    // Undo can say why, and passed over below newer ones.
    QString problem;
};

// The runs Undo Rename can take back, newest first, as an editor's undo takes its steps: those
// with renames left to give back, not going on in another window or command line; runs without
// renames and runs given back in full are passed over. With first_only, just the newest that is
// ready (see UndoableRun::ready): the one Undo takes back next.
struct UndoHistory
{
    QList<UndoableRun> runs;
    int busy = 0;  // runs passed over because they are going on, or being undone, elsewhere
};
UndoHistory undo_history(const QString &folder = rename_journal::folder(), bool first_only = true);

// "Undo renaming of 30 files in ren/, today 14:02": what Undo Rename will take back, for its
// tooltip and its accessible description.
QString describe(const UndoableRun &run, const QDateTime &now = QDateTime::currentDateTime());

// The journal of the newest run Undo Rename can take back (see undo_history()); empty for none.
QString undoable_run(const QString &folder = rename_journal::folder());

// Takes back what is left of the run of the journal at path (see undo_renames()) and notes in
// the journal which files were given back, so that a later Undo takes only what is still left;
// a journal changed or damaged is refused with the reason, and nothing moves. With dry_run it
// only looks, and writes nothing.
// nothing_left is set when the run had nothing left to give back (another Undo took it first).
RunOutcome undo_journal(const QString &path, const RenameProbes &probes = {}, QList<UndoStep> *steps = nullptr,
                        QList<RenameRecord> *records = nullptr, bool dry_run = false, bool *nothing_left = nullptr);

// Takes back the newest run Undo Rename can take back now (see undo_history()), looked for at
// this moment; path gets its journal and busy the runs passed over as going on elsewhere.
// "No rename run can be undone." when there is none.
RunOutcome undo_next(QString *path = nullptr, const RenameProbes &probes = {}, QList<UndoStep> *steps = nullptr,
                     QList<RenameRecord> *records = nullptr, bool dry_run = false, int *busy = nullptr);

} // namespace rename_journal
