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

// An entry's identity with its size and the time its content last changed: a file that was
// written to since, or a new file that took a freed inode, no longer matches.
struct FileSnapshot
{
    FileIdentity identity;
    qint64 size = 0;
    qint64 modified_ns = 0;

    friend bool operator==(const FileSnapshot &, const FileSnapshot &) = default;
};

std::optional<FileSnapshot> file_snapshot(const QString &path);
