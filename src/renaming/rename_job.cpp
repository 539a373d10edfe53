#include "renaming/rename_job.h"

#include "common/paths.h"
#include "renaming/journal_file.h"
#include "renaming/journal_lines.h"
#include "renaming/rename_journal.h"
#include "renaming/request_dates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The journal of the run, written ahead of the renames. One thread takes each file's snapshot
// (identity, size, modification time: a rename keeps them, so the state just before it is the
// one Undo looks for after it), works out the name the run will try first and writes the
// records; a second one makes them durable (fsync) behind it, each sync letting the renames go
// on up to the records written before it began. The records run far ahead of the renames, so the
// renaming thread waits for the disk only at its first files. The same look tells which listed
// files were gone before the run came to them.
class JournalAhead
{
public:
    // request carries the dates its pattern's fields use, read before.
    JournalAhead(const RenameRequest &request, const rename_rules::Rule &rule, rename_journal::JournalFile &file)
        : m_request(request)
        , m_files(request.files)
        , m_rule(rename_rules::for_another_thread(rule))
        , m_file(file)
        , m_snapshots(std::size_t(m_files.size()))
        , m_ready(std::make_unique<std::atomic<bool>[]>(std::size_t(m_files.size())))
        , m_planned(std::size_t(m_files.size()))
        , m_renamed(std::size_t(m_files.size()), false)
    {
        m_lines.head(request);
        m_writer = std::thread([this] { write_ahead(); });
        m_syncer = std::thread([this] { sync_behind(); });
    }

    ~JournalAhead() { join(); }

    // Waits until the record of the file at index is on the disk. The reason, when it cannot be:
    // then the file must not be renamed.
    std::optional<QString> before_rename(int index, const QString &from, const QString &to)
    {
        const auto i = std::size_t(index);
        m_renaming.store(index, std::memory_order_relaxed);
        if (index >= m_sync_at.load(std::memory_order_relaxed)) {
            {
                std::lock_guard lock(m_mutex);
                m_sync_at.store(std::numeric_limits<qsizetype>::max(), std::memory_order_relaxed);
                m_sync_asked = true;
            }
            m_wake_syncer.notify_one();
        }
        if (m_durable.load(std::memory_order_acquire) <= index) {
            std::unique_lock lock(m_mutex);
            // A failed write still lets the records written before it reach the disk.
            m_progress.wait(lock, [&] {
                return m_durable.load(std::memory_order_acquire) > index || m_syncing_over
                    || (m_written_all && m_durable.load(std::memory_order_acquire) >= m_written.load());
            });
            if (m_durable.load(std::memory_order_acquire) <= index && !m_error.isEmpty())
                return unwritable(m_error);
        }
        if (m_durable.load(std::memory_order_acquire) > index && m_planned[i] == to && m_snapshots[i])
            return std::nullopt;
        // Not looked at ahead as this rename: the file was gone then, or the run went another
        // way than foreseen. Its record is written now, before the rename, all the same.
        const std::optional<FileSnapshot> snapshot = file_snapshot(from);
        if (!snapshot)
            return missing_source_error();
        std::lock_guard writing(m_writing);
        m_lines.rename(index, from, to, *snapshot);
        QString error;
        if (!m_file.append(m_lines.take(), true, error))
            return unwritable(error);
        m_snapshots[i] = snapshot;
        m_planned[i] = to;
        return std::nullopt;
    }

    // The record's snapshot of the file at index, which has just been renamed to path.
    std::optional<FileSnapshot> renamed(int index, const QString &path)
    {
        const auto i = std::size_t(index);
        m_renamed[i] = true;
        m_renamed_count += 1;
        m_after_last = index + 1;
        if (path != m_planned[i]) {
            // Taken by another file: the numbered name it got goes into the journal soon, and
            // whatever a crash takes first, Undo finds by the file's identity. Handed over in
            // batches: waking the writing thread for each would cost more than the rename.
            m_landed_here.append({index, path});
            if (m_landed_here.size() >= LANDED_BATCH) {
                {
                    std::lock_guard lock(m_mutex);
                    m_landed.append(std::exchange(m_landed_here, {}));
                }
                m_wake_writer.notify_one();
            }
        }
        return m_snapshots[i];
    }

