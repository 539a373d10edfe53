#include "renaming/rename_undo.h"

#include "common/paths.h"

#include <QDir>
#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Names in the box before it is cut short.
constexpr int NAMES_SHOWN = 3;

// Where a run that did not reach its end may have put a file whose planned name was taken: the
// planned stem with "_1", "_2", ... before the file's own extension, in its folder. Each folder
// is read once, and each such name looked at once.
class NumberedNames
{
public:
    std::optional<QString> find(const RenameRecord &record)
    {
        const QString directory = paths::directory_part(record.to);
        const QString extension = paths::split_extension(paths::base_name(record.from)).extension;
        const QString planned = paths::base_name(record.to);
        if (!planned.endsWith(extension))
            return std::nullopt;
        const QString prefix = planned.chopped(extension.size()) + u'_';
        auto listed = m_folders.find(directory);
        if (listed == m_folders.end()) {
            listed = m_folders.insert(directory, QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                           | QDir::NoDotAndDotDot));
        }
        for (const QString &name : std::as_const(*listed)) {
            if (name.size() <= prefix.size() + extension.size() || !name.startsWith(prefix) || !name.endsWith(extension))
                continue;
            const QStringView number = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - extension.size());
            if (!std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                continue;
            const QString path = paths::join(directory, name);
            auto seen = m_snapshots.find(path);
            if (seen == m_snapshots.end())
                seen = m_snapshots.insert(path, file_snapshot(path));
            if (*seen && *seen == record.snapshot)
                return path;
        }
        return std::nullopt;
    }

private:
    QHash<QString, QStringList> m_folders;
    QHash<QString, std::optional<FileSnapshot>> m_snapshots;
};

} // namespace

RunOutcome undo_renames(const QList<RenameRecord> &records, const RenameProbes &probes)
{
    QList<bool> undone(records.size(), false);
    QStringList left;
    qsizetype not_reached = 0;
    NumberedNames numbered;
    for (qsizetype index = records.size() - 1; index >= 0; --index) {
        const RenameRecord &record = records.at(index);
        QString now_at = record.to;
        std::optional<FileSnapshot> now = file_snapshot(now_at);
        if (record.unconfirmed && record.snapshot && (!now || *now != *record.snapshot)) {
            // A run cut short: the file may never have been renamed, or have taken a numbered
            // name whose note the crash lost.
            if (file_snapshot(record.from) == record.snapshot) {
                ++not_reached;
                continue;
            }
            if (const std::optional<QString> found = numbered.find(record)) {
                now_at = *found;
                now = record.snapshot;
            }
        }
        bool done = false;
        if (now && record.snapshot && *now == *record.snapshot) {
            QString error;
            if (!probes.entry_exists(record.from)) {
                done = probes.rename(now_at, record.from, error);
            } else if (target_is_source(now_at, record.from, probes.same_entry)) {
                // A case-only rename gets its old spelling back although the file system reports
                // that name as taken: by this very file, which the no-replace rename would refuse.
                done = probes.rename_to_own_spelling(now_at, record.from, error);
            }
        }
        if (done)
            undone[index] = true;
        else
            left.prepend(paths::base_name(now_at));
    }

    QStringList restored;
    for (qsizetype index = 0; index < records.size(); ++index) {
        if (undone.at(index))
            restored.append(records.at(index).from);
    }
    QString message = u"Undid %1 renames."_s.arg(restored.size());
    if (not_reached > 0)
        message += u" %1 files the run had not come to kept their names."_s.arg(not_reached);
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
