#pragma once

#include <QString>
#include <QStringView>

// Path helpers on the platform's own path text. The separator set is a parameter so that the
// Windows rule ("/" and "\" both separate) can be exercised on any platform.
namespace paths {

// "/" on Unix-like systems, "/\\" on Windows.
QStringView native_separators();

// Index of the last separator in path, or -1.
qsizetype last_separator(QStringView path, QStringView separators = native_separators());

// Everything before the last separator. A path whose only separator is its first character
// keeps it ("/file" has the directory part "/"), so joining back never loses the root.
QString directory_part(const QString &path, QStringView separators = native_separators());

// Everything after the last separator (the whole path when there is none).
QString base_name(const QString &path, QStringView separators = native_separators());

// The directory part and a name with one separator between them, unless the directory part is
// empty or already ends in a separator.
QString join(const QString &directory, const QString &name,
             QStringView separators = native_separators());

// Stem and extension of a base name. The extension starts at the last "." when some character
// before that dot is not a "."; otherwise the whole name is the stem.
//   photo.jpg -> photo + .jpg, archive.tar.gz -> archive.tar + .gz, name. -> name + .,
//   .profile -> .profile + "", README -> README + "".
struct StemAndExtension
{
    QString stem;
    QString extension;
};
StemAndExtension split_extension(const QString &base_name);

} // namespace paths
