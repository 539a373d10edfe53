/*
 * Lets a test play the part of a running batch: start, stop and wait only set flags for it to
 * check, and the signals go out when it calls the report methods.
 */
#pragma once

#include "common/batch_job.h"
#include "common/run_outcome.h"

#include <QString>

// A job that reports only what the test tells it to.
class ScriptedJob : public BatchJob
{
public:
    using BatchJob::BatchJob;
    bool started = false;
    bool stop_asked = false;
    bool waited = false;
    void start() override { started = true; }
    void stop() override { stop_asked = true; }
    void wait() override { waited = true; }
    void report_started(int number, int total, const QString &name) { emit file_started(number, total, name); }
    void report_done(int done, int total) { emit file_done(done, total); }
    void report_finished(const RunOutcome &outcome) { emit finished(outcome); }
};
