#include "renaming/rename_job.h"

#include "common/paths.h"
#include "renaming/request_dates.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Takes the snapshots Undo needs on a second thread, running ahead of the renames. A rename keeps
// a file's identity, size and modification time, so the state of a file just before its rename is
// the state Undo looks for after it, and asking for it costs the renames nothing. A file that
// changes in between only makes Undo leave it as it is. The same look tells which listed files
// were gone before the run came to them.
class SnapshotsAhead
{
public:
    explicit SnapshotsAhead(const QStringList &files)
        : m_files(files)
        , m_snapshots(std::size_t(files.size()))
        , m_ready(std::make_unique<std::atomic<bool>[]>(std::size_t(files.size())))
        , m_renamed(std::size_t(files.size()), false)
        , m_thread([this] { take(); })
    {
    }

    ~SnapshotsAhead() { finish(); }

    // The snapshot for the file at index, which has just been renamed to path: the one taken
    // ahead, or one of the file under its new name when the rename outran that thread (a look
    // that came just after the rename found nothing under the old name).
    std::optional<FileSnapshot> renamed(qsizetype index, const QString &path)
    {
        m_renamed[std::size_t(index)] = true;
        // Told now and then, not at every file: the line would travel between the threads.
        if (index % 256 == 0)
            m_renaming.store(index + 1, std::memory_order_relaxed);
        if (m_ready[std::size_t(index)].load(std::memory_order_acquire) && m_snapshots[std::size_t(index)])
            return m_snapshots[std::size_t(index)];
        return file_snapshot(path);
    }

    // Ends the look-ahead; then missing() may be asked.
    void finish()
    {
        if (!m_thread.joinable())
            return;
        m_quit.store(true, std::memory_order_relaxed);
        m_thread.join();
    }

    // The listed files gone that the run did not rename itself; the files the look-ahead did not
    // come to are looked at now.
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
    void take()
    {
        for (qsizetype index = 0; index < m_files.size() && !m_quit.load(std::memory_order_relaxed); ++index) {
            // Files the renames have passed already are of no use any more.
            index = std::max(index, m_renaming.load(std::memory_order_relaxed));
            if (index >= m_files.size())
                break;
            m_snapshots[std::size_t(index)] = file_snapshot(m_files.at(index));
            m_ready[std::size_t(index)].store(true, std::memory_order_release);
        }
    }

    const QStringList &m_files;
    std::vector<std::optional<FileSnapshot>> m_snapshots;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::vector<bool> m_renamed;  // the renaming thread's own
    alignas(64) std::atomic<qsizetype> m_renaming{0};  // the files before this one are renamed or passed
    alignas(64) std::atomic<bool> m_quit{false};
    std::thread m_thread;  // last, so that it starts once everything it uses is there
};

} // namespace

RenameJob::RenameJob(const RenameRequest &request, const RenameProbes &probes, QObject *parent)
    : BatchJob(u"Renaming"_s, parent)
    , m_request(request)
    , m_probes(probes)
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
        records.reserve(total);
        RunOutcome outcome;
        {
            SnapshotsAhead snapshots(m_request.files);
            hooks.renamed = [&records, &snapshots](int index, const QString &from, const QString &to) {
                records.append({from, to, snapshots.renamed(index, to)});
            };
            // The dates a pattern uses are all read first, in parallel: the walk takes the files
            // one after another.
            RenameRequest request = m_request;
            request_dates::read_ahead(request, &m_stop);
            outcome = rename_files(request, m_probes, hooks);
            // Only a list that stays shows which files are gone.
            if (!outcome.clear_list) {
                snapshots.finish();
                outcome.missing = snapshots.missing();
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome, records = std::move(records)] {
                m_records = records;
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

UndoJob::~UndoJob()
{
    wait();
}

void UndoJob::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        RunOutcome outcome = undo_renames(m_records);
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
