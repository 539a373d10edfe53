#pragma once

#include <QString>
#include <optional>

// How deep a dropped folder is expanded.
enum class FolderDropMode {
    FolderOnly,        // "folder_only": the files directly in the folder
    DirectSubfolders,  // "direct_subfolders": those, then the files directly in each subfolder
    AllChildren,       // "all_children": every file below the folder, top-down
};

inline QString folder_drop_mode_id(FolderDropMode mode)
{
    switch (mode) {
    case FolderDropMode::FolderOnly: return QStringLiteral("folder_only");
    case FolderDropMode::DirectSubfolders: return QStringLiteral("direct_subfolders");
    case FolderDropMode::AllChildren: return QStringLiteral("all_children");
    }
    return QString();
}
