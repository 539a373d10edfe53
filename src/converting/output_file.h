#pragma once

#include <QFileDevice>
#include <QString>

#include <functional>

class QFile;
class QIODevice;

namespace output_file {

// Writes the new file's bytes into device; returns why that failed, or an empty string.
using Encoder = std::function<QString(QIODevice &device)>;

// Works on the complete new file, open for reading and writing, before it is synced and takes
// its name; returns why the file is no longer whole, or an empty string.
using Finisher = std::function<QString(QFile &file)>;

struct Placed
{
    QString path;   // where the file now is; empty when nothing was written
    // Why nothing was written; with a path, why the file may not survive a power cut yet (its
    // folder could not be flushed), so the only other copy must stay.
    QString error;
};

// Flushes a folder's entries to disk, so that a name just given to a file there survives a power
// cut on file systems that do not order their writes (FAT on a stick). A no-op where the system
// has no such call; returns why it failed, or an empty string.
QString sync_folder(const QString &folder);

// Called after each folder flush with the folder, for tests that check the order of the steps.
inline std::function<void(const QString &folder)> folder_synced;

// wanted_path with "_number" after its stem; number 0 gives wanted_path itself.
QString numbered_path(const QString &wanted_path, int number);

// Writes a new file at wanted_path, or at the first free numbered_path() when something is
// already there. The bytes go to a temporary file in the same folder that is moved into place
// only when complete, by a rename that never replaces anything, so a failed encode leaves
// nothing behind and no existing file is ever touched. finish, when given, runs on the complete
// file before it is synced and renamed, so its changes never show under the final name half
// done. With sync the data, and the folder entry under its new name, are on disk before the
// function returns, for callers that are about to delete the only other copy.
Placed write_new(const QString &wanted_path, const Encoder &encode, QFileDevice::Permissions permissions,
                 bool sync, const Finisher &finish = {});

// Moves the file at source_path to wanted_path, or to the first free numbered_path() when
// something is already there, never replacing anything. The file keeps its bytes, dates and
// permissions.
Placed move_new(const QString &source_path, const QString &wanted_path);

// Gives file the modification time of source, and its access time where the system keeps one,
// so that a folder sorted by date keeps its order. Both are open; file gets no more writes
// afterwards. False when the system refused.
bool copy_file_times(QFileDevice &source, QFileDevice &file);

// Copies what remains to be read of source, from its start, into device; returns why that
// failed, or an empty string. An Encoder for carrying a file over unchanged.
QString copy_bytes(QFile &source, QIODevice &device);

// Whether both paths name one existing file: the same path, a link to it, or another spelling
// of it on a file system that ignores letter case.
bool same_file(const QString &first, const QString &second);

} // namespace output_file
