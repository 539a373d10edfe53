#pragma once

#include "common/file_identity.h"
#include "common/run_outcome.h"
#include "renaming/rename_run.h"

#include <QHash>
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
    // The file's place in the run's list, where known (a journal's records have it).
    int index = -1;
};

// What Undo found for one record.
struct UndoStep
{
    enum class Result {
        GivenBack,    // renamed back to its old name
        AlreadyBack,  // the file had its old name already: never renamed, or given back before
        NameTaken,    // its old name is taken by another file
        Changed,      // no file the run renamed is at its new name: changed, replaced or removed since
        Failed,       // the system refused the rename back
    };
    qsizetype record = -1;  // in the records handed to undo_renames()
    Result result = Result::Changed;
    QString now_at;  // where the file is (or was looked for) before Undo
    QString error;   // for Failed
};

// Where a run that did not reach its end may have put a file whose planned name was taken: the
// planned stem with "_1", "_2", ... before the file's own extension, in its folder. Each folder
// is read once, and each such name looked at once.
class NumberedNames
{
public:
    std::optional<QString> find(const RenameRecord &record);

private:
    QHash<QString, QStringList> m_folders;
    QHash<QString, std::optional<FileSnapshot>> m_snapshots;
};

// Whether the file of record could be given its old name now: it is at its new name (or, for an
// unconfirmed record, at a numbered one) and its old name is free. Looks, changes nothing.
bool can_give_back(const RenameRecord &record, const RenameProbes &probes = {}, NumberedNames *numbered = nullptr);

// Renames the run's files back, last rename first. A step is taken back only while the file at
// its new name is still the file the run renamed and its old name is free; no file is ever
// replaced. A file found under its old name already (a run cut short before it, an Undo cut
// short after it) counts as given back before, not as left. The outcome's box says what was
// left and why, and its list holds the files given back their names, in the run's order. steps,
// where given, gets what became of each record, in the order Undo took them. With dry_run
// nothing is renamed and the steps say what would be. The probes are the run's (see
// RenameProbes).
RunOutcome undo_renames(const QList<RenameRecord> &records, const RenameProbes &probes = {},
                        QList<UndoStep> *steps = nullptr, bool dry_run = false);

// "1 file" or "%n files": the counted words of the messages about renames.
QString counted_text(qsizetype count, const QString &one, const QString &many);
