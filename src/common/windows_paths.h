#pragma once

#include <QString>
#include <QStringView>

// The Windows rules for path text, as plain string functions. The Windows code calls them; they
// build on every platform so that the tests check them everywhere.
namespace windows_paths {

// Paths from this length on get the "\\?\" prefix. The plain form holds MAX_PATH (260) UTF-16
// units including the terminating NUL; the prefix comes one unit early.
inline constexpr qsizetype LONG_PATH_LENGTH = 259;

// An absolute path in the form the wide Win32 calls take: backslashes only, and when it is
// LONG_PATH_LENGTH or longer, the long form "\\?\C:\..." or "\\?\UNC\server\share\...". A short
// path keeps the plain form, since the long form also turns off the name rules (a device name
// such as NUL becomes an ordinary, hard to delete file there). A path that already starts with
// "\\?\" or "\\.\" and a path with neither drive nor server (which the long form cannot express)
// only get their separators turned.
// The path must be clean (no "." or ".." parts): the long form takes every part literally.
QString win32_form(const QString &absolute_path);

// Whether Windows reads the file name as a device: CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to
// LPT9 (also with a superscript 1, 2 or 3), in any letter case, also with trailing spaces and
// with any extension ("nul ", "con.txt", "lpt9.tar.gz"). Newer Windows versions are less strict;
// this is the strict rule of the older ones.
bool is_reserved_name(QStringView name);

// Why Windows cannot give a file this name, or an empty string: a device name (above), or a
// name ending in a dot or a space, which Windows drops when it makes the file (so "photo." would
// become "photo", another file's name) and keeps only under the long path form, where Explorer
// cannot open it.
QString name_problem(QStringView name);

} // namespace windows_paths
