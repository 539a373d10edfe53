#include "common/platform.h"

#include "common/native_path.h"
#include "common/paths.h"

#include <QFile>
#include <QFileDevice>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// macOS keeps file names as text, which Qt's listing holds: FolderReader reads folders there as it
// does on Windows, and by raw names on the other Unix systems (below).
#ifdef Q_OS_DARWIN
#  include "common/platform_qt_folders.h"
#endif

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

PathKind path_kind(const QString &path)
{
    // A name with a NUL in it names nothing: the system would read it as the name up to the NUL,
    // another file (QFileInfo refuses it the same way).
    struct stat info;
    if (path.isEmpty() || path.contains(QChar(u'\0')) || ::stat(NativePath(path).data(), &info) != 0)
        return PathKind::Missing;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

// Each path of the list as the system gets it, and, for the folders that hold many of the list's
// names, what their listing says of each entry.
struct PathKinds::Folders
{
    struct Name
    {
        QByteArray path;        // the bytes path_kind would hand the system
        qsizetype folder = -1;  // into folders; -1: a name of its own look
        qsizetype name_at = 0;  // where the name starts in path
    };
    struct Folder
    {
        QByteArray path;
        qsizetype names = 0;  // how many of the list's names it holds
        bool read = false;
        std::optional<QHash<QByteArray, unsigned char>> types;  // name -> d_type; nothing: not read
    };

    std::vector<Name> names;
    std::vector<Folder> folders;

    // The listing of a folder pays where the list names a good part of its entries: the size
    // of a folder grows with its entries on the usual file systems (some bytes to a few dozen an
    // entry), so a folder of a million entries is not read for a hundred of its names.
    static constexpr qsizetype FEWEST_NAMES = 64;
    static constexpr qint64 FOLDER_BYTES_PER_NAME = 256;

    void read(Folder &folder)
    {
        folder.read = true;
        struct stat info;
        // A folder that may be read but not searched lists its entries, while a look at each
        // of them is refused: such names get their own look, as they would without the listing.
        if (::stat(folder.path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || qint64(info.st_size) > qint64(folder.names) * FOLDER_BYTES_PER_NAME
            || ::faccessat(AT_FDCWD, folder.path.constData(), X_OK, AT_EACCESS) != 0)
            return;
        DIR *listing = ::opendir(folder.path.constData());
        if (!listing)
            return;
        QHash<QByteArray, unsigned char> types;
        types.reserve(folder.names);
        for (;;) {
            // Only readdir's own failure may count below, not what the insertions leave in errno.
            errno = 0;
            const struct dirent *entry = ::readdir(listing);
            if (!entry)
                break;
            types.insert(QByteArray(entry->d_name), entry->d_type);
        }
        // A listing cut short by an error would tell names that are there as missing.
        if (errno == 0)
            folder.types = std::move(types);
        ::closedir(listing);
    }
};

PathKinds::PathKinds(const QStringList &paths)
    : m_paths(paths)
{
    if (paths.size() < Folders::FEWEST_NAMES)
        return;
    m_folders = std::make_unique<Folders>();
    m_folders->names.resize(std::size_t(paths.size()));
    QHash<QByteArray, qsizetype> folder_index;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        if (path.isEmpty() || path.contains(QChar(u'\0')))
            continue;  // path_kind's own answer
        Folders::Name &name = m_folders->names[std::size_t(i)];
        name.path = QFile::encodeName(path);
        const qsizetype slash = name.path.lastIndexOf('/');
        const QByteArrayView base = QByteArrayView(name.path).sliced(slash + 1);
        // "folder/", "folder/." and "folder/.." name no entry of the folder before them.
        if (base.isEmpty() || base == "." || base == "..")
            continue;
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.path.left(slash);
        auto found = folder_index.constFind(folder);
        if (found == folder_index.cend()) {
            found = folder_index.insert(folder, qsizetype(m_folders->folders.size()));
            m_folders->folders.push_back(Folders::Folder{folder, 0, false, std::nullopt});
        }
        name.folder = *found;
        name.name_at = slash + 1;
        m_folders->folders[std::size_t(*found)].names += 1;
    }
}

PathKinds::~PathKinds() = default;

PathKind PathKinds::of(qsizetype index)
{
    if (!m_folders)
        return path_kind(m_paths.at(index));
    const Folders::Name &name = m_folders->names[std::size_t(index)];
    if (name.folder < 0)
        return path_kind(m_paths.at(index));
    Folders::Folder &folder = m_folders->folders[std::size_t(name.folder)];
    if (folder.names < Folders::FEWEST_NAMES)
        return path_kind(m_paths.at(index));
    if (!folder.read)
        m_folders->read(folder);
    if (folder.types) {
        const auto type = folder.types->constFind(QByteArrayView(name.path).sliced(name.name_at).toByteArray());
        if (type != folder.types->cend()) {
            switch (*type) {
            case DT_REG:
                return PathKind::RegularFile;
            case DT_DIR:
                return PathKind::Folder;
            case DT_FIFO:
            case DT_CHR:
            case DT_BLK:
            case DT_SOCK:
                return PathKind::Other;
            default:
                break;  // a symbolic link, or a type the file system leaves to a look
            }
        }
    }
    // Not in the listing: gone, made since, or spelled otherwise on a file system that ignores
    // letter case.
    return path_kind(m_paths.at(index));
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

std::set<std::pair<quint64, quint64>> files_open_here()
{
    std::set<std::pair<quint64, quint64>> open_files;
    const auto note = [&open_files](int fd) {
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            open_files.insert({quint64(info.st_dev), quint64(info.st_ino)});
    };
#ifdef Q_OS_LINUX
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.')
                note(std::atoi(entry->d_name));
        }
        ::closedir(fds);
    }
#else
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 0; fd < limit; ++fd)
        note(fd);
