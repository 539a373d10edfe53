/*
 * Takes a rename run back from its records and puts the result into words for the user.
 * undo_renames walks the records from last to first, compares the snapshot at each new name with
 * the recorded one, and turns each record into an UndoStep; the message, the details and the list
 * are then built from those steps. A dry run takes the same path, but enters its moves in an
 * Overlay instead of renaming, so later looks see them. NumberedNames is the fallback for
 * unconfirmed records whose file is not at its planned name.
 */
#include "renaming/rename_undo.h"

#include "common/paths.h"

#include <QDir>
#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Names in the box before it is cut short.
constexpr int NAMES_SHOWN = 3;

// The folders as Undo would leave them: a dry run looks through it, so that a file it would
// move is seen at its old name by the records before it.
class Overlay
{
public:
    explicit Overlay(bool active)
        : m_active(active)
    {
    }

    // A path with an entry in m_moved is answered from there, even when the entry says that
    // nothing is left at it; other paths are read from the disk.
    std::optional<FileSnapshot> snapshot(const QString &path) const
    {
        if (m_active) {
            if (const auto found = m_moved.constFind(path); found != m_moved.cend())
                return *found;
        }
        return file_snapshot(path);
    }

    bool exists(const QString &path, const RenameProbes &probes) const
    {
        if (m_active) {
            if (const auto found = m_moved.constFind(path); found != m_moved.cend())
                return found->has_value();
        }
        return probes.entry_exists(path);
    }

    // The old path is emptied before the new one is filled, so if both were the same string the
    // file would still be there afterwards.
    void move(const QString &from, const QString &to, const FileSnapshot &snapshot)
    {
        m_moved.insert(from, std::nullopt);
        m_moved.insert(to, snapshot);
    }

private:
    bool m_active;
    // An entry without a value marks a path whose file has moved away; a path with no entry was
    // not touched by the dry run.
    QHash<QString, std::optional<FileSnapshot>> m_moved;
};

// Meant for steps that left a file where it is: GivenBack and AlreadyBack would fall into the
// default and get the text for Changed.
QString left_reason(const UndoStep &step, const RenameRecord &record)
{
    switch (step.result) {
    case UndoStep::Result::NameTaken:
        return u"its old name \"%1\" is taken"_s.arg(paths::base_name(record.from));
    case UndoStep::Result::Failed:
        return step.error;
    default:
        return u"changed, replaced or removed since the run"_s;
    }
}

} // namespace

// Builds the pattern from the planned name and the extension of the old one: with "a.jpg" planned
// as "trip.jpg" it looks for "trip_", digits, ".jpg", so "trip_2.jpg" is a candidate and
// "trip_b.jpg" is not. The name alone proves nothing; the snapshot decides.
std::optional<QString> NumberedNames::find(const RenameRecord &record)
{
    const QString directory = paths::directory_part(record.to);
    const QString extension = paths::split_extension(paths::base_name(record.from)).extension;
    const QString planned = paths::base_name(record.to);
    // A run that changed the extension leaves no common ending to put the number before, so there
    // is nothing to search for.
    if (!planned.endsWith(extension))
        return std::nullopt;
    const QString prefix = planned.chopped(extension.size()) + u'_';
    auto listed = m_folders.find(directory);
    if (listed == m_folders.end()) {
        listed = m_folders.insert(directory, QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                       | QDir::NoDotAndDotDot));
    }
    for (const QString &name : std::as_const(*listed)) {
        // The length check demands at least one character between prefix and extension. It also
        // keeps the two from overlapping, which would give sliced() a negative length.
        if (name.size() <= prefix.size() + extension.size() || !name.startsWith(prefix) || !name.endsWith(extension))
            continue;
        const QStringView number = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - extension.size());
        if (!std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        const QString path = paths::join(directory, name);
        auto seen = m_snapshots.find(path);
        if (seen == m_snapshots.end())
            seen = m_snapshots.insert(path, file_snapshot(path));
        // The first test matters when neither side has a snapshot: two empty optionals compare
        // equal, and a file that could not be read would pass for the record's.
        if (*seen && *seen == record.snapshot)
            return path;
    }
    return std::nullopt;
}

// Zero takes the plural, as in "Undid 0 renames."; many has to hold a %1 for the count.
QString counted_text(qsizetype count, const QString &one, const QString &many)
{
    return count == 1 ? one : many.arg(count);
}

bool can_give_back(const RenameRecord &record, const RenameProbes &probes, NumberedNames *numbered)
{
    if (!record.snapshot)
        return false;
    QString now_at = record.to;
    if (file_snapshot(now_at) != record.snapshot) {
        // A file still under its old name was never renamed, so there is nothing to give back.
        if (!record.unconfirmed || file_snapshot(record.from) == record.snapshot)
            return false;
        // Without a cache from the caller, this one lasts for a single call; passing one while
        // checking many records saves reading the same folder again.
        NumberedNames own;
        const std::optional<QString> found = (numbered ? numbered : &own)->find(record);
        if (!found)
            return false;
        now_at = *found;
    }
    return !probes.entry_exists(record.from) || target_is_source(now_at, record.from, probes.same_entry);
}

