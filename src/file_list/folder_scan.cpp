#include "file_list/folder_scan.h"

#include "common/paths.h"
#include "file_list/file_list.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>

// Where names are bytes that need not be text, the folder is read by its raw names, so that one
// the program's text cannot hold is told apart instead of being taken for another.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#  define AMBREL_RAW_NAMES 1
#endif

#ifdef AMBREL_RAW_NAMES
#  include <dirent.h>
#  include <fcntl.h>
#  include <sys/stat.h>
#else
#  include <QDirIterator>
#  include <QFileInfo>
#endif

namespace folder_scan {

namespace {

enum class Kind { File, Folder, LinkToFolder, Other };

struct Entry
{
    QString name;  // as paths::shown_name spells it where it is not held
    Kind kind;
    bool held = true;  // the name is held exactly (paths::holds_exactly)
};

#ifdef AMBREL_RAW_NAMES

// Reads a folder with readdir: the entry type comes with the listing, so plain files and folders
// cost no stat of their own; only links (and file systems that do not report types) are asked.
class Listing
{
public:
    Listing() = default;
    ~Listing() { close(); }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    bool open(const QString &path)
    {
        close();
        const QByteArray bytes = QFile::encodeName(path);
        // A NUL would cut the path short and list some other folder.
        if (bytes.isEmpty() || bytes.contains('\0'))
            return false;
        m_dir = ::opendir(bytes.constData());
        return m_dir != nullptr;
    }

    void close()
    {
        if (m_dir)
            ::closedir(m_dir);
        m_dir = nullptr;
    }

