#pragma once

#include <QString>

// Renames a file unless something exists under the new name; a file may change the letter case
// of its own name; a refused move fails with the reason in error. On Linux the kernel makes the
// check and the rename one step; on Windows MoveFileEx without flags never replaces nor copies;
// elsewhere, and on Linux file systems that cannot, QFile::rename does the same with a check of
// its own.
bool rename_without_replacing(const QString &from, const QString &to, QString &error);