    // Ends the look-ahead and writes the run's end; a journal that takes no more only loses the
    // end, and reads as a run cut short. Not synced: a sync would wait for the file system to
    // write out every folder change of the run, which costs as much as a third of the renames,
    // and Undo of a journal whose end a crash took checks each file all the same.
    void finish()
    {
        join();
        std::lock_guard writing(m_writing);
        m_landed.append(std::exchange(m_landed_here, {}));
        write_landed();
        m_lines.end(m_renamed_count, m_after_last);
        QString error;
        m_file.append(m_lines.take(), false, error);
    }

    // The listed files gone that the run did not rename itself.
    QStringList missing() const
    {
        QStringList gone;
        for (qsizetype index = 0; index < m_files.size(); ++index) {
            const auto i = std::size_t(index);
            if (m_renamed[i])
                continue;
            const bool exists = m_ready[i].load(std::memory_order_relaxed) ? m_snapshots[i].has_value()
                                                                            : entry_exists(m_files.at(index));
            if (!exists)
                gone.append(m_files.at(index));
        }
        return gone;
    }

private:
    // Records per write: few at first, so that the first rename soon has its record on the disk.
    static constexpr qsizetype FIRST_WRITE = 32;
    static constexpr qsizetype WRITE = 256;
    static constexpr qsizetype LANDED_BATCH = 512;

    QString unwritable(const QString &error) const
    {
        return u"its record cannot be written to the journal \"%1\": %2"_s.arg(QDir::toNativeSeparators(m_file.path()),
                                                                                error);
    }

