#pragma once

#include "common/batch_job.h"
#include "renaming/rename_run.h"
#include "renaming/rename_undo.h"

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
    static constexpr int PROGRESS_INTERVAL_MS = 40;

    explicit RenameJob(const RenameRequest &request, const RenameProbes &probes = {}, QObject *parent = nullptr);
    ~RenameJob() override;

    void start() override;
    void stop() override;
    void wait() override;
    bool looks_for_missing_files() const override { return true; }

    // The renames that took place, in order; complete once finished() has been emitted.
    const QList<RenameRecord> &records() const { return m_records; }
    // The run's journal (see rename_journal), once finished() has been emitted; empty when the
    // run ended before it had one.
    const QString &journal_path() const { return m_journal_path; }

private:
    RenameRequest m_request;
    QList<RenameRecord> m_records;
    RenameProbes m_probes;
    QString m_journal_folder;
    QString m_journal_path;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};

// Takes back the renames of a run on one worker thread (see undo_renames()). The list it leaves
// holds the files given back their names, followed by those listed before that are not among them.
class UndoJob : public BatchJob
{
    Q_OBJECT

public:
    UndoJob(const QList<RenameRecord> &records, const QStringList &listed, QObject *parent = nullptr);
    // Takes back the run of a journal (see rename_journal::undo_journal()).
    UndoJob(const QString &journal_path, const QStringList &listed, QObject *parent = nullptr);
    // Takes back the newest run Undo Rename can take back when it starts (see
    // rename_journal::undo_next()): another window or command line may have made or undone a
    // run since the button was offered.
    static std::unique_ptr<UndoJob> newest_run(const QStringList &listed, QObject *parent = nullptr);
    ~UndoJob() override;

    void start() override;
    void stop() override {}  // a few renames back are quick; half an undo helps nobody
    void wait() override;

private:
    QList<RenameRecord> m_records;
    QString m_journal_path;
    bool m_newest = false;
    QStringList m_listed;
    std::unique_ptr<QThread> m_thread;
};
