#include "common/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace trash {

namespace {

// Qt falls back to the home trash, $XDG_DATA_HOME/Trash, for files on volumes without a trash
// of their own. When it cannot make that folder (its parent is missing, as on a fresh account,
// or is no folder) it moves the file into "files" below the working directory and reports
// success. The home trash is made here first, with the owner-only access Qt gives it, so Qt
// always finds it; where it cannot be made there is no trash to use.
bool home_trash_ready()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    const QString home_trash = data + QStringLiteral("/Trash");
    QDir().mkdir(home_trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(home_trash).isDir();
#else
    return true;
#endif
}

} // namespace

bool move_or_delete(QFile &file)
{
    if (home_trash_ready() && file.moveToTrash())
        return true;
    return file.remove();
}

} // namespace trash
