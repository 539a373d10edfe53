#pragma once

#include "common/batch_job.h"
#include "renaming/rename_run.h"

#include <QThread>

#include <atomic>
#include <memory>

// A rename run on one worker thread: the files one after another in list order, as their "_N"
// suffixes depend on each other, with the outcome of rename_files(). A stop takes effect between
// two files.
class RenameJob : public BatchJob
{
    Q_OBJECT

public:
    explicit RenameJob(const RenameRequest &request, const RenameProbes &probes = {}, QObject *parent = nullptr);
    ~RenameJob() override;

    void start() override;
    void stop() override;
    void wait() override;

private:
    RenameRequest m_request;
    RenameProbes m_probes;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};
