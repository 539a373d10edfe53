#pragma once

#include "renaming/rename_run.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// The names in the folders of a list, read once, so that the preview can be worked out on every
// keystroke without asking the disk. Names are kept as the file system compares them.
class FolderListing
{
public:
    // Reads every folder that holds a file of paths.
    static std::shared_ptr<const FolderListing> read(const QStringList &paths);

    // The name as the file system compares it: letter case folded where it ignores case.
    static QString comparable(const QString &name);

    QHash<QString, QSet<QString>> names;  // folder as written in the paths -> comparable names
};

// What a file of the list will be called after "Apply Rename".
struct PreviewRow
{
    enum class State { Renamed, Unchanged, Refused };
    State state = State::Unchanged;
    QString new_name;  // base name
    QString reason;    // for Refused: why the run would stop at this file
    bool taken_missing = false;  // the pattern's {taken} falls back to the modification time
};

struct RenamePreview
{
    // One per file, empty when the options cannot be read; fewer while the dates of the next
    // file are not known yet.
    QList<PreviewRow> rows;
    // When the options cannot be read: which field says so ("value" or "start") and why.
    QString field;
    QString field_error;
};

// The run's own walk over the list, renaming in a copy of listing instead of on the disk: the
// same rules, numbering and "_N" suffixes, against the names the folders hold and the names the
// run frees and takes earlier in the list.
RenamePreview preview_renames(const RenameRequest &request, const FolderListing &listing);