    // The next entry, or nothing at the end of the listing (or when reading it fails).
    std::optional<Entry> next()
    {
        while (m_dir) {
            const dirent *item = ::readdir(m_dir);
            if (!item)
                return std::nullopt;
            const char *raw = item->d_name;
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
                continue;
            const Kind kind = kind_of(raw, item->d_type);
            if (kind == Kind::Other)
                continue;
            return entry(raw, kind);
        }
        return std::nullopt;
    }

private:
    Kind kind_of(const char *name, unsigned char type) const
    {
        switch (type) {
        case DT_REG:
            return Kind::File;
        case DT_DIR:
            return Kind::Folder;
        case DT_LNK:
            return followed_kind(name);
        case DT_UNKNOWN:
            break;
        default:
            return Kind::Other;
        }
        struct stat status;
        if (::fstatat(::dirfd(m_dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::Other;
        if (S_ISLNK(status.st_mode))
            return followed_kind(name);
        if (S_ISREG(status.st_mode))
            return Kind::File;
        return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::Other;
    }

    // What a link points to; a link to a folder is told apart so that a full walk can leave it.
    Kind followed_kind(const char *name) const
    {
        struct stat status;
        if (::fstatat(::dirfd(m_dir), name, &status, 0) != 0)
            return Kind::Other;  // a dangling link
        if (S_ISREG(status.st_mode))
            return Kind::File;
        if (S_ISDIR(status.st_mode))
            return Kind::LinkToFolder;
        return Kind::Other;
    }

    static Entry entry(const char *raw, Kind kind)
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

    DIR *m_dir = nullptr;
};

#else

// Elsewhere file names are UTF-16 and Qt's listing represents every one of them.
class Listing
{
public:
    bool open(const QString &path)
    {
        if (path.isEmpty() || path.contains(QChar(u'\0')))
            return false;
        m_it.emplace(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        return true;
    }

    void close() { m_it.reset(); }

    std::optional<Entry> next()
    {
        while (m_it && m_it->hasNext()) {
            m_it->next();
            const QFileInfo info = m_it->fileInfo();
            Kind kind = Kind::Other;
            if (info.isDir())
                kind = info.isSymbolicLink() || info.isJunction() ? Kind::LinkToFolder : Kind::Folder;
            else if (info.isFile())
                kind = Kind::File;
            if (kind != Kind::Other)
                return Entry{info.fileName(), kind};
        }
        return std::nullopt;
    }

private:
    std::optional<QDirIterator> m_it;
};

#endif

struct PendingFolder
{
    QString path;
    bool look_into_subfolders;
};

// The order "Sort Name" gives (the key of FileListModel::sort_by_name: the name in lower case,
// code point by code point). Names equal in lower case follow their own code points, so the
// order never depends on how the file system lists them.
void sort_by_name(std::vector<QString> &names)
{
    if (names.size() < 2)
        return;
    struct Keyed
    {
        QString key;
        QString name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (QString &name : names)
        keyed.push_back({name.toLower(), std::move(name)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int order = compare_code_points(a.key, b.key);
        return order != 0 ? order < 0 : compare_code_points(a.name, b.name) < 0;
    });
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

} // namespace

struct FolderFiles::State
{
    FolderDropMode mode;
    FileFilter filter;
    // Folders still to visit, the next one last.
    std::vector<PendingFolder> pending;
    QList<RefusedName> refused;
    // The folder being produced and its file names, in name order.
    QString current_path;
    std::vector<QString> files;
    size_t next_file = 0;

    // Lists a folder whole, to put its entries in order: its files become the ones to produce,
    // its subfolders (those the mode enters) go on top of the folders to visit.
    void read(PendingFolder folder)
    {
        files.clear();
        next_file = 0;
        Listing listing;
        if (!listing.open(folder.path))
            return;
        std::vector<QString> subfolders;
        std::vector<RefusedName> refused_here;
        while (std::optional<Entry> entry = listing.next()) {
            if (!entry->held) {
                // Said rather than listed: the path would name another file, or none.
                const bool file = entry->kind == Kind::File;
                const bool entered = entry->kind == Kind::Folder
                    ? folder.look_into_subfolders
                    : entry->kind == Kind::LinkToFolder && folder.look_into_subfolders
                        && mode == FolderDropMode::DirectSubfolders;
                if (file || entered)
                    refused_here.push_back({std::move(entry->name), !file});
                continue;
            }
            switch (entry->kind) {
            case Kind::File:
                files.push_back(std::move(entry->name));
                break;
            case Kind::Folder:
                if (folder.look_into_subfolders)
                    subfolders.push_back(std::move(entry->name));
                break;
            case Kind::LinkToFolder:
                if (folder.look_into_subfolders && mode == FolderDropMode::DirectSubfolders)
                    subfolders.push_back(std::move(entry->name));
                break;
            case Kind::Other:
                break;
            }
        }
        listing.close();
        sort_by_name(files);
        sort_by_name(subfolders);
        std::sort(refused_here.begin(), refused_here.end(), [](const RefusedName &a, const RefusedName &b) {
            return compare_code_points(a.path, b.path) < 0;
        });
        for (RefusedName &name : refused_here)
            refused.append({paths::join(folder.path, name.path), name.folder});
        // Pushed in reverse, so the first subfolder is visited first. Only a full walk looks
        // further down than one level.
        const bool deeper = mode == FolderDropMode::AllChildren;
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back({paths::join(folder.path, *it), deeper});
        current_path = std::move(folder.path);
    }
};

FolderFiles::FolderFiles(const QString &folder_path, FolderDropMode mode, FileFilter filter)
    : m_state(std::make_unique<State>())
{
    m_state->mode = mode;
    m_state->filter = std::move(filter);
    switch (mode) {
    case FolderDropMode::FolderOnly:
        m_state->pending.push_back({folder_path, false});
        break;
    case FolderDropMode::DirectSubfolders:
    case FolderDropMode::AllChildren:
        m_state->pending.push_back({folder_path, true});
        break;
    }
}

FolderFiles::~FolderFiles() = default;
FolderFiles::FolderFiles(FolderFiles &&) noexcept = default;
FolderFiles &FolderFiles::operator=(FolderFiles &&) noexcept = default;

std::optional<QString> FolderFiles::next()
{
    State &s = *m_state;
    for (;;) {
        while (s.next_file < s.files.size()) {
            // The filter asks now rather than at listing time: a file may have gone meanwhile.
            QString path = paths::join(s.current_path, s.files[s.next_file++]);
            if (!s.filter || s.filter(path))
                return path;
        }
        if (s.pending.empty())
            return std::nullopt;
        PendingFolder folder = std::move(s.pending.back());
        s.pending.pop_back();
        s.read(std::move(folder));
    }
}

QList<RefusedName> FolderFiles::take_refused_names()
{
    return std::exchange(m_state->refused, {});
}

bool _folder_has_subfolders(const QString &folder_path)
{
    Listing listing;
    if (!listing.open(folder_path))
        return false;
    while (const std::optional<Entry> entry = listing.next()) {
        if (entry->kind == Kind::Folder || entry->kind == Kind::LinkToFolder)
            return true;
    }
    return false;
}

} // namespace folder_scan
