#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <set>
#include <utility>

class QFileDevice;

// What the program asks of the system about files beyond what Qt offers, behind one interface:
// platform_posix.cpp answers on Linux, macOS and the other Unix systems, platform_windows.cpp on
// Windows, and a build compiles only the one of its system. Errors come in the system's own
// words, in the user's language.
namespace platform {

// --- Entries

// What the system tells of a directory entry.
struct EntryStatus
{
    quint64 volume = 0;  // the device on Unix, the volume's serial number on Windows
    quint64 file = 0;    // the inode, or the file index: with volume, which file it is
    qint64 size = 0;
    // When the content last changed, in nanoseconds since 1970 (UTC), as finely as the file
    // system keeps it: QFileInfo's times stop at milliseconds.
    qint64 modified_ns = 0;
    // The same time in the system's own count (since 1970 on Unix; on Windows FILETIME's 100 ns
    // steps since 1601, times 100): journals keep it to know a file again, so it stays as it is.
    qint64 modified_stamp = 0;
    bool folder = false;
};

// The entry at path itself, a symbolic link not followed; nothing when there is no such entry or
// it cannot be asked.
std::optional<EntryStatus> entry_status(const QString &path);
// The same of what path leads to, symbolic links followed.
std::optional<EntryStatus> file_status(const QString &path);

// Whether anything is at path, a dangling symbolic link too.
bool entry_exists(const QString &path);

// What path leads to, symbolic links followed, as QFileInfo's isDir() and isFile() tell it: one
// look, for lists of many thousands of names.
enum class PathKind { Missing, Folder, RegularFile, Other };
PathKind path_kind(const QString &path);

// path_kind for each name of a list, in the list's order. Where the list names many entries of
// one folder, the folder is read once and tells their kinds, instead of a look at each: 10,000
// files of a folder cost one listing. A name the listing cannot tell (a symbolic link, a type the
// file system does not give, a name it does not hold) gets its own look, so every answer is the
// one path_kind gives.
class PathKinds
{
public:
    explicit PathKinds(const QStringList &paths);
    ~PathKinds();
    PathKinds(const PathKinds &) = delete;
    PathKinds &operator=(const PathKinds &) = delete;

    PathKind of(qsizetype index);

private:
    struct Folders;
    QStringList m_paths;
    std::unique_ptr<Folders> m_folders;  // nothing where each name gets its own look
};

// Whether a and b are one directory entry, as a file system that ignores letter case shows one
// entry under two spellings. A file with several hard links does not prove it on Unix, where two
// of its names may be told apart by case alone.
bool same_entry(const QString &a, const QString &b);

// Whether the file systems of this system take names that differ only in letter case for one
// name, as they do by default on Windows and macOS.
bool names_fold_case();

// Whether a file can be removed while it is open (and locked) here.
bool removes_open_files();

// The regular files this process holds open, as (volume, file) of EntryStatus. Empty where the
// system does not tell, as on Windows.
std::set<std::pair<quint64, quint64>> files_open_here();

// --- Folders

// An entry of a folder, as FolderReader lists it.
struct FolderEntry
{
    enum class Kind { File, Folder, LinkToFolder };

    QString name;  // as paths::shown_name spells it where it is not held
    Kind kind = Kind::File;
    bool held = true;  // the name is held exactly (paths::holds_exactly)
};

// Reads the entries of a folder one at a time: files, folders and links to either, without "."
// and "..". Where names are bytes that need not be text (the Unix systems other than macOS), the
// folder is read by its raw names, so that one the program's text cannot hold is told apart
// instead of being taken for another.
class FolderReader
{
public:
    FolderReader() = default;
    ~FolderReader() { close(); }
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    bool open(const QString &path);
    void close();
    // The next entry, or nothing at the end of the listing (or when reading it fails).
    std::optional<FolderEntry> next();

private:
    // What the system's listing keeps: a DIR where names are read raw, a QDirIterator elsewhere.
    void *m_listing = nullptr;
};

// --- Renames

// One attempt at a rename that never replaces, where the system can check and rename in one
// step (Linux's renameat2 with RENAME_NOREPLACE, Windows' MoveFileEx without flags, which never
// copies either). Unsupported means this system or file system cannot.
enum class NoReplace { Done, Exists, Failed, Unsupported };
NoReplace rename_no_replace(const QString &from, const QString &to, QString &error);
// Whether rename_no_replace can rename at all here, rather than always answering Unsupported.
bool can_rename_no_replace();

// Renames a file to another spelling of its own name on a file system that ignores letter case.
bool rename_to_own_spelling(const QString &from, const QString &to, QString &error);

// The system's words for a file that is not there, and for a name longer than the file system
// takes.
QString missing_file_error();
QString name_too_long_error();

// --- Writing and syncing

// Flushes a folder's entries to disk, where the system has a call for it. Returns why it failed,
// or an empty string.
QString sync_folder(const QString &folder);

// Makes what was written to an open file durable. Returns why it failed, or an empty string.
QString sync_file(QFileDevice &file);

// Writes bytes at offset at of an open file, past Qt's buffers, where a full disk is reported in
// the system's words rather than as an unknown error. After a failure, error says why and the
// file is cut back to at, so that no part of bytes stays; CutFailed when that failed too.
enum class Written { Done, Failed, CutFailed };
Written write_at(QFileDevice &file, qint64 at, QByteArrayView bytes, QString &error);

// Why writes to an open file fail, asked by one more write at its end, for a failure Qt could
// only call an unknown error; empty where the system does not say.
QString write_failure_reason(QFileDevice &file);

// Gives target the modification and access times of source to the nanosecond. Nothing where the
// system offers no finer way than Qt's milliseconds.
std::optional<bool> copy_file_times(QFileDevice &source, QFileDevice &target);

// --- Memory

// Asks the system to back the 2 MB blocks inside a large buffer not yet written with large pages:
// written first, a 100-megapixel picture otherwise takes a page fault for every 4 KB, which costs
// as much as a quarter of converting it. A request the system cannot take changes nothing.
void prefer_large_pages(void *data, qsizetype size);

// --- Locks

// Locks the whole of an open file without waiting, until this opening of it is closed: a shared
// lock keeps out exclusive ones, an exclusive lock every other. busy is set when another opening,
// in this process or another, holds a lock that keeps this one out. A lock held by a process
// that died goes with it.
enum class Lock { Shared, Exclusive };
bool lock_file(QFileDevice &file, Lock kind, bool &busy, QString &error);

} // namespace platform
