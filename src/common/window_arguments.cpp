#include "common/window_arguments.h"

#include "common/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace window_arguments {

namespace {

// The options QGuiApplication and QApplication read themselves, with one dash or two; those of
// the first list take the next word (or "=value") as their value.
const QStringList QT_OPTIONS_WITH_VALUE = {
    u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s, u"qwindowgeometry"_s,
    u"qwindowicon"_s, u"qwindowtitle"_s, u"session"_s, u"display"_s, u"geometry"_s, u"style"_s,
    u"stylesheet"_s,
};
const QStringList QT_FLAGS = {u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s, u"sync"_s};

// The option's name without its dashes and any "=value", or empty for a word that is no option.
QString qt_option_name(const QString &word)
{
    if (!word.startsWith(u'-') || word.size() < 2)
        return QString();
    QString name = word.mid(word.startsWith(u"--"_s) ? 2 : 1);
    return name.left(name.indexOf(u'='));
}

} // namespace

QString usage()
{
    return u"Usage: ambrel [--rename | --convert] [FILE | FOLDER]...\n"_s;
}

QString help()
{
    return usage()
           + uR"(Opens the Ambrel window with the files and folders listed, as if they had been dropped on
its list. When a window is open already, the files go to it instead.

  --rename     list the files on the Renaming tab (without an option too)
  --convert    list the files on the Converting tab
  --help       show this help and quit
  --version    show the version and quit
)"_s;
}

Parsed parse(const QStringList &words, const QHash<qsizetype, QString> &unheld, const QString &working_folder)
{
    Parsed parsed;
    Tab chosen = Tab::Unchanged;
    bool options_end = false;
    const QDir working(working_folder);
    for (qsizetype index = 0; index < words.size(); ++index) {
        const QString &word = words.at(index);
        if (const auto shown = unheld.constFind(index); shown != unheld.constEnd()) {
            // Decoded, such a word would name another file, or none; it is no option either.
            parsed.skipped.append(paths::unheld_name_message(*shown));
            continue;
        }
        const bool option = !options_end && word.size() > 1 && word.startsWith(u'-');
        if (!option) {
            if (word.isEmpty())
                continue;
            const QString path = QDir::cleanPath(working.absoluteFilePath(word));
            if (QFileInfo::exists(path))
                parsed.paths.append(path);
            else
                parsed.skipped.append(u"%1: no such file"_s.arg(word));
            continue;
        }
        if (word == u"--") {
            options_end = true;
        } else if (word == u"--rename") {
            chosen = Tab::Renaming;
        } else if (word == u"--convert") {
            chosen = Tab::Converting;
        } else if (word == u"--help" || word == u"-h") {
            parsed.action = Action::Help;
            return parsed;
        } else if (word == u"--version") {
            parsed.action = Action::Version;
            return parsed;
        } else if (const QString name = qt_option_name(word); QT_FLAGS.contains(name)) {
            continue;
        } else if (QT_OPTIONS_WITH_VALUE.contains(name)) {
            if (!word.contains(u'='))
                ++index;
        } else {
            parsed.action = Action::Refused;
            parsed.error = u"unknown option: %1"_s.arg(word);
            return parsed;
        }
    }
    // Files without an option go to the Renaming tab; no file and no option leaves the tab be.
    if (chosen == Tab::Unchanged && !(parsed.paths.isEmpty() && parsed.skipped.isEmpty()))
        chosen = Tab::Renaming;
    parsed.tab = chosen;
    return parsed;
}

Parsed parse_bytes(const QByteArrayList &raw, const QString &working_folder)
{
    QStringList words;
    QHash<qsizetype, QString> unheld;
    for (qsizetype index = 0; index < raw.size(); ++index) {
        words.append(QFile::decodeName(raw.at(index)));
        if (!paths::holds_exactly(raw.at(index)))
            unheld.insert(index, paths::shown_name(raw.at(index)));
    }
    return parse(words, unheld, working_folder);
}

} // namespace window_arguments
