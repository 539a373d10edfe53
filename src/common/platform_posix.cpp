#include "common/platform.h"

#include "common/native_path.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Not qt_error_string: it has English words of its own for a few codes, ENOENT among them, where
// the system speaks the user's language.
QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

EntryStatus status_of(const struct stat &info)
{
    EntryStatus status;
    status.volume = quint64(info.st_dev);
    status.file = quint64(info.st_ino);
    status.size = qint64(info.st_size);
#ifdef Q_OS_DARWIN
    const auto &time = info.st_mtimespec;
#else
    const auto &time = info.st_mtim;
#endif
    status.modified_ns = qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
    status.modified_stamp = status.modified_ns;
    status.folder = S_ISDIR(info.st_mode);
    return status;
}

} // namespace

std::optional<EntryStatus> entry_status(const QString &path)
{
    struct stat info;
    if (::lstat(NativePath(path).data(), &info) != 0)
        return std::nullopt;
    return status_of(info);
}

std::optional<EntryStatus> file_status(const QString &path)
{
    struct stat info;
    if (::stat(NativePath(path).data(), &info) != 0)
        return std::nullopt;
    return status_of(info);
}

bool entry_exists(const QString &path)
{
    // The entry itself, so that a dangling symbolic link counts.
    return entry_status(path).has_value();
}

bool same_entry(const QString &a, const QString &b)
{
    struct stat info_a;
    struct stat info_b;
    if (::lstat(NativePath(a).data(), &info_a) != 0
        || ::lstat(NativePath(b).data(), &info_b) != 0)
        return false;
    // With a second hard link the two names may be two entries; only a file with a single link
    // that shows under both names proves the file system folds letter case.
    return info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino && info_a.st_nlink == 1;
}

bool names_fold_case()
{
#ifdef Q_OS_DARWIN
    return true;
#else
    return false;
#endif
}

bool removes_open_files()
{
    return true;
}

NoReplace rename_no_replace(const QString &from, const QString &to, QString &error)
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, NativePath(from).data(), AT_FDCWD, NativePath(to).data(), RENAME_NOREPLACE) == 0)
        return NoReplace::Done;
    const int code = errno;
    if (code == EINVAL || code == ENOSYS)
        return NoReplace::Unsupported;
    error = system_error(code);
    return code == EEXIST ? NoReplace::Exists : NoReplace::Failed;
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(error);
    return NoReplace::Unsupported;
#endif
}

bool can_rename_no_replace()
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    return true;
#else
    return false;
#endif
}

bool rename_to_own_spelling(const QString &from, const QString &to, QString &error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = system_error(errno);
    return false;
}

QString missing_file_error()
{
    return system_error(ENOENT);
}

QString name_too_long_error()
{
    return system_error(ENAMETOOLONG);
}

QString sync_folder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString error;
    if (descriptor < 0 || ::fsync(descriptor) != 0)
        error = system_error(errno);
    if (descriptor >= 0)
        ::close(descriptor);
    return error;
}

QString sync_file(QFileDevice &file)
{
    if (::fsync(file.handle()) != 0)
        return system_error(errno);
    return QString();
}

Written write_at(QFileDevice &file, qint64 at, QByteArrayView bytes, QString &error)
{
    const int descriptor = file.handle();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::pwrite(descriptor, bytes.data() + written, size_t(bytes.size() - written),
                                      off_t(at + written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            error = system_error(done < 0 ? errno : ENOSPC);
            return ::ftruncate(descriptor, off_t(at)) == 0 ? Written::Failed : Written::CutFailed;
        }
        written += done;
    }
    return Written::Done;
}

QString write_failure_reason(QFileDevice &file)
{
    const int descriptor = file.handle();
    if (descriptor < 0 || ::lseek(descriptor, 0, SEEK_END) < 0)
        return QString();
    static const char zeros[1 << 16] = {};
    if (::write(descriptor, zeros, sizeof zeros) < 0)
        return system_error(errno);
    return QString();
}

std::optional<bool> copy_file_times(QFileDevice &source, QFileDevice &target)
{
#ifdef Q_OS_LINUX
    struct stat source_stat;
    if (::fstat(source.handle(), &source_stat) != 0)
        return false;
    const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
    return ::futimens(target.handle(), times) == 0;
#else
    Q_UNUSED(source);
    Q_UNUSED(target);
    return std::nullopt;
#endif
}

bool lock_file(QFileDevice &file, Lock kind, bool &busy, QString &error)
{
    // flock, not fcntl: its lock belongs to this opening of the file, so a second opening in
    // the same process is kept out too, and closing one does not drop another's lock.
    if (::flock(file.handle(), (kind == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        error = system_error(errno);
        return false;
    }
    return true;
}

} // namespace platform
