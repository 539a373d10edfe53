#include "common/platform.h"

#include "common/platform_qt_folders.h"
#include "common/windows_paths.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <io.h>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The absolute, clean path in the form the wide Win32 calls take, the long form when it needs it.
std::wstring win32_path(const QString &path)
{
    return windows_paths::win32_form(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdWString();
}

// FILETIME counts 100-nanosecond steps since 1601; this many of them lie before 1970.
constexpr qint64 STEPS_BEFORE_1970 = 116444736000000000;

std::optional<EntryStatus> status_of(const QString &path, DWORD flags)
{
    // No access rights are needed to ask for the identity.
    const HANDLE handle = ::CreateFileW(win32_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known)
        return std::nullopt;
    EntryStatus status;
    status.volume = info.dwVolumeSerialNumber;
    status.file = (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow);
    status.size = qint64((quint64(info.nFileSizeHigh) << 32) | quint64(info.nFileSizeLow));
    const qint64 steps =
        qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | quint64(info.ftLastWriteTime.dwLowDateTime));
    status.modified_ns = (steps - STEPS_BEFORE_1970) * 100;
    status.modified_stamp = steps * 100;
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return status;
}

// The Win32 handle behind the C runtime descriptor Qt hands out; the runtime aborts on a bad
// descriptor, so it is checked before it is passed on.
HANDLE handle_of(QFileDevice &file)
{
    const int descriptor = file.handle();
    if (descriptor < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

} // namespace

std::optional<EntryStatus> entry_status(const QString &path)
{
    // Reparse points (symbolic links, junctions) are not followed.
    return status_of(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<EntryStatus> file_status(const QString &path)
{
    return status_of(path, 0);
}

PathKind path_kind(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() ? PathKind::Folder : info.isFile() ? PathKind::RegularFile
                                           : info.exists() ? PathKind::Other
                                                           : PathKind::Missing;
}

// Each name gets its own look: a folder's listing here spells names as the file system keeps
// them, not as the list gives them, and one that differs in letter case still names the file.
struct PathKinds::Folders
{
};

PathKinds::PathKinds(const QStringList &paths)
    : m_paths(paths)
{
}

PathKinds::~PathKinds() = default;

PathKind PathKinds::of(qsizetype index)
{
    return path_kind(m_paths.at(index));
}

bool entry_exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool same_entry(const QString &a, const QString &b)
{
    // Identity, not spelling: in a folder marked case-sensitive, photo.jpg and PHOTO.jpg are two.
    const std::optional<EntryStatus> status_a = entry_status(a);
    const std::optional<EntryStatus> status_b = status_a ? entry_status(b) : std::nullopt;
    return status_b && status_a->volume == status_b->volume && status_a->file == status_b->file;
}

bool names_fold_case()
{
    return true;
}

bool removes_open_files()
{
    return false;
}

std::set<std::pair<quint64, quint64>> files_open_here()
{
    // Not asked: Windows removes no file while it is open (removes_open_files), so a caller could
    // do nothing with the answer.
    return {};
}

NoReplace rename_no_replace(const QString &from, const QString &to, QString &error)
{
    // Not QFile::rename: when the move fails it copies the data and deletes the source, and on
    // Windows a copy lands where no rename would: a name such as "NUL" or "con.txt" is a device
    // that swallows the data, "12:30.jpg" a hidden stream of a file "12". The file would be gone.
    if (::MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), 0))
        return NoReplace::Done;
    const DWORD code = ::GetLastError();
    error = qt_error_string(int(code));
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? NoReplace::Exists : NoReplace::Failed;
}

bool can_rename_no_replace()
{
    return true;
}

bool rename_to_own_spelling(const QString &from, const QString &to, QString &error)
{
    // MoveFileEx changes the letter case of a file's own name without being told to replace, so
    // the ordinary no-replace move serves.
    return rename_no_replace(from, to, error) == NoReplace::Done;
}

QString missing_file_error()
{
    return qt_error_string(ERROR_FILE_NOT_FOUND);
}

QString name_too_long_error()
{
    // NTFS and FAT refuse a name part longer than 255 units as an invalid name, not as too long.
    return qt_error_string(ERROR_INVALID_NAME);
}

QString sync_folder(const QString &folder)
{
    // No such call: NTFS journals its folders' entries, and FAT on a removable drive is written
    // through by default.
    Q_UNUSED(folder);
    return QString();
}

QString sync_file(QFileDevice &file)
{
    // Windows keeps written data in its cache and may lose it in a crash while a change of the
    // folder made after it already stands.
    if (file.handle() < 0)
        return u"the file has no handle to flush"_s;
    const HANDLE handle = handle_of(file);
    if (handle == INVALID_HANDLE_VALUE || !::FlushFileBuffers(handle))
        return qt_error_string(int(::GetLastError()));
    return QString();
}

Written write_at(QFileDevice &file, qint64 at, QByteArrayView bytes, QString &error)
{
    if (!file.seek(at) || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        error = file.errorString();
        file.resize(at);
        return Written::Failed;
    }
    return Written::Done;
}

QString write_failure_reason(QFileDevice &file)
{
    Q_UNUSED(file);
    return QString();
}

std::optional<bool> copy_file_times(QFileDevice &source, QFileDevice &target)
{
    Q_UNUSED(source);
    Q_UNUSED(target);
    return std::nullopt;
}

void prefer_large_pages(void *, qsizetype)
{
    // Large pages need a privilege ordinary users lack.
}

bool lock_file(QFileDevice &file, Lock kind, bool &busy, QString &error)
{
    const HANDLE handle = handle_of(file);
    OVERLAPPED whole = {};
    const DWORD flags = kind == Lock::Shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (handle == INVALID_HANDLE_VALUE
        || !::LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : ::GetLastError();
        busy = code == ERROR_LOCK_VIOLATION;
        error = qt_error_string(int(code));
        return false;
    }
    return true;
}

} // namespace platform
