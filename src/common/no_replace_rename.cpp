/*
 * Tries the system's one-step rename first and turns to QFile::rename only where that is
 * unsupported; the remaining functions hand their work straight to platform.
 */
#include "common/no_replace_rename.h"

#include "common/platform.h"

#include <QFile>
#include <QFileInfo>

bool rename_without_replacing(const QString &from, const QString &to, QString &error)
{
    switch (try_rename_without_replacing(from, to, error)) {
    case RenameAttempt::Done:
        return true;
    // A taken name is a final answer like any failure: only Unsupported goes on to QFile below.
    case RenameAttempt::Exists:
    case RenameAttempt::Failed:
        return false;
    case RenameAttempt::Unsupported:
        break;
    }
    QFile file(from);
    if (file.rename(to))
        return true;
    // QFile words a source that is gone its own way; the preview shows the system's words.
    const QFileInfo source(from);
    // exists() follows links and is false for a dangling one, so isSymLink() keeps such a source
    // from being called missing.
    error = source.exists() || source.isSymLink() ? file.errorString() : missing_source_error();
    return false;
}

RenameAttempt try_rename_without_replacing(const QString &from, const QString &to, QString &error)
{
    return platform::rename_no_replace(from, to, error);
}

bool rename_to_own_spelling(const QString &from, const QString &to, QString &error)
{
    // On Unix this is a plain rename, which would replace another file found at to.
    return platform::rename_to_own_spelling(from, to, error);
}

bool can_try_rename_without_replacing()
{
    return platform::can_rename_no_replace();
}

QString missing_source_error()
{
    return platform::missing_file_error();
}

QString name_too_long_error()
{
    return platform::name_too_long_error();
}
