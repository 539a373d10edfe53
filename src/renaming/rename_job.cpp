#include "renaming/rename_job.h"

#include "common/paths.h"
#include "renaming/rename_journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The journal of the run, written on a second thread ahead of the renames: it takes each file's
// snapshot (identity, size, modification time: a rename keeps them, so the state just before it
// is the one Undo looks for after it), works out the name the run will try first, and writes the
// records in batches, each made durable (fsync) before any of its renames may start. The
// renaming thread waits only when it catches up with the disk, which happens at the first batch;
// later batches grow, so a slow disk costs few waits. The same look tells which listed files were
// gone before the run came to them.
class JournalAhead
{
public:
    JournalAhead(const RenameRequest &request, const rename_rules::Rule &rule, rename_journal::JournalFile &file)
        : m_files(request.files)
        , m_rule(rule)
        , m_file(file)
        , m_snapshots(std::size_t(m_files.size()))
        , m_ready(std::make_unique<std::atomic<bool>[]>(std::size_t(m_files.size())))
        , m_planned(std::size_t(m_files.size()))
        , m_renamed(std::size_t(m_files.size()), false)
    {
        m_lines.head(request);
        m_thread = std::thread([this] { write_ahead(); });
    }

    ~JournalAhead() { join(); }

    // Waits until the record of the file at index is on the disk. The reason, when it cannot be:
    // then the file must not be renamed.
    std::optional<QString> before_rename(int index, const QString &from, const QString &to)
    {
        const auto i = std::size_t(index);
        if (m_durable.load(std::memory_order_acquire) <= index) {
            std::unique_lock lock(m_mutex);
            m_progress.wait(lock, [&] {
                return m_durable.load(std::memory_order_acquire) > index || !m_error.isEmpty() || m_written_all;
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
            // whatever a crash takes first, Undo finds by the file's identity.
            std::lock_guard lock(m_mutex);
            m_landed.append({index, path});
            if (m_landed.size() >= LANDED_BATCH)
                m_wake.notify_one();
        }
        return m_snapshots[i];
    }

    // Ends the look-ahead and writes the run's end; a journal that takes no more only loses the
    // end, and reads as a run cut short.
    void finish()
    {
        join();
        std::lock_guard writing(m_writing);
        write_landed();
        m_lines.end(m_renamed_count, m_after_last);
        QString error;
        m_file.append(m_lines.take(), true, error);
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
    static constexpr qsizetype FIRST_BATCH = 32;
    static constexpr qsizetype LARGEST_BATCH = 4096;
    static constexpr qsizetype LANDED_BATCH = 512;

    QString unwritable(const QString &error) const
    {
        return u"its record cannot be written to the journal \"%1\": %2"_s.arg(QDir::toNativeSeparators(m_file.path()),
                                                                                error);
    }

    void join()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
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
        qsizetype batch = FIRST_BATCH;
        qint64 count = 0;  // renames foreseen, as the walk counts them
        bool stops = false;
        for (;;) {
            QList<int> planned;
            while (next < m_files.size() && !stops && planned.size() < batch) {
                const qsizetype index = next++;
                const auto i = std::size_t(index);
                m_snapshots[i] = file_snapshot(m_files.at(index));
                m_ready[i].store(true, std::memory_order_release);
                // The walk's own steps (walk_renames): the same stem is left alone, a name the
                // system would misread stops the run.
                const QString &path = m_files.at(index);
                const QString base = paths::base_name(path);
                const auto [stem, extension] = paths::split_extension(base);
                const QString new_stem = rename_rules::new_stem(m_rule, stem, count);
                if (new_stem == stem)
                    continue;
                const QString new_name = new_stem + extension;
                if (new_name_problem(path, new_name)) {
                    stops = true;
                    break;
                }
                ++count;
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
                write_landed();
                if (!m_lines.isEmpty())
                    m_file.append(m_lines.take(), true, error);
            }
            const bool all = next >= m_files.size() || stops;
            {
                std::lock_guard lock(m_mutex);
                if (!error.isEmpty())
                    m_error = error;
                else
                    m_durable.store(next, std::memory_order_release);
                m_written_all = all || !error.isEmpty();
            }
            m_progress.notify_all();
            if (!error.isEmpty())
                return;
            batch = std::min(batch * 4, LARGEST_BATCH);
            std::unique_lock lock(m_mutex);
            if (all)
                m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_quit || m_landed.size() >= LANDED_BATCH; });
            if (m_quit)
                return;
        }
    }

    const QStringList &m_files;
    const rename_rules::Rule m_rule;
    rename_journal::JournalFile &m_file;
    std::mutex m_writing;  // m_lines and m_file
    rename_journal::JournalLines m_lines;
    std::vector<std::optional<FileSnapshot>> m_snapshots;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::vector<QString> m_planned;  // the first name each rename tries, where recorded
    std::vector<bool> m_renamed;     // the renaming thread's own
    qint64 m_renamed_count = 0;
    int m_after_last = 0;
    // The records of every file before this one are on the disk.
    alignas(64) std::atomic<qsizetype> m_durable{0};
    std::mutex m_mutex;  // what follows
    std::condition_variable m_progress;
    std::condition_variable m_wake;
    QString m_error;
    bool m_written_all = false;
    bool m_quit = false;
    QList<std::pair<int, QString>> m_landed;
    std::thread m_thread;  // last, so that it starts once everything it uses is there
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
            JournalAhead ahead(m_request, std::get<rename_rules::Rule>(rule), journal);
            hooks.before_rename = [&ahead](int index, const QString &from, const QString &to) {
                return ahead.before_rename(index, from, to);
            };
            hooks.renamed = [&records, &ahead](int index, const QString &from, const QString &to) {
                records.append({from, to, ahead.renamed(index, to)});
            };
            outcome = rename_files(m_request, m_probes, hooks);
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

UndoJob::~UndoJob()
{
    wait();
}

void UndoJob::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        RunOutcome outcome =
            m_journal_path.isEmpty() ? undo_renames(m_records) : rename_journal::undo_journal(m_journal_path);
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
