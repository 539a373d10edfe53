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
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (separators.contains(path.at(i)))
            return i;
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
    if (separators.contains(directory.back()))
        return directory + name;
    return directory + QLatin1Char('/') + name;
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
