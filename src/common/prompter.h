#pragma once

#include "common/folder_drop_mode.h"
#include "common/run_outcome.h"

#include <QString>
#include <QStringList>
#include <optional>

// Every modal question and message box reaches the user through this seam, so tests can answer
// them with a script instead of blocking on a dialog.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // details, when not empty, are shown behind the box's "Show Details..." button.
    virtual void show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                              const QString &details = QString()) = 0;

    // The multi-file open dialog. An empty filter means all files. Cancelling gives an empty list.
    virtual QStringList open_files(const QString &title, const QString &filter) = 0;

    // The folder dialog, opened at start (or wherever the platform opens it when empty).
    // Cancelling gives an empty path. A prompter that never offers folders keeps this answer.
    virtual QString choose_folder(const QString &title, const QString &start)
    {
        Q_UNUSED(title);
        Q_UNUSED(start);
        return {};
    }

    // A question with two answers; true when the user took accept_text.
    virtual bool confirm(const QString &title, const QString &message, const QString &accept_text,
                         const QString &reject_text) = 0;

    // The folder mode dialog for the dropped folder at folder_path. No answer (the dialog was
    // closed) gives std::nullopt.
    virtual std::optional<FolderDropMode> ask_folder_mode(const QString &folder_path) = 0;

    void show_outcome(const RunOutcome &outcome) { show_message(outcome.kind, outcome.title, outcome.message, outcome.details); }
};