#endif
    return open_files;
}

#ifndef Q_OS_DARWIN

namespace {

DIR *dir_of(void *listing)
{
    return static_cast<DIR *>(listing);
}

// What a link points to; a link to a folder is told apart so that a full walk can leave it.
std::optional<FolderEntry::Kind> followed_kind(DIR *dir, const char *name)
{
    struct stat status;
    if (::fstatat(::dirfd(dir), name, &status, 0) != 0)
        return std::nullopt;  // a dangling link
    if (S_ISREG(status.st_mode))
        return FolderEntry::Kind::File;
    if (S_ISDIR(status.st_mode))
        return FolderEntry::Kind::LinkToFolder;
    return std::nullopt;
}

// The entry type comes with the listing, so plain files and folders cost no stat of their own;
// only links (and file systems that do not report types) are asked.
std::optional<FolderEntry::Kind> kind_of(DIR *dir, const char *name, unsigned char type)
{
    switch (type) {
    case DT_REG:
        return FolderEntry::Kind::File;
    case DT_DIR:
        return FolderEntry::Kind::Folder;
    case DT_LNK:
        return followed_kind(dir, name);
    case DT_UNKNOWN:
        break;
    default:
        return std::nullopt;
    }
    struct stat status;
    if (::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISLNK(status.st_mode))
        return followed_kind(dir, name);
    if (S_ISREG(status.st_mode))
        return FolderEntry::Kind::File;
    if (S_ISDIR(status.st_mode))
        return FolderEntry::Kind::Folder;
    return std::nullopt;
}

FolderEntry entry_of(const char *raw, FolderEntry::Kind kind)
{
    const QByteArrayView bytes(raw);
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return {QString::fromLatin1(bytes), kind};
    // Bytes that are not valid in the file name encoding decode to replacement characters;
    // encoding the text again would then name a different file.
    if (!paths::holds_exactly(bytes))
        return {paths::shown_name(bytes), kind, false};
    return {QFile::decodeName(bytes.toByteArray()), kind};
}

} // namespace

bool FolderReader::open(const QString &path)
{
    close();
    const QByteArray bytes = QFile::encodeName(path);
    // A NUL would cut the path short and list some other folder.
    if (bytes.isEmpty() || bytes.contains('\0'))
        return false;
    m_listing = ::opendir(bytes.constData());
    return m_listing != nullptr;
}

void FolderReader::close()
{
    if (m_listing)
        ::closedir(dir_of(m_listing));
    m_listing = nullptr;
}

std::optional<FolderEntry> FolderReader::next()
{
    DIR *dir = dir_of(m_listing);
    while (dir) {
        const dirent *item = ::readdir(dir);
        if (!item)
            return std::nullopt;
        const char *raw = item->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        if (const std::optional<FolderEntry::Kind> kind = kind_of(dir, raw, item->d_type))
            return entry_of(raw, *kind);
    }
    return std::nullopt;
}

#endif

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

void prefer_large_pages(void *data, qsizetype size)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr LARGE_PAGE = 2 * 1024 * 1024;
    const auto begin = quintptr(data);
    const quintptr first = (begin + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const quintptr end = (begin + quintptr(qMax<qsizetype>(size, 0))) & ~(LARGE_PAGE - 1);
    if (data && end > first)
        ::madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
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
