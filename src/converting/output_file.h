#pragma once

#include <QFileDevice>
#include <QString>

#include <functional>

class QFile;
class QIODevice;

namespace output_file {

// Writes the new file's bytes into device; returns why that failed, or an empty string.
using Encoder = std::function<QString(QIODevice &device)>;

struct Placed
{
    QString path;   // where the file now is; empty when nothing was written
    QString error;  // why nothing was written
};

// wanted_path with "_number" after its stem; number 0 gives wanted_path itself.
QString numbered_path(const QString &wanted_path, int number);

// Writes a new file at wanted_path, or at the first free numbered_path() when something is
// already there. The bytes go to a temporary file in the same folder that is moved into place
// only when complete, by a rename that never replaces anything, so a failed encode leaves
// nothing behind and no existing file is ever touched. With sync the data is on disk before
// the function returns, for callers that are about to delete the only other copy.
Placed write_new(const QString &wanted_path, const Encoder &encode, QFileDevice::Permissions permissions,
                 bool sync);

// Moves the file at source_path to wanted_path, or to the first free numbered_path() when
// something is already there, never replacing anything. The file keeps its bytes, dates and
// permissions.
Placed move_new(const QString &source_path, const QString &wanted_path);

// Copies what remains to be read of source, from its start, into device; returns why that
// failed, or an empty string. An Encoder for carrying a file over unchanged.
QString copy_bytes(QFile &source, QIODevice &device);

// Whether both paths name one existing file: the same path, a link to it, or another spelling
// of it on a file system that ignores letter case.
bool same_file(const QString &first, const QString &second);

} // namespace output_file
