#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Which file a directory entry names, whatever it is called: device and inode on Unix, volume
// serial number and file index on Windows. Two names with one identity are one file.
struct FileIdentity
{
    quint64 volume = 0;
    quint64 file = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the entry at path itself (a symbolic link is not followed); nothing when there
// is no such entry or it cannot be asked.
std::optional<FileIdentity> file_identity(const QString &path);
