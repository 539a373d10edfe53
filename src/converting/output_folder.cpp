/*
 * Works out a source file's destination folder from path text, and separately checks and creates
 * it on disk. for_source() reports no errors; failures surface only through problem() and make().
 */
#include "converting/output_folder.h"

#include "common/paths.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace output_folder {

namespace {

// Symbolic links stay unresolved, so a path that does not exist still gives a usable result.
QString absolute_clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString for_source(const QString &source_path, const QString &output_folder, const QString &base)
{
    if (output_folder.isEmpty())
        return paths::directory_part(source_path);
    if (base.isEmpty())
        return output_folder;
    const QString source_folder = absolute_clean(QFileInfo(source_path).absolutePath());
    // With base /p, /p/a/b/x.jpg gives "a/b", /p/x.jpg gives "." and /q/x.jpg gives "../q"; only
    // the first passes the test below.
    const QString relative = QDir(absolute_clean(base)).relativeFilePath(source_folder);
    // Outside the base the path climbs ("../x") or, on another drive, stays absolute: such a file
    // goes directly into the output folder rather than anywhere the steps would lead.
    if (relative.isEmpty() || relative == u"."_s || relative == u".."_s || relative.startsWith(u"../"_s)
        || QDir::isAbsolutePath(relative))
        return output_folder;
    return paths::join(output_folder, relative);
}

QString problem(const QString &output_folder)
{
    if (output_folder.isEmpty())
        return QString();
    const QFileInfo info(output_folder);
    // exists() follows symbolic links, so a dangling link counts as missing.
    if (!info.exists())
        return u"the output folder %1 does not exist"_s.arg(output_folder);
    if (!info.isDir())
        return u"the output folder %1 is not a folder"_s.arg(output_folder);
    return QString();
}

QString make(const QString &folder, const QString &output_folder)
{
    // An empty output_folder passes this check, leaving mkpath() free to create every missing
    // parent.
    if (const QString missing = problem(output_folder); !missing.isEmpty())
        return missing;
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return QString();
    return u"cannot create the folder %1"_s.arg(folder);
}

} // namespace output_folder
