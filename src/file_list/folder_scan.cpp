#include "file_list/folder_scan.h"

#include "common/paths.h"
#include "common/platform.h"
#include "file_list/file_list.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>

namespace folder_scan {

namespace {

using Kind = platform::FolderEntry::Kind;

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
        platform::FolderReader listing;
        if (!listing.open(folder.path))
            return;
        std::vector<QString> subfolders;
        std::vector<RefusedName> refused_here;
        while (std::optional<platform::FolderEntry> entry = listing.next()) {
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
    platform::FolderReader listing;
    if (!listing.open(folder_path))
        return false;
    while (const std::optional<platform::FolderEntry> entry = listing.next()) {
        if (entry->kind == Kind::Folder || entry->kind == Kind::LinkToFolder)
            return true;
    }
    return false;
}

} // namespace folder_scan
