#include "common/no_replace_rename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdio>
#include <cstring>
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
// The path in the form Win32 takes. Only a path too long for the plain form gets the "\\?\"
// prefix, as that form also turns off the name rules (a device name such as NUL becomes an
// ordinary file name there).
std::wstring win32_path(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.size() >= MAX_PATH - 1 && !native.startsWith(u"\\\\?\\"_s)) {
        if (native.startsWith(u"\\\\"_s))
            native = u"\\\\?\\UNC\\"_s + native.mid(2);
        else
            native = u"\\\\?\\"_s + native;
    }
    return native.toStdWString();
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
