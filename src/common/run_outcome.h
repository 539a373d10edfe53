#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a run tells the user at its end: exactly one message box. Runs return this and never show
// anything themselves; the tab shows it and clears its list when asked to.
struct RunOutcome
{
    enum class Kind { Warning, Error, Information };

    Kind kind = Kind::Information;
    QString title;
    QString message;
    bool clear_list = false;
    QString details;  // lines behind the box's "Show Details..." button; empty for none
    // What the list holds afterwards when a stopped run leaves some files to do: exactly these.
    std::optional<QStringList> list_after;
    // Whether list_after is the listed files row for row, each under the path it has now: the
    // rows stay where they are, those of files gone included, and only their paths change.
    bool list_in_place = false;
    // Listed files a run that looks for them found gone (see BatchJob::looks_for_missing_files).
    QStringList missing;

    static RunOutcome warning(const QString &message)
    {
        return {Kind::Warning, QStringLiteral("Warning"), message, false, QString(), std::nullopt, false, {}};
    }
    static RunOutcome error(const QString &message)
    {
        return {Kind::Error, QStringLiteral("Error"), message, false, QString(), std::nullopt, false, {}};
    }
    static RunOutcome success(const QString &message)
    {
        return {Kind::Information, QStringLiteral("Success"), message, true, QString(), std::nullopt, false, {}};
    }
};