RunOutcome undo_renames(const QList<RenameRecord> &records, const RenameProbes &probes, QList<UndoStep> *steps,
                        bool dry_run)
{
    // Where each file was before the run: the old name of its first record. A file renamed twice
    // by one run (its new name was listed after it) has two records.
    QHash<quint64, QHash<quint64, qsizetype>> first_record;
    // Going backwards lets the lowest index overwrite the others: for a file renamed by records 0
    // and 2, the entry ends up as 0.
    for (qsizetype index = records.size() - 1; index >= 0; --index) {
        if (const auto &snapshot = records.at(index).snapshot)
            first_record[snapshot->identity.volume].insert(snapshot->identity.file, index);
    }

    Overlay folders(dry_run);
    QList<UndoStep> taken;
    taken.reserve(records.size());
    NumberedNames numbered;
    // The order frees names for earlier records. After b to c and then a to b, giving a back first
    // empties b for the other file. If that step fails, the walk goes on and the other record ends
    // as NameTaken.
    for (qsizetype index = records.size() - 1; index >= 0; --index) {
        const RenameRecord &record = records.at(index);
        UndoStep step;
        step.record = index;
        step.now_at = record.to;
        std::optional<FileSnapshot> now = folders.snapshot(step.now_at);
        if (record.snapshot && now != record.snapshot) {
            const qsizetype first = first_record.value(record.snapshot->identity.volume)
                                        .value(record.snapshot->identity.file, index);
            // The first record's old name is looked at, not this one's: a file that went a to b to
            // c and was given back is at a, so looking at b would miss it.
            if (folders.snapshot(records.at(first).from) == record.snapshot) {
                // Never renamed (a run cut short before it), or given back by an earlier Undo.
                step.result = UndoStep::Result::AlreadyBack;
                taken.append(step);
                continue;
            }
            if (record.unconfirmed) {
                // The rename may have given a numbered name whose note the crash lost.
                const std::optional<QString> found = numbered.find(record);
                // find() remembers its snapshots, and earlier steps may have moved files since, so
                // the place is looked at again.
                if (found && folders.snapshot(*found) == record.snapshot) {
                    step.now_at = *found;
                    now = record.snapshot;
                }
            }
        }
        // A record without a snapshot ends here too: nothing could show that the file is the one
        // the run renamed.
        if (!now || !record.snapshot || *now != *record.snapshot) {
            step.result = UndoStep::Result::Changed;
        } else if (!folders.exists(record.from, probes)) {
            step.result = UndoStep::Result::GivenBack;
            if (dry_run)
                folders.move(step.now_at, record.from, *record.snapshot);
            else if (!probes.rename(step.now_at, record.from, step.error))
                step.result = UndoStep::Result::Failed;
        } else if (target_is_source(step.now_at, record.from, probes.same_entry)) {
            // A case-only rename gets its old spelling back although the file system reports
            // that name as taken: by this very file, which the no-replace rename would refuse.
            step.result = UndoStep::Result::GivenBack;
            if (dry_run)
                folders.move(step.now_at, record.from, *record.snapshot);
            else if (!probes.rename_to_own_spelling(step.now_at, record.from, step.error))
                step.result = UndoStep::Result::Failed;
        } else {
            step.result = UndoStep::Result::NameTaken;
        }
        taken.append(step);
    }

    QList<bool> given_back(records.size(), false);
    QStringList left;
    QStringList reasons;
    // The steps are in undo order, so reading them backwards lists the files in the run's order.
    for (auto step = taken.crbegin(); step != taken.crend(); ++step) {
        const RenameRecord &record = records.at(step->record);
        if (step->result == UndoStep::Result::GivenBack) {
            given_back[step->record] = true;
        } else if (step->result != UndoStep::Result::AlreadyBack) {
            const QString reason = left_reason(*step, record);
            left.append(u"%1 (%2)"_s.arg(paths::base_name(step->now_at), reason));
            reasons.append(u"%1: %2"_s.arg(QDir::toNativeSeparators(step->now_at), reason));
        }
    }
    QStringList restored;
    for (qsizetype index = 0; index < records.size(); ++index) {
        if (given_back.at(index))
            restored.append(records.at(index).from);
    }

    QString message = counted_text(restored.size(), u"Undid 1 rename."_s, u"Undid %1 renames."_s);
    RunOutcome outcome;
    if (left.isEmpty()) {
        outcome = RunOutcome::success(message);
    } else {
        QString names = left.mid(0, NAMES_SHOWN).join(u", "_s);
        if (left.size() > NAMES_SHOWN)
            names += u", …"_s;
        // arg() applies to the plural text only; the singular has no place for a number.
        message += left.size() == 1 ? u" Left 1 file as it is: "_s : u" Left %1 files as they are: "_s.arg(left.size());
        message += names;
        outcome = RunOutcome::warning(message);
        // With five files left, the box names three and an ellipsis, and the details give all five
        // with full paths and reasons.
        if (left.size() > NAMES_SHOWN)
            outcome.details = reasons.join(u'\n');
    }
    outcome.clear_list = false;
    outcome.list_after = restored;
    if (steps)
        *steps = std::move(taken);
    return outcome;
}
