#pragma once

#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

#include <QByteArray>
#include <QString>

// The desktop trash of Linux and the BSDs, which every file manager there shares: a folder with
// the files in "files" and, for each, an information file in "info" saying where it came from
// and when. Paths are the system's bytes, so that a name that is not UTF-8 is recorded as it is.
// The pieces below the first are apart so that a volume's trash can be tried on any folder.
namespace trash::freedesktop {

// Into the trash of the file's volume: the home trash where the file lies on its device, else
// the trash at the top folder of the file's own volume (never a copy to another device). An
// empty string when done, else why not; the file stays where it was then.
QString move_to_trash(const QByteArray &path);

// A trash folder, or why there is none.
struct Folder
{
    QByteArray path;
    QString reason;
};

// The trash this user has on the volume whose top folder is top, made where missing: a folder
// in the shared ".Trash" where that is a real folder with the sticky bit, else ".Trash-<uid>".
Folder volume_trash(const QByteArray &top);

// Moves the file at path (absolute, with no symlink among its folders) into the trash folder
// trash under a free name and records where it came from: relative to top, or the whole path
// where top is empty. An empty string when done, else why not.
QString move_into(const QByteArray &path, const QByteArray &trash, const QByteArray &top);

} // namespace trash::freedesktop

#endif
