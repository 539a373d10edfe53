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
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    QFile file(from);
    if (file.rename(to))
        return true;
    error = file.errorString();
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
    error = QString::fromLocal8Bit(std::strerror(code));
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
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}
