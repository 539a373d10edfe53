#include "renaming/rename_job.h"

#include "common/paths.h"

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
        hooks.before_file = [this, total](int index) {
            if (m_stop.load())
                return false;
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
        const RunOutcome outcome = rename_files(m_request, m_probes, hooks);
        QMetaObject::invokeMethod(this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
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
