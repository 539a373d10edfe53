/*
 * Passes the platform layer's result for the folder back unchanged.
 */
#include "common/folder_sync.h"

#include "common/platform.h"

QString sync_folder_entries(const QString &folder)
{
    return platform::sync_folder(folder);
}
