#include "common/paths.h"

namespace paths {

QStringView native_separators()
{
#ifdef Q_OS_WIN
    return u"/\\";
#else
    return u"/";
#endif
}

qsizetype last_separator(QStringView path, QStringView separators)
{
    // Called several times per file of a run: one separator is a vectorised search, and two are
    // compared by hand rather than searched for at every character.
    if (separators.size() == 1)
        return path.lastIndexOf(separators.front());
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        for (const QChar separator : separators) {
            if (c == separator)
                return i;
        }
    }
    return -1;
}

QString directory_part(const QString &path, QStringView separators)
{
    const qsizetype sep = last_separator(path, separators);
    if (sep < 0)
        return QString();
    if (sep == 0)
        return path.left(1);
    return path.left(sep);
}

QString base_name(const QString &path, QStringView separators)
{
    return path.mid(last_separator(path, separators) + 1);
}

QString join(const QString &directory, const QString &name, QStringView separators)
{
    if (directory.isEmpty())
        return name;
    // One allocation: a run joins a name for every file.
    QString path;
    path.reserve(directory.size() + 1 + name.size());
    path += directory;
    if (!separators.contains(directory.back()))
        path += QLatin1Char('/');
    path += name;
    return path;
}

StemAndExtension split_extension(const QString &base_name)
{
    const qsizetype dot = base_name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        for (qsizetype i = 0; i < dot; ++i) {
            if (base_name.at(i) != QLatin1Char('.'))
                return {base_name.left(dot), base_name.mid(dot)};
        }
    }
    return {base_name, QString()};
}

} // namespace paths
