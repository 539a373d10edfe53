#pragma once

#include "common/file_identity.h"
#include "renaming/rename_run.h"
#include "renaming/rename_undo.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The lines of a rename run's journal (see rename_journal.h for where journals live and how Undo
// follows them): how they are formed and read back, and nothing about files.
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

// The first field of the head, which names the file for what it is.
inline constexpr char HEAD[] = "ambrel rename journal";
// Journals are a few MB for 100,000 files; a file far beyond that is no journal of ours.
inline constexpr qint64 LARGEST = qint64(1) << 30;

// The escaping the journal uses for names and values; unescaped() gives nothing for a text that
// no escaped name can be.
QByteArray escaped(const QString &text);
std::optional<QString> unescaped(QByteArrayView text);

// CRC-32 (the one of zip and PNG), carried on from crc over bytes.
quint32 crc32(quint32 crc, QByteArrayView bytes);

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

// Whether a run may still be undone, from the last whole line of its journal alone (in tail, the
// journal's last bytes): a cheap look for pruning. Nothing when tail holds no whole line.
std::optional<bool> may_be_undone(const QByteArray &tail);

} // namespace rename_journal
