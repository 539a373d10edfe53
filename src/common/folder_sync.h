#pragma once

#include <QString>

// Flushes a folder's entries to disk, so that a name just given to a file there survives a power
// cut on file systems that do not order their writes (FAT on a stick). A no-op where the system
// has no such call: NTFS journals its folders' entries, and FAT on a removable drive is written
// through by default on Windows. Returns why it failed, or an empty string.
QString sync_folder_entries(const QString &folder);