    void join()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake_writer.notify_one();
        m_wake_syncer.notify_one();
        if (m_writer.joinable())
            m_writer.join();
        if (m_syncer.joinable())
            m_syncer.join();
    }

    void fail(const QString &error)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_error.isEmpty())
                m_error = error;
        }
        m_progress.notify_all();
        m_wake_writer.notify_one();
        m_wake_syncer.notify_one();
    }

    // The numbered names noted so far, into the lines; m_writing held.
    void write_landed()
    {
        QList<std::pair<int, QString>> landed;
        {
            std::lock_guard lock(m_mutex);
            landed.swap(m_landed);
        }
        for (const auto &[index, path] : std::as_const(landed))
            m_lines.landed(index, path);
    }

    void write_ahead()
    {
        qsizetype next = 0;
        rename_rules::Numbering numbering(m_rule);  // renames foreseen, as the walk counts them
        bool stops = false;
        while (next < m_files.size() && !stops) {
            QList<int> planned;
            const qsizetype batch = next == 0 ? FIRST_WRITE : WRITE;
            while (next < m_files.size() && !stops && planned.size() < batch) {
                const qsizetype index = next++;
                const auto i = std::size_t(index);
                m_snapshots[i] = file_snapshot(m_files.at(index));
                m_ready[i].store(true, std::memory_order_release);
                // The walk's own steps (walk_renames): the same stem is left alone, a name the
                // system would misread stops the run.
                const QString &path = m_files.at(index);
                const auto [stem, extension] = paths::split_extension(paths::base_name(path));
                pattern_fields::FileFields fields;
                bool taken_missing = false;
                if (m_rule.pattern && !fields_of(m_request, *m_rule.pattern, index, fields, taken_missing)) {
                    stops = true;  // a date the walk lacks as well: it stops there too
                    break;
                }
                const QString key = numbering.key(stem, fields);
                const rename_rules::NewName made =
                    rename_rules::new_name(m_rule, stem, extension, numbering.count(key), fields);
                if (made.problem) {
                    stops = true;
                    break;
                }
                if (made.stem == stem && made.extension == extension)
                    continue;
                const QString new_name = made.stem + made.extension;
                if (new_name_problem(path, new_name)) {
                    stops = true;
                    break;
                }
                numbering.renamed(key);
                if (!m_snapshots[i])
                    continue;  // gone: the renaming thread says so when it comes to it
                m_planned[i] = paths::join(paths::directory_part(path), new_name);
                planned.append(int(index));
            }
            QString error;
            {
                std::lock_guard writing(m_writing);
                for (const int index : std::as_const(planned)) {
                    const auto i = std::size_t(index);
                    m_lines.rename(index, m_files.at(index), m_planned[i], *m_snapshots[i]);
                }
                if (!m_lines.isEmpty() && !m_file.append(m_lines.take(), false, error)) {
                    fail(error);
                    return;
                }
            }
            {
                std::lock_guard lock(m_mutex);
                m_written.store(next);
                m_written_all = next >= m_files.size() || stops;
                if (m_quit)
                    return;
            }
            m_wake_syncer.notify_one();
        }
        // The numbered names go in now and then; they need not wait for the disk.
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake_writer.wait_for(lock, std::chrono::milliseconds(200),
                                [this] { return m_quit || m_landed.size() >= LANDED_BATCH; });
                if (m_quit)
                    return;
            }
            std::lock_guard writing(m_writing);
            write_landed();
            QString error;
            if (!m_lines.isEmpty() && !m_file.append(m_lines.take(), false, error)) {
                fail(error);
                return;
            }
        }
    }

    void sync_behind()
    {
        for (;;) {
            qsizetype written = 0;
            {
                std::unique_lock lock(m_mutex);
                // Each sync ends a transaction of the file system, which holds up the renames
                // meanwhile: the syncs come when the renames have used up half of the records
                // on the disk, so their number grows with the logarithm of the run's length.
                m_wake_syncer.wait(lock, [this] {
                    const bool more = m_written.load() > m_durable.load();
                    return m_quit || (!m_error.isEmpty() && !more)
                        || (more && (m_sync_asked || m_written_all || !m_error.isEmpty()));
                });
                if (m_quit || m_written.load() <= m_durable.load()) {
                    m_syncing_over = true;
                    break;
                }
                written = m_written.load();
            }
            // Everything written before this call is on the disk when it returns.
            QString error;
            if (!m_file.sync(error)) {
                std::lock_guard lock(m_mutex);
                m_syncing_over = true;
                if (m_error.isEmpty())
                    m_error = error;
                break;
            }
            {
                std::lock_guard lock(m_mutex);
                m_durable.store(written, std::memory_order_release);
                m_sync_asked = false;
                const qsizetype renaming = std::min(m_renaming.load(std::memory_order_relaxed), written);
                m_sync_at.store(renaming + (written - renaming) / 2, std::memory_order_relaxed);
            }
            m_progress.notify_all();
        }
        m_progress.notify_all();
    }

    const RenameRequest &m_request;
    const QStringList &m_files;
    const rename_rules::Rule m_rule;
    rename_journal::JournalFile &m_file;
    std::mutex m_writing;  // m_lines and writes to m_file
    rename_journal::JournalLines m_lines;
    std::vector<std::optional<FileSnapshot>> m_snapshots;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::vector<QString> m_planned;  // the first name each rename tries, where recorded
    std::vector<bool> m_renamed;     // the renaming thread's own
    qint64 m_renamed_count = 0;
    int m_after_last = 0;
    // The records of every file before these are written, and on the disk.
    alignas(64) std::atomic<qsizetype> m_written{0};
    alignas(64) std::atomic<qsizetype> m_durable{0};
    // The renaming thread is at this file, and asks for a sync when it reaches m_sync_at.
    alignas(64) std::atomic<qsizetype> m_renaming{0};
    std::atomic<qsizetype> m_sync_at{0};
    std::mutex m_mutex;  // what follows
    std::condition_variable m_progress;
    std::condition_variable m_wake_writer;
    std::condition_variable m_wake_syncer;
    QString m_error;
    bool m_written_all = false;
    bool m_syncing_over = false;  // no more records will reach the disk
    bool m_sync_asked = false;
    bool m_quit = false;
    QList<std::pair<int, QString>> m_landed;
    QList<std::pair<int, QString>> m_landed_here;  // the renaming thread's own
    // Last, so that they start once everything they use is there.
    std::thread m_writer;
    std::thread m_syncer;
};

} // namespace

