#include "renaming/rename_journal.h"

#include "common/paths.h"
#include "common/platform.h"
#include "renaming/journal_file.h"
#include "renaming/journal_lines.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace rename_journal {

QString folder()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::fromNativeSeparators(base) + u"/ambrel"_s;
#else
    // A relative XDG_STATE_HOME is not taken: the state folder must not depend on the working
    // directory the program was started from.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/state"_s;
    return base + u"/ambrel"_s;
#endif
}

namespace {

// Whether a journal's run may still be undone, from the last lines of the journal alone: a
// cheap look for pruning, which keeps a journal it cannot tell about.
bool may_be_undone(JournalFile &file)
{
    constexpr qint64 TAIL = 4096;
    const std::optional<bool> may = rename_journal::may_be_undone(file.read_all(TAIL));
    if (!may)
        return QFileInfo(file.path()).size() > TAIL;  // a cut head or zeros: the run renamed nothing
    return *may;
}

} // namespace

void prune(const QString &folder, int keep)
{
    const QStringList all = journals(folder);
    int kept = 0;
    for (auto path = all.crbegin(); path != all.crend(); ++path) {
        JournalFile file;
        bool busy = false;
        QString error;
        // Judged as a reader, so that a look at the history meanwhile sees no run going on.
        if (!file.open(*path, busy, error, JournalFile::Access::Read))
            continue;  // held by a run or an Undo: never removed
        const QFileInfo info(*path);
        // A journal just made by another run, which has not locked it yet.
        if (info.size() == 0 && info.lastModified().secsTo(QDateTime::currentDateTime()) < 600)
            continue;
        if (kept < keep && may_be_undone(file)) {
            ++kept;
            continue;
        }
        file.close();
        // Removed only while nobody else holds it.
        JournalFile removing;
        if (!removing.open(*path, busy, error, JournalFile::Access::WriteNow))
            continue;
        if (!platform::removes_open_files())
            removing.close();
        QFile::remove(*path);
    }
}

namespace {

// What of a journal's run Undo can still take back; nothing when there is nothing.
std::optional<UndoableRun> undoable(const Reading &reading)
{
    UndoableRun run;
    run.path = reading.path;
    run.started = reading.started;
    run.unfinished = reading.state == Reading::State::Unfinished;
    run.problem = reading.problem;
    if (!reading.problem.isEmpty()) {
        run.ready = true;
        return run;
    }
    if (!reading.can_be_undone())
        return std::nullopt;
    // The newest record whose file can go back. In a run cut short the renames went in the order
    // of the records, so the ones after it were never done.
    const RenameProbes probes;
    NumberedNames numbered;
    qsizetype last = reading.records.size() - 1;
    while (last >= 0 && !can_give_back(reading.records.at(last), probes, &numbered))
        --last;
    run.ready = last >= 0;
    run.files = run.ready && run.unfinished ? last + 1 : reading.records.size();
    QSet<QString> seen;
    for (qsizetype index = 0; index < run.files; ++index) {
        const QString directory = paths::directory_part(reading.records.at(index).from);
        if (!seen.contains(directory)) {
            seen.insert(directory);
            run.folders.append(directory);
        }
    }
    return run;
}

} // namespace

UndoHistory undo_history(const QString &folder, bool first_only)
{
    UndoHistory history;
    const QStringList all = journals(folder);
    bool newest = true;
    for (auto path = all.crbegin(); path != all.crend(); ++path) {
        JournalFile file;
        bool busy = false;
        QString error;
        if (!file.open(*path, busy, error, JournalFile::Access::Read)) {
            history.busy += busy ? 1 : 0;
            continue;
        }
        const Reading reading = read(file.path(), file.read_all());
        file.close();
        const bool was_newest = std::exchange(newest, false);
        // A journal that may not be followed is shown once it is the newest, so that Undo says
        // why; below newer runs it would stop Undo from ever reaching the older ones.
        if (!reading.problem.isEmpty() && !was_newest)
            continue;
        std::optional<UndoableRun> run = undoable(reading);
        if (!run || (first_only && !run->ready))
            continue;
        history.runs.append(std::move(*run));
        if (first_only)
            break;
    }
    return history;
}

QString describe(const UndoableRun &run, const QDateTime &now)
{
    QString when;
    if (run.started.isValid()) {
        const QDateTime local = run.started.toLocalTime();
        const qint64 days = local.date().daysTo(now.date());
        if (days == 0)
            when = u"today "_s;
        else if (days == 1)
            when = u"yesterday "_s;
        else
            when = local.toString(u"yyyy-MM-dd "_s);
        when += local.toString(u"HH:mm"_s);
    }
    if (!run.problem.isEmpty())
        return when.isEmpty() ? u"Undo the last rename run (its journal cannot be followed)"_s
                              : u"Undo the rename run of %1 (its journal cannot be followed)"_s.arg(when);
    QString where;
    if (run.folders.size() == 1) {
        const QString &directory = run.folders.first();
        const QString name = paths::base_name(directory);
        where = name.isEmpty() ? QDir::toNativeSeparators(directory) : name + QDir::separator();
    } else {
        where = u"%1 folders"_s.arg(run.folders.size());
    }
    QString text = run.files == 1 ? u"Undo renaming of 1 file in %1"_s.arg(where)
                                  : u"Undo renaming of %1 files in %2"_s.arg(run.files).arg(where);
    if (!when.isEmpty())
        text += u", "_s + when;
    if (run.unfinished)
        text += u" (cut short)"_s;
    return text;
}

