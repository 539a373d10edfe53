#pragma once

#include "common/run_outcome.h"

#include <QString>
#include <QStringList>

#include <functional>

// Everything a rename run reads from the tab, taken once at its start.
struct RenameRequest
{
    QStringList files;   // full paths in list order
    QString mode;        // one of the rename_mode captions
    QString value;       // X, the expression or the numbering pattern, exactly as typed
    QString start_text;  // the start number's text ("Ordered renaming" only)
};

// Anything at path, a dangling symbolic link included: a name it holds is not free.
bool entry_exists(const QString &path);

// Whether a and b are one directory entry of one file, seen under two spellings. Two hard links
// or a symbolic link and its target are not.
bool same_entry(const QString &a, const QString &b);

// How the run asks the file system whether a name is taken. Tests replace them to act out a file
// system that ignores letter case, or a file that appears between the check and the rename.
struct RenameProbes
{
    std::function<bool(const QString &path)> entry_exists = ::entry_exists;
    std::function<bool(const QString &a, const QString &b)> same_entry = ::same_entry;
};

// Whether what exists at target is the file at source itself: on a file system that ignores
// letter case, "PHOTO.jpg" names the file "photo.jpg", and renaming to it must not count as
// taking someone else's name. A target spelled exactly like the source is not this case.
bool target_is_source(const QString &source, const QString &target,
                      const std::function<bool(const QString &, const QString &)> &same);

// What a run that works for a window reports and asks between files.
struct RenameHooks
{
    // Called before each file of the list with its index; false stops the run there, leaving
    // that file and the ones after it as they are.
    std::function<bool(int index)> before_file;
};

// Renames the files in list order and says what to tell the user. Never shows anything itself.
// No existing file is ever replaced: a taken name, even one taken between the check and the
// rename, makes the run go on to the next "_c" suffix.
RunOutcome rename_files(const RenameRequest &request, const RenameProbes &probes = {}, const RenameHooks &hooks = {});
