#pragma once

#include "common/platform.h"

#include <QString>

// Renames a file unless something exists under the new name; a file may change the letter case
// of its own name; a refused move fails with the reason in error. On Linux the kernel makes the
// check and the rename one step; on Windows MoveFileEx without flags never replaces nor copies;
// elsewhere, and on Linux file systems that cannot, QFile::rename does the same with a check of
// its own.
bool rename_without_replacing(const QString &from, const QString &to, QString &error);

// One attempt at a rename that never replaces, where the system can check and rename in one
// step (Linux's renameat2 with RENAME_NOREPLACE, Windows' MoveFileEx): then a taken name costs
// no look-up beforehand. Unsupported means this system or file system cannot, and the caller
// looks before it renames.
using RenameAttempt = platform::NoReplace;
RenameAttempt try_rename_without_replacing(const QString &from, const QString &to, QString &error);

// Whether try_rename_without_replacing can rename at all here, rather than always answering
// Unsupported. Some Linux file systems still answer Unsupported.
bool can_try_rename_without_replacing();

// The words the renames here give when the file to rename is gone, and when the new name is
// longer than the file system takes: a rename acted out in memory fails in the same words.
QString missing_source_error();
QString name_too_long_error();

// Renames a file to another spelling of its own name (PHOTO.jpg for photo.jpg) on a file system
// that ignores letter case, where the only entry under the new name is the file itself, so the
// no-replace rename would refuse. Callers must have made sure of that.
bool rename_to_own_spelling(const QString &from, const QString &to, QString &error);
