/*
 * Reads an entry's status through the platform layer; the identity is taken from the full
 * snapshot, so both fail together.
 */
#include "common/file_identity.h"

#include "common/platform.h"

std::optional<FileSnapshot> file_snapshot(const QString &path)
{
    const std::optional<platform::EntryStatus> status = platform::entry_status(path);
    // Without a status there is no snapshot, as two zeroed ones would compare equal.
    if (!status)
        return std::nullopt;
    FileSnapshot snapshot;
    snapshot.identity = {status->volume, status->file};
    snapshot.size = status->size;
    snapshot.modified_ns = status->modified_stamp;
    return snapshot;
}

std::optional<FileIdentity> file_identity(const QString &path)
{
    const std::optional<FileSnapshot> snapshot = file_snapshot(path);
    if (!snapshot)
        return std::nullopt;
    return snapshot->identity;
}
