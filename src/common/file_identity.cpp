#include "common/file_identity.h"

#include "common/native_path.h"
#include "common/windows_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

std::optional<FileSnapshot> file_snapshot(const QString &path)
{
#ifdef Q_OS_WIN
    const std::wstring native =
        windows_paths::win32_form(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdWString();
    // No access rights are needed to ask for the identity; reparse points are not followed.
    const HANDLE handle = ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known)
        return std::nullopt;
    FileSnapshot snapshot;
    snapshot.identity = {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
    snapshot.size = qint64((quint64(info.nFileSizeHigh) << 32) | quint64(info.nFileSizeLow));
    // 100-nanosecond intervals.
    snapshot.modified_ns =
        qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | quint64(info.ftLastWriteTime.dwLowDateTime)) * 100;
    return snapshot;
#else
    struct stat info;
    if (::lstat(NativePath(path).data(), &info) != 0)
        return std::nullopt;
    FileSnapshot snapshot;
    snapshot.identity = {quint64(info.st_dev), quint64(info.st_ino)};
    snapshot.size = qint64(info.st_size);
#ifdef Q_OS_MACOS
    snapshot.modified_ns = qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    snapshot.modified_ns = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
    return snapshot;
#endif
}

std::optional<FileIdentity> file_identity(const QString &path)
{
    const std::optional<FileSnapshot> snapshot = file_snapshot(path);
    if (!snapshot)
        return std::nullopt;
    return snapshot->identity;
}
