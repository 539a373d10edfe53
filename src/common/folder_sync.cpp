#include "common/folder_sync.h"

#ifdef Q_OS_UNIX
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

QString sync_folder_entries(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString error;
    if (descriptor < 0 || ::fsync(descriptor) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    if (descriptor >= 0)
        ::close(descriptor);
    return error;
#else
    Q_UNUSED(folder);
    return QString();
#endif
}
