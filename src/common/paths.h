#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

class QUrl;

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

// The name of the folder that holds path: its last part once path is made absolute against
// working_folder (when relative) and its "." and ".." steps are resolved as written, so that
// "a.txt", "./a.txt" and the absolute spelling give the same. Empty for a file in the root
// folder, whose parent has no name.
QString folder_name(const QString &path, const QString &working_folder);

// Whether bytes, a name as the system spells it, come back to the same bytes through the
// program's path text (QFile::decodeName, then QFile::encodeName). A name that does not, bytes
// that are no text in the system's encoding, cannot be held: its decoded path would name
// another file, or none.
bool holds_exactly(QByteArrayView bytes);

// A name as the user is told of it: the text it holds, with each byte that is no text in the
// system's encoding written as "\xE9". Names that are held exactly read as they are.
QString shown_name(QByteArrayView bytes);

// The local path a file URL names, or nothing for another URL. A URL whose path, percent-decoded,
// is bytes the program's text cannot hold exactly gives nothing either, and sets unheld to the
// path as shown_name spells it.
std::optional<QString> local_file(const QUrl &url, QString *unheld = nullptr);

// What every way a name comes in (arguments, lists, folder scans, drops) says of one that is
// not held exactly, named by shown_name: "NAME: " and the reason.
QString unheld_name_reason();
QString unheld_name_message(const QString &shown);

} // namespace paths
