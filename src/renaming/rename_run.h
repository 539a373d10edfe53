#pragma once

#include "common/run_outcome.h"

#include <QString>
#include <QStringList>

// Everything a rename run reads from the tab, taken once at its start.
struct RenameRequest
{
    QStringList files;   // full paths in list order
    QString mode;        // one of the rename_mode captions
    QString value;       // X, the expression or the numbering pattern, exactly as typed
    QString start_text;  // the start number's text ("Ordered renaming" only)
};

// Renames the files in list order and says what to tell the user. Never shows anything itself.
RunOutcome rename_files(const RenameRequest &request);
