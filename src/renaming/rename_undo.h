#pragma once

#include "common/file_identity.h"
#include "common/run_outcome.h"
#include "renaming/rename_run.h"

#include <QList>
#include <QString>

// One rename of a run, as Undo needs it: the names, and which file took the new one.
struct RenameRecord
{
    QString from;
    QString to;
    // Of the file the run renamed: a rename keeps identity, size and modification time, so a look
    // just before it serves as well as one just after.
    std::optional<FileSnapshot> snapshot;
    // Set for a run that did not reach its end (the program was killed, the computer stopped):
    // the rename may not have happened, or, where the new name was taken, have given a numbered
    // name ("_1", "_2", ...) that the journal had no time to note.
    bool unconfirmed = false;
};

// Renames the run's files back, last rename first. A step is taken back only while the file at
// its new name is still the file the run renamed and its old name is free; no file is ever
// replaced. The outcome's box says what was left, and its list holds the files given back their
// names, in the run's order. The probes are the run's (see RenameProbes).
RunOutcome undo_renames(const QList<RenameRecord> &records, const RenameProbes &probes = {});
