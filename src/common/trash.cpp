#include "common/trash.h"

#include "common/freedesktop_trash.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace trash {

QString move_to_trash(const QString &path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Not QFile::moveToTrash: where the trash cannot take a file (a name too long for its
    // information file, a full disk, a folder it cannot write) Qt tries again without end, and
    // the worker that called it hangs.
    return freedesktop::move_to_trash(QFile::encodeName(path));
#else
    QFile file(path);
    if (file.moveToTrash())
        return {};
    const QString reason = file.errorString();
    return reason.isEmpty() ? u"the trash did not take the file"_s : reason;
#endif
}

Removal move_or_delete(const QString &path)
{
    Removal removal;
    const QString refused = move_to_trash(path);
    if (refused.isEmpty()) {
        removal.kind = Removal::Kind::Trashed;
        return removal;
    }
    QFile file(path);
    if (file.remove()) {
        removal.kind = Removal::Kind::Deleted;
        removal.reason = refused;
    } else {
        removal.kind = Removal::Kind::Failed;
        removal.reason = file.errorString();
    }
    return removal;
}

bool move_or_delete(QFile &file)
{
    // The deletion goes through the file itself, so that its error says why where it fails.
    return move_to_trash(file.fileName()).isEmpty() || file.remove();
}

} // namespace trash
