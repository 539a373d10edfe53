#pragma once

#include "common/folder_drop_mode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Expanding a dropped folder into its files. Each folder's files, and its subfolders, come in
// name order, the order "Sort Name" gives, whatever order the file system lists them in. Nothing
// is kept beyond the names of the folder at hand and the folders still to visit, so a tree of any
// size costs memory only for what the caller keeps.
namespace folder_scan {

// Decides whether a produced path is wanted; an empty filter takes every file.
using FileFilter = std::function<bool(const QString &path)>;

// The files of one folder for one mode, produced one at a time by next():
//   FolderOnly        the regular files directly in the folder (links followed);
//   DirectSubfolders  those, then the files directly in each subfolder, links to folders included;
//   AllChildren       every file below the folder, top-down: a folder's own files before anything
//                     from its subfolders, each subfolder completely before the next; links to
//                     folders are not entered, so a link loop cannot trap the walk.
// Folders that cannot be listed, at the start or midway, are skipped silently. Names that the
// program's path text cannot hold exactly (paths::holds_exactly) are not produced, as a path
// decoded from them would name another file or none: the files among them, and the folders the
// mode would enter, are kept as refused names for the caller to say.
struct RefusedName
{
    QString path;  // the folder path joined with the name as paths::shown_name spells it
    bool folder = false;
};

class FolderFiles
{
public:
    FolderFiles(const QString &folder_path, FolderDropMode mode, FileFilter filter = {});
    ~FolderFiles();
    FolderFiles(const FolderFiles &) = delete;
    FolderFiles &operator=(const FolderFiles &) = delete;
    FolderFiles(FolderFiles &&) noexcept;
    FolderFiles &operator=(FolderFiles &&) noexcept;

    // The next file's full path (the folder path joined with the entry name), or nothing at the end.
    std::optional<QString> next();

    // The names refused since the last call, in the order they were met: the names of a folder
    // are met when its first file is asked for.
    QList<RefusedName> take_refused_names();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

inline FolderFiles _iter_folder_files(const QString &folder_path, FolderDropMode mode, FileFilter filter = {})
{
    return FolderFiles(folder_path, mode, std::move(filter));
}

// Whether the folder has at least one entry that is a folder (links followed). False when the
// folder cannot be listed.
bool _folder_has_subfolders(const QString &folder_path);

} // namespace folder_scan
