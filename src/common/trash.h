#pragma once

#include <QString>

class QFile;

// Files are taken away the way the desktop does: into the trash (the Recycle Bin on Windows),
// from where the user can bring them back. Nothing is kept between calls, so files may be taken
// away from several threads at once.
namespace trash {

// What became of a file taken away.
struct Removal
{
    enum class Kind { Trashed, Deleted, Failed };
    Kind kind = Kind::Failed;
    // Deleted: why the trash could not take the file (the system's words, e.g. "No space left on device").
    // Failed: why the file could not be deleted either.
    QString reason;
};
// Into the trash; where the trash cannot take it, deleted. Never blocks for long, never loops.
Removal move_or_delete(const QString &path);
// Into the trash only: an empty string when done, else why not. The file stays where it was then.
QString move_to_trash(const QString &path);

// A closed file into the trash, or deleted where the trash cannot take it. False when it could
// be neither; the file's error then says why the deletion failed.
bool move_or_delete(QFile &file);

} // namespace trash
