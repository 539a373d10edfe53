#pragma once

#include "renaming/rename_run.h"
#include "renaming/rename_undo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The journals of rename runs: one small text file per run in the user's state folder, written
// ahead of the renames, so that Undo still works after the program was closed, killed or the
// computer lost power in the middle of a run. journal_lines.h describes what a journal holds,
// journal_file.h how one is named, locked and written; here is where they live, which of them
// Undo takes back next, and how it does.
namespace rename_journal {

// How many runs that can still be undone keep their journal; older ones, and those with nothing
// left to give back, are removed after each run.
inline constexpr int KEPT_RUNS = 10;

// The user's state folder for journals: $XDG_STATE_HOME/ambrel, by default
// ~/.local/state/ambrel, on Unix; %LOCALAPPDATA%\ambrel on Windows.
QString folder();

// Keeps the newest keep journals of folder that may still be undone and removes the others. A
// journal held by a run or an Undo, in this process or another, is never removed.
void prune(const QString &folder, int keep = KEPT_RUNS);

// A run that Undo Rename can take back, as the window and the command line describe it.
struct UndoableRun
{
    QString path;         // its journal
    QDateTime started;    // UTC; invalid where unknown
    qsizetype files = 0;  // the renames left to give back
    QStringList folders;  // where those files are, absolute
    bool unfinished = false;
    // Whether Undo can give something back now: a file still under its new name whose old name
    // is free. A run whose files a later run renamed again is ready once that one is undone.
    bool ready = false;
    // Why its journal may not be followed; such a run is offered only as the newest, so that
    // Undo can say why, and passed over below newer ones.
    QString problem;
};

// The runs Undo Rename can take back, newest first, as an editor's undo takes its steps: those
// with renames left to give back, not going on in another window or command line; runs without
// renames and runs given back in full are passed over. With first_only, just the newest that is
// ready (see UndoableRun::ready): the one Undo takes back next.
struct UndoHistory
{
    QList<UndoableRun> runs;
    int busy = 0;  // runs passed over because they are going on, or being undone, elsewhere
};
UndoHistory undo_history(const QString &folder = rename_journal::folder(), bool first_only = true);

// "Undo renaming of 30 files in ren/, today 14:02": what Undo Rename will take back, for its
// tooltip and its accessible description.
QString describe(const UndoableRun &run, const QDateTime &now = QDateTime::currentDateTime());

// The journal of the newest run Undo Rename can take back (see undo_history()); empty for none.
QString undoable_run(const QString &folder = rename_journal::folder());

// Takes back what is left of the run of the journal at path (see undo_renames()) and notes in
// the journal which files were given back, so that a later Undo takes only what is still left;
// a journal changed or damaged is refused with the reason, and nothing moves. With dry_run it
// only looks, and writes nothing.
// nothing_left is set when the run had nothing left to give back (another Undo took it first).
RunOutcome undo_journal(const QString &path, const RenameProbes &probes = {}, QList<UndoStep> *steps = nullptr,
                        QList<RenameRecord> *records = nullptr, bool dry_run = false, bool *nothing_left = nullptr);

// Takes back the newest run Undo Rename can take back now (see undo_history()), looked for at
// this moment; path gets its journal and busy the runs passed over as going on elsewhere.
// "No rename run can be undone." when there is none.
RunOutcome undo_next(QString *path = nullptr, const RenameProbes &probes = {}, QList<UndoStep> *steps = nullptr,
                     QList<RenameRecord> *records = nullptr, bool dry_run = false, int *busy = nullptr);

} // namespace rename_journal
