#include "converting/output_file.h"

#include "common/file_identity.h"
#include "common/folder_sync.h"
#include "common/no_replace_rename.h"
#include "common/paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <QDir>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace output_file {

namespace {

// Far more than any folder holds; the bound only keeps a broken file system from looping.
constexpr int MAX_NUMBER = 100000;

bool is_taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link still holds its name
}

QString sync_to_disk(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#elif defined(Q_OS_WIN)
    // Windows keeps written data in its cache and may lose it in a crash while the deletion of
    // the source, a change of the folder, already stands.
    // Qt hands out a C runtime descriptor wrapping its own handle; the CRT aborts on a bad one,
    // so it is checked before it is passed on.
    const int descriptor = file.handle();
    if (descriptor < 0)
        return u"the new file has no handle to flush"_s;
    const intptr_t handle = ::_get_osfhandle(descriptor);
    if (handle == -1 || !::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)))
        return qt_error_string(int(::GetLastError()));
#else
    Q_UNUSED(file);
#endif
    return QString();
}

// Qt reports a write that the file system cut short (a full disk or quota, a file size limit) as
// "Unknown error": the system said why only to the next write, which Qt never made. One more
// write at the end of the doomed temporary file asks again.
QString failed_write_reason(QFileDevice &file, const QString &error)
{
#ifdef Q_OS_UNIX
    const int descriptor = file.handle();
    if (descriptor < 0 || ::lseek(descriptor, 0, SEEK_END) < 0)
        return error;
    static const char zeros[1 << 16] = {};
    if (::write(descriptor, zeros, sizeof zeros) < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(file);
#endif
    return error;
}

} // namespace

QString sync_folder(const QString &folder)
{
    const QString error = sync_folder_entries(folder);
    if (folder_synced)
        folder_synced(folder);
    return error;
}

QString numbered_path(const QString &wanted_path, int number)
{
    if (number == 0)
        return wanted_path;
    const paths::StemAndExtension parts = paths::split_extension(paths::base_name(wanted_path));
    return paths::join(paths::directory_part(wanted_path),
                       parts.stem + QLatin1Char('_') + QString::number(number) + parts.extension);
}

Placed write_new(const QString &wanted_path, const Encoder &encode, QFileDevice::Permissions permissions, bool sync,
                 const Finisher &finish)
{
    const QString folder = QFileInfo(wanted_path).absolutePath();
    QTemporaryFile temporary(folder + u"/.converting-XXXXXX.part"_s);
    if (!temporary.open())
        return {QString(), u"cannot create a file in %1: %2"_s.arg(folder, temporary.errorString())};

    QString error = encode(temporary);
    if (error.isEmpty() && temporary.error() != QFileDevice::NoError)
        error = temporary.errorString();  // a write refused on the way, for example on a full disk
    if (error.isEmpty() && !temporary.flush())
        error = temporary.errorString();
    if (error.isEmpty() && finish) {
        error = finish(temporary);
        if (error.isEmpty() && !temporary.flush())
            error = temporary.errorString();
    }
    if (!error.isEmpty())
        return {QString(), failed_write_reason(temporary, error)};  // the temporary file removes itself
    if (sync)
        error = sync_to_disk(temporary);
    if (!error.isEmpty())
        return {QString(), error};
    temporary.setPermissions(permissions);  // cosmetic: a failure leaves the owner's default

    for (int number = 0; number < MAX_NUMBER; ++number) {
        const QString candidate = numbered_path(wanted_path, number);
        if (is_taken(candidate))
            continue;
        if (temporary.rename(candidate)) {
            // Otherwise the destructor would remove the file under its new name.
            temporary.setAutoRemove(false);
            if (sync) {
                if (const QString folder_error = sync_folder(folder); !folder_error.isEmpty())
                    return {candidate, u"its folder could not be flushed to disk: %1"_s.arg(folder_error)};
            }
            return {candidate, QString()};
        }
        if (!is_taken(candidate))  // not a name taken meanwhile, a real failure
            return {QString(), temporary.errorString()};
    }
    return {QString(), u"no free file name next to %1"_s.arg(wanted_path)};
}

Placed move_new(const QString &source_path, const QString &wanted_path)
{
    for (int number = 0; number < MAX_NUMBER; ++number) {
        const QString candidate = numbered_path(wanted_path, number);
        if (is_taken(candidate))
            continue;
        QString error;
        if (rename_without_replacing(source_path, candidate, error))
            return {candidate, QString()};
        if (!is_taken(candidate))  // not a name taken meanwhile, a real failure
            return {QString(), error};
    }
    return {QString(), u"no free file name next to %1"_s.arg(wanted_path)};
}

bool copy_file_times(QFileDevice &source, QFileDevice &file)
{
    // Bytes still buffered would be written afterwards and stamp the file with the present.
    if (!file.flush())
        return false;
#ifdef Q_OS_LINUX
    // To the nanosecond, where QDateTime stops at milliseconds: files saved within one
    // millisecond keep their order.
    struct stat source_stat;
    if (::fstat(source.handle(), &source_stat) != 0)
        return false;
    const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
    return ::futimens(file.handle(), times) == 0;
#else
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    if (!modified.isValid() || !file.setFileTime(modified, QFileDevice::FileModificationTime))
        return false;
    const QDateTime accessed = source.fileTime(QFileDevice::FileAccessTime);
    if (accessed.isValid())
        file.setFileTime(accessed, QFileDevice::FileAccessTime);
    return true;
#endif
}

QString copy_bytes(QFile &source, QIODevice &device)
{
    if (!source.seek(0))
        return source.errorString();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return source.errorString();
        if (got == 0)
            return QString();
        if (device.write(buffer.constData(), got) != got)
            return device.errorString();
    }
}

bool same_file(const QString &first, const QString &second)
{
#ifdef Q_OS_WIN
    // Identity, not spelling: in a folder marked case-sensitive, photo.png and PHOTO.png are two
    // files. A symbolic link counts as a file of its own here, which at worst converts its target
    // beside it.
    const std::optional<FileIdentity> identity = file_identity(first);
    return identity && identity == file_identity(second);
#else
    struct stat first_stat;
    struct stat second_stat;
    if (::stat(QFile::encodeName(first).constData(), &first_stat) != 0
        || ::stat(QFile::encodeName(second).constData(), &second_stat) != 0)
        return false;
    return first_stat.st_dev == second_stat.st_dev && first_stat.st_ino == second_stat.st_ino;
#endif
}

} // namespace output_file