RenameJob::RenameJob(const RenameRequest &request, const RenameProbes &probes, QObject *parent)
    : BatchJob(u"Renaming"_s, parent)
    , m_request(request)
    , m_probes(probes)
    , m_journal_folder(rename_journal::folder())
{
}

RenameJob::~RenameJob()
{
    stop();
    wait();
}

void RenameJob::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        const int total = int(m_request.files.size());
        RenameHooks hooks;
        // The window hears of the progress a few dozen times a second, not per file: posting
        // and painting each of 10,000 files would cost more than renaming them.
        QElapsedTimer since_report;
        hooks.before_file = [this, total, &since_report](int index) {
            if (m_stop.load())
                return false;
            if (index > 0 && since_report.isValid() && since_report.elapsed() < PROGRESS_INTERVAL_MS)
                return true;
            since_report.start();
            const QString name = paths::base_name(m_request.files.at(index));
            QMetaObject::invokeMethod(
                this,
                [this, index, total, name] {
                    emit file_done(index, total);
                    emit file_started(index + 1, total, name);
                },
                Qt::QueuedConnection);
            return true;
        };
        QList<RenameRecord> records;
        RunOutcome outcome;
        rename_journal::JournalFile journal;
        QString error;
        bool journaled = false;
        const auto rule = read_rule(m_request);
        if (const RunOutcome *refused = std::get_if<RunOutcome>(&rule)) {
            outcome = *refused;
        } else if (!journal.create(m_journal_folder, error)) {
            outcome = RunOutcome::error(
                u"An error occurred: cannot write the journal that lets Undo Rename work after a restart: %1. "
                "Nothing was renamed."_s.arg(error));
        } else {
            journaled = true;
            records.reserve(total);
            // The dates a pattern uses are all read first, in parallel: the walk takes the files
            // one after another, and the journal plans their names ahead of it.
            RenameRequest request = m_request;
            request_dates::read_ahead(request, &m_stop);
            JournalAhead ahead(request, std::get<rename_rules::Rule>(rule), journal);
            hooks.before_rename = [&ahead](int index, const QString &from, const QString &to) {
                return ahead.before_rename(index, from, to);
            };
            hooks.renamed = [&records, &ahead](int index, const QString &from, const QString &to) {
                records.append({from, to, ahead.renamed(index, to)});
            };
            outcome = rename_files(request, m_probes, hooks);
            ahead.finish();
            journal.close();
            rename_journal::prune(m_journal_folder);
            // Only a list that stays shows which files are gone.
            if (!outcome.clear_list)
                outcome.missing = ahead.missing();
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome, records = std::move(records), path = journaled ? journal.path() : QString()] {
                m_records = records;
                m_journal_path = path;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

void RenameJob::stop()
{
    m_stop.store(true);
}

void RenameJob::wait()
{
    if (m_thread)
        m_thread->wait();
}

UndoJob::UndoJob(const QList<RenameRecord> &records, const QStringList &listed, QObject *parent)
    : BatchJob(u"Undoing"_s, parent)
    , m_records(records)
    , m_listed(listed)
{
}

UndoJob::UndoJob(const QString &journal_path, const QStringList &listed, QObject *parent)
    : BatchJob(u"Undoing"_s, parent)
    , m_journal_path(journal_path)
    , m_listed(listed)
{
}

std::unique_ptr<UndoJob> UndoJob::newest_run(const QStringList &listed, QObject *parent)
{
    auto job = std::make_unique<UndoJob>(QString(), listed, parent);
    job->m_newest = true;
    return job;
}

UndoJob::~UndoJob()
{
    wait();
}

void UndoJob::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        RunOutcome outcome = m_newest                   ? rename_journal::undo_next()
                             : m_journal_path.isEmpty() ? undo_renames(m_records)
                                                        : rename_journal::undo_journal(m_journal_path);
        QStringList list = outcome.list_after.value_or(QStringList());
        const QSet<QString> restored(list.cbegin(), list.cend());
        for (const QString &path : std::as_const(m_listed)) {
            if (!restored.contains(path))
                list.append(path);
        }
        outcome.list_after = list;
        QMetaObject::invokeMethod(this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
    }));
    m_thread->start();
}

void UndoJob::wait()
{
    if (m_thread)
        m_thread->wait();
}
