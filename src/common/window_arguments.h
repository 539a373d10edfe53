#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>

// The window's command line: ambrel [--rename | --convert] [FILE | FOLDER]...
// Read before the window exists, so that --help, --version and a wrong option are answered
// without a display.
namespace window_arguments {

// The tab the files go to. Unchanged: no file and no option was given, so a window that is open
// stays on its tab (and a new one opens on its first, as it always has).
enum class Tab { Unchanged, Renaming, Converting };

enum class Action {
    Open,     // open the window (or hand the files to the one that is open)
    Help,     // print help() on standard output, status 0
    Version,  // print the version on standard output, status 0
    Refused,  // print error on standard error, then usage(), status USAGE_STATUS
};

constexpr int USAGE_STATUS = 2;

struct Parsed
{
    Action action = Action::Open;
    Tab tab = Tab::Unchanged;
    // Absolute paths of the files and folders named, in the order given; the list that takes
    // them leaves out what it holds already.
    QStringList paths;
    // What is said on standard output of the names that are left out: a name not in the system's
    // encoding (as ambrel-cli refuses one) and a name of nothing on the disk.
    QStringList skipped;
    QString error;  // why the words were refused
};

// words are the arguments after the program's name, decoded; unheld holds, by index, the words
// whose bytes the program's text cannot hold exactly, as the user is told of them
// (paths::shown_name). Relative names are taken from working_folder. Words Qt takes for itself
// ("-platform offscreen", "-style fusion", ...) are passed over: the application reads them.
Parsed parse(const QStringList &words, const QHash<qsizetype, QString> &unheld, const QString &working_folder);

// The same from the arguments as the system handed them over, as bytes (Unix).
Parsed parse_bytes(const QByteArrayList &raw, const QString &working_folder);

// "Usage: ambrel [--rename | --convert] [FILE | FOLDER]..." and a line break.
QString usage();
// The usage line and what the options do.
QString help();

} // namespace window_arguments
