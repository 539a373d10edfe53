#include "common/no_replace_rename.h"

#include "common/native_path.h"
#include "common/windows_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_WIN
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// The absolute, clean path in the form MoveFileExW takes, the long form when it needs it.
std::wstring win32_path(const QString &path)
{
    return windows_paths::win32_form(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdWString();
}
#endif

#ifndef Q_OS_WIN
// Not qt_error_string: it has English words of its own for a few codes, ENOENT among them, where
// the system speaks the user's language.
QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
#endif

} // namespace

bool rename_without_replacing(const QString &from, const QString &to, QString &error)
{
#ifdef Q_OS_WIN
    // Not QFile::rename: when the move fails it copies the data and deletes the source, and on
    // Windows a copy lands where no rename would: a name such as "NUL" or "con.txt" is a device
    // that swallows the data, "12:30.jpg" a hidden stream of a file "12". The file would be gone.
    if (::MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), 0))
        return true;
    error = qt_error_string(int(::GetLastError()));
    return false;
#else
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = system_error(errno);
        return false;
    }
#endif
    QFile file(from);
    if (file.rename(to))
        return true;
    // QFile words a source that is gone its own way; the preview shows the system's words.
    const QFileInfo source(from);
    error = source.exists() || source.isSymLink() ? file.errorString() : missing_source_error();
    return false;
#endif
}

RenameAttempt try_rename_without_replacing(const QString &from, const QString &to, QString &error)
{
#ifdef Q_OS_WIN
    if (::MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), 0))
        return RenameAttempt::Done;
    const DWORD code = ::GetLastError();
    error = qt_error_string(int(code));
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? RenameAttempt::Exists : RenameAttempt::Failed;
#elif defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, NativePath(from).data(), AT_FDCWD, NativePath(to).data(), RENAME_NOREPLACE) == 0)
        return RenameAttempt::Done;
    const int code = errno;
    if (code == EINVAL || code == ENOSYS)
        return RenameAttempt::Unsupported;
    error = system_error(code);
    return code == EEXIST ? RenameAttempt::Exists : RenameAttempt::Failed;
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(error);
    return RenameAttempt::Unsupported;
#endif
}

bool rename_to_own_spelling(const QString &from, const QString &to, QString &error)
{
#ifdef Q_OS_WIN
    // MoveFileEx changes the letter case of a file's own name without being told to replace, so
    // the ordinary no-replace move serves.
    return rename_without_replacing(from, to, error);
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = system_error(errno);
    return false;
#endif
}

bool can_try_rename_without_replacing()
{
#if defined(Q_OS_WIN) || (defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE))
    return true;
#else
    return false;
#endif
}

QString missing_source_error()
{
#ifdef Q_OS_WIN
    return qt_error_string(ERROR_FILE_NOT_FOUND);
#else
    return system_error(ENOENT);
#endif
}

QString name_too_long_error()
{
#ifdef Q_OS_WIN
    // NTFS and FAT refuse a name part longer than 255 units as an invalid name, not as too long.
    return qt_error_string(ERROR_INVALID_NAME);
#else
    return system_error(ENAMETOOLONG);
#endif
}
