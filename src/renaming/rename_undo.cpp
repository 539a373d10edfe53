#include "renaming/rename_undo.h"

#include "common/paths.h"

using namespace Qt::StringLiterals;

namespace {

// Names in the box before it is cut short.
constexpr int NAMES_SHOWN = 3;

} // namespace

RunOutcome undo_renames(const QList<RenameRecord> &records, const RenameProbes &probes)
{
    QList<bool> undone(records.size(), false);
    QStringList left;
    for (qsizetype index = records.size() - 1; index >= 0; --index) {
        const RenameRecord &record = records.at(index);
        const std::optional<FileSnapshot> now = file_snapshot(record.to);
        bool done = false;
        if (now && record.snapshot && *now == *record.snapshot) {
            QString error;
            if (!probes.entry_exists(record.from)) {
                done = probes.rename(record.to, record.from, error);
            } else if (target_is_source(record.to, record.from, probes.same_entry)) {
                // A case-only rename gets its old spelling back although the file system reports
                // that name as taken: by this very file, which the no-replace rename would refuse.
                done = probes.rename_to_own_spelling(record.to, record.from, error);
            }
        }
        if (done)
            undone[index] = true;
        else
            left.prepend(paths::base_name(record.to));
    }

    QStringList restored;
    for (qsizetype index = 0; index < records.size(); ++index) {
        if (undone.at(index))
            restored.append(records.at(index).from);
    }
    QString message = u"Undid %1 renames."_s.arg(restored.size());
    RunOutcome outcome;
    if (left.isEmpty()) {
        outcome = RunOutcome::success(message);
    } else {
        QString names = left.mid(0, NAMES_SHOWN).join(u", "_s);
        if (left.size() > NAMES_SHOWN)
            names += u"…"_s;
        message += u" Left %1 files as they are: %2"_s.arg(left.size()).arg(names);
        outcome = RunOutcome::warning(message);
    }
    outcome.clear_list = false;
    outcome.list_after = restored;
    return outcome;
}
