/*
 * Works out what a rename run would do to a list of files by giving walk_renames() probes that
 * look up and change sets of names in memory. FolderListing::read() asks the disk for those names,
 * and preview_renames() works on its own copy of them, so one listing serves any number of
 * previews. Both sides find a folder by paths::directory_part() and a name by comparable(); a
 * lookup that skips either one would miss files that are there.
 */
#include "renaming/rename_preview.h"

#include "common/no_replace_rename.h"
#include "common/paths.h"
#include "common/platform.h"

#include <QDir>
#include <QDirIterator>

using namespace Qt::StringLiterals;

std::shared_ptr<const FolderListing> FolderListing::read(const QStringList &paths)
{
    auto listing = std::make_shared<FolderListing>();
    for (const QString &path : paths) {
        const QString folder = paths::directory_part(path);
        if (listing->names.contains(folder))
            continue;
        // Taking the reference creates the entry, so a folder that yields no names is also marked
        // as read and not tried again for its next file.
        QSet<QString> &names = listing->names[folder];
        // System: dangling links hold their names too. In the folder's own order: a set needs no
        // sorting, which would cost more than the reading.
        const QDir dir(folder, QString(), QDir::NoSort,
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QDirIterator entries(dir);
        while (entries.hasNext()) {
            entries.next();
            names.insert(comparable(entries.fileName()));
        }
    }
    return listing;
}

QString FolderListing::comparable(const QString &name)
{
    return platform::names_fold_case() ? name.toCaseFolded() : name;
}

RenamePreview preview_renames(const RenameRequest &request, const FolderListing &listing)
{
    RenamePreview preview;
    if (request.files.isEmpty())
        return preview;
    const auto rule = read_rule(request);
    if (const RunOutcome *outcome = std::get_if<RunOutcome>(&rule)) {
        // While the value is still empty the preview has neither rows nor an error.
        if (!request.value.isEmpty()) {
            preview.field = request.mode == u"Ordered renaming"_s ? u"start"_s : u"value"_s;
            preview.field_error = outcome->message;
        }
        return preview;
    }

    // Qt containers share their data until written to, so this copy is cheap: a folder's set is
    // duplicated only once a rename changes it, and the listing itself stays as read.
    QHash<QString, QSet<QString>> folders = listing.names;
    const auto names_of = [&folders](const QString &path) -> QSet<QString> & {
        return folders[paths::directory_part(path)];
    };
    // The probes hold references to the locals of this call, so they must not be kept beyond it.
    RenameProbes simulated;
    simulated.entry_exists = [&](const QString &path) {
        // An empty name is the folder itself, which is there.
        const QString base = paths::base_name(path);
        return base.isEmpty() || names_of(path).contains(FolderListing::comparable(base));
    };
    simulated.same_entry = [](const QString &a, const QString &b) {
        return FolderListing::comparable(a) == FolderListing::comparable(b);
    };
    // In the order the system checks: the file before the new name.
    const auto refused = [&](const QString &from, const QString &to, QString &error) {
        if (!simulated.entry_exists(from))
            error = missing_source_error();
        else if (!name_fits_file_system(paths::base_name(to)))
            error = name_too_long_error();  // a "_N" suffix can make a name that fitted too long
        else
            return false;
        return true;
    };
    // Later files see the result: after "a.jpg" becomes "c.jpg", "a.jpg" is free and "c.jpg" is
    // taken. The old name has to go first: where case is ignored, "a.jpg" and "A.jpg" are one
    // entry, and inserting before removing would lose the file.
    const auto move = [&](const QString &from, const QString &to) {
        names_of(from).remove(FolderListing::comparable(paths::base_name(from)));
        names_of(to).insert(FolderListing::comparable(paths::base_name(to)));
    };
    simulated.rename = [&](const QString &from, const QString &to, QString &error) {
        if (refused(from, to, error))
            return false;
        move(from, to);
        return true;
    };
    // Left to the system, a case-only rename on Windows or macOS would happen on the disk.
    simulated.rename_to_own_spelling = simulated.rename;
    if (can_try_rename_without_replacing()) {
        simulated.try_rename = [&](const QString &from, const QString &to, QString &error) {
            if (refused(from, to, error))
                return RenameAttempt::Failed;
            // A taken name leaves the sets as they were, so another name can be tried for the same
            // file.
            if (simulated.entry_exists(to))
                return RenameAttempt::Exists;
            move(from, to);
            return RenameAttempt::Done;
        };
    }

    preview.rows.reserve(request.files.size());
    // The index is ignored: a row belongs to its file by position alone.
    walk_renames(request, std::get<rename_rules::Rule>(rule), simulated, [&](int, const FileRename &result) {
        PreviewRow row;
        row.new_name = result.new_name;
        row.taken_missing = result.taken_missing;
        switch (result.kind) {
        case FileRename::Kind::Renamed:
            row.state = PreviewRow::State::Renamed;
            break;
        case FileRename::Kind::Unchanged:
            row.state = PreviewRow::State::Unchanged;
            break;
        case FileRename::Kind::Refused:
        case FileRename::Kind::Failed:
            row.state = PreviewRow::State::Refused;
            row.reason = result.error;
            break;
        }
        preview.rows.append(row);
        return true;
    });
    return preview;
}
