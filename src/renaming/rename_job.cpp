#include "renaming/rename_job.h"

#include "common/paths.h"

#include <QElapsedTimer>
#include <QSet>

using namespace Qt::StringLiterals;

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
        hooks.renamed = [&records](int, const QString &from, const QString &to) {
            records.append({from, to, file_snapshot(to)});
        };
        const RunOutcome outcome = rename_files(m_request, m_probes, hooks);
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
