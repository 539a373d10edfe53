#include "renaming/rename_run.h"

RunOutcome rename_files(const RenameRequest &request)
{
    if (request.files.isEmpty())
        return RunOutcome::warning(QStringLiteral("No files selected."));
    return RunOutcome::error(QStringLiteral("An error occurred: renaming is not available yet"));
}
