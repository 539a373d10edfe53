#pragma once

#include "common/run_outcome.h"

#include <QObject>
#include <QString>

// A run over a list of files that works on other threads and reports on the thread that owns
// it. Every signal is emitted on the owner's thread, so receivers need no locking.
class BatchJob : public QObject
{
    Q_OBJECT

public:
    // action names the work in the progress text: "Converting", "Renaming".
    explicit BatchJob(const QString &action, QObject *parent = nullptr)
        : QObject(parent)
        , m_action(action)
    {
    }

    const QString &action() const { return m_action; }

    // Begins the run and returns at once; finished() follows, also for a run that has nothing
    // to do.
    virtual void start() = 0;
    // Lets the files in hand finish and starts no new one; the run then finishes as stopped.
    virtual void stop() = 0;
    // Blocks until no file is in hand any more. Signals still reach the owner's event loop.
    virtual void wait() = 0;
    // Whether the run looks at every listed file itself and names those it found gone in its
    // outcome's missing, so that nobody needs to look before it starts.
    virtual bool looks_for_missing_files() const { return false; }

signals:
    // number counts the files started so far, from 1; name is the base name of the newest.
    void file_started(int number, int total, const QString &name);
    void file_done(int done, int total);
    void finished(const RunOutcome &outcome);

private:
    QString m_action;
};