namespace {

// The records of a run cut short that it never came to: it renamed in the order of the records,
// so those after the last one whose file it moved, each file still under its old name.
QList<int> never_reached(const Reading &reading, const QList<UndoStep> &steps)
{
    QList<int> indexes;
    if (reading.state != Reading::State::Unfinished)
        return indexes;
    int frontier = -1;
    for (const UndoStep &step : steps) {
        if (step.result != UndoStep::Result::AlreadyBack)
            frontier = std::max(frontier, reading.records.at(step.record).index);
    }
    for (const UndoStep &step : steps) {
        const int index = reading.records.at(step.record).index;
        if (step.result == UndoStep::Result::AlreadyBack && index > frontier)
            indexes.append(index);
    }
    return indexes;
}

// Notes in a journal of a run cut short the records it never came to, while their files are
// still under their old names: Undo of an older run may give a file the very name such a record
// planned for it, which would make the record look done.
void settle(const QString &path, const RenameProbes &probes)
{
    JournalFile file;
    bool busy = false;
    QString error;
    if (!file.open(path, busy, error, JournalFile::Access::WriteNow))
        return;
    const Reading reading = read(path, file.read_all());
    if (!reading.problem.isEmpty() || reading.state != Reading::State::Unfinished || reading.records.isEmpty())
        return;
    QList<UndoStep> steps;
    undo_renames(reading.records, probes, &steps, true);
    const QList<int> unreached = never_reached(reading, steps);
    if (unreached.isEmpty())
        return;
    JournalLines lines(reading.crc);
    for (const int index : unreached)
        lines.back(index);
    lines.undid(0, reading.records.size() - unreached.size());
    if (file.truncate(reading.intact_size, error))
        file.append(lines.take(), true, error);
}

} // namespace

RunOutcome undo_next(QString *path, const RenameProbes &probes, QList<UndoStep> *steps, QList<RenameRecord> *records,
                     bool dry_run, int *busy)
{
    RunOutcome outcome = RunOutcome::warning(u"No rename run can be undone."_s);
    // Another window or command line may take the same run back at the same moment; then the
    // run before it is the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const UndoHistory history = undo_history();
        if (busy)
            *busy = history.busy;
        if (history.runs.isEmpty())
            break;
        if (path)
            *path = history.runs.first().path;
        // The runs cut short after it first, before this Undo gives names back.
        if (!dry_run) {
            const QStringList all = journals(folder());
            for (qsizetype newer = all.indexOf(history.runs.first().path) + 1; newer > 0 && newer < all.size(); ++newer)
                settle(all.at(newer), probes);
        }
        bool nothing_left = false;
        outcome = undo_journal(history.runs.first().path, probes, steps, records, dry_run, &nothing_left);
        if (!nothing_left)
            break;
    }
    return outcome;
}

QString undoable_run(const QString &folder)
{
    const UndoHistory history = undo_history(folder, true);
    return history.runs.isEmpty() ? QString() : history.runs.first().path;
}

RunOutcome undo_journal(const QString &path, const RenameProbes &probes, QList<UndoStep> *steps,
                        QList<RenameRecord> *records, bool dry_run, bool *nothing_left)
{
    if (nothing_left)
        *nothing_left = false;
    JournalFile file;
    bool busy = false;
    QString error;
    if (!file.open(path, busy, error)) {
        return RunOutcome::error(busy ? u"That rename run is still going on, or being undone, in another window or "
                                        "command line. Nothing was renamed back."_s
                                      : u"An error occurred: %1"_s.arg(error));
    }
    const Reading reading = read(path, file.read_all());
    if (!reading.problem.isEmpty()) {
        return RunOutcome::error(
            u"Undo Rename does not follow the journal of the last rename run: %1. Nothing was renamed back."_s.arg(
                reading.problem));
    }
    if (reading.state == Reading::State::Undone || reading.records.isEmpty()) {
        if (nothing_left)
            *nothing_left = true;
        return RunOutcome::warning(reading.state == Reading::State::Undone
                                       ? u"That rename run was undone already."_s
                                       : u"The last rename run renamed no files."_s);
    }

    QList<UndoStep> taken;
    RunOutcome outcome = undo_renames(reading.records, probes, &taken, dry_run);
    if (reading.state == Reading::State::Unfinished)
        outcome.message = u"The rename run did not reach its end. "_s + outcome.message;
    if (!dry_run) {
        // Which files went back, so that a later Undo takes only what is left; a crash's cut-off
        // tail goes first. A file found under its old name already stays in the run: a later run
        // may have given it that name again, and once that run is undone it is this run's to
        // give back once more.
        JournalLines lines(reading.crc);
        qsizetype given_back = 0;
        for (const UndoStep &step : std::as_const(taken)) {
            if (step.result == UndoStep::Result::GivenBack) {
                lines.back(reading.records.at(step.record).index);
                ++given_back;
            }
        }
        // What a run cut short never came to leaves the run too.
        const QList<int> unreached = never_reached(reading, taken);
        for (const int index : unreached)
            lines.back(index);
        const qsizetype left = reading.records.size() - given_back - unreached.size();
        lines.undid(given_back, left);
        if (!file.truncate(reading.intact_size, error) || !file.append(lines.take(), true, error))
            outcome.details = u"The journal could not note what this Undo gave back: %1"_s.arg(error);
    }
    if (steps)
        *steps = std::move(taken);
    if (records)
        *records = reading.records;
    return outcome;
}

} // namespace rename_journal
