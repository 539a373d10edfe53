#pragma once

#include "common/batch_job.h"
#include "common/memory_budget.h"
#include "converting/convert_run.h"
#include "converting/image_conversion.h"

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// A conversion run on worker threads, one file per worker at a time, with the outcome of
// convert_files(): the same files on disk, the same lines in list order, the same count.
// Files whose new images would compete for names (the same folder and stem, whatever numbered
// suffix, where the new files land or the sources leave) are converted one after another in list
// order; only independent files overlap.
class ConvertJob : public BatchJob
{
    Q_OBJECT

public:
    // Decoded pixels held at once stay within memory_bytes. workers 0 means one per core.
    static constexpr qint64 DEFAULT_MEMORY_BUDGET = qint64(1536) * 1024 * 1024;

    ConvertJob(const ConvertRequest &request, const DiagnosticSink &sink = diagnostics::print_line,
               int workers = 0, qint64 memory_bytes = DEFAULT_MEMORY_BUDGET, QObject *parent = nullptr);
    ~ConvertJob() override;

    void start() override;
    void stop() override;
    void wait() override;

    // The files in hand (started, not done), by list index.
    QList<int> in_hand() const;
    // Stops, and gives up the files in hand instead of waiting for them: they count as not
    // started, the files done before are reported, and finished() comes at once. Their workers
    // go on; this is for a front end that ends the program right after (the command line's
    // second Ctrl+C), which takes away what they were writing.
    void abandon();

    const MemoryBudget &memory_budget() const { return m_budget; }

    // Called with each file's index in the list and its result, in list order, just before the
    // file's lines; for front ends that report files one by one (the command line's JSON).
    using ResultSink = std::function<void(int index, const ConversionResult &result)>;
    void set_result_sink(const ResultSink &sink) { m_result_sink = sink; }

    // The key under which files compete for output names: the folder, and the stem without any
    // "_number" suffixes, in one letter case.
    static QString name_group(const QString &source_path);

private:
    enum class State : char { Waiting, Started, Done, Skipped };

    void run_chain(const std::vector<int> &chain);
    void on_started(int index);
    void on_done(int index, const ConversionResult &result);
    void on_skipped(int index);
    void print_ready_lines();
    void finish_if_complete();

    ConvertRequest m_request;
    QString m_target;
    DiagnosticSink m_sink;
    ResultSink m_result_sink;
    MemoryBudget m_budget;
    QThreadPool m_pool;
    std::atomic<bool> m_stop{false};
    std::vector<std::vector<int>> m_chains;  // files that compete for names, each chain in list order
    std::atomic<size_t> m_next_chain{0};     // the chain the next free worker takes
    bool m_started = false;
    bool m_finished = false;
    bool m_abandoned = false;  // what workers still report is no longer heard

    // Owner's thread only.
    std::vector<State> m_states;
    std::vector<std::optional<ConversionResult>> m_results;
    int m_next_to_print = 0;
    int m_started_count = 0;
    int m_done = 0;
    int m_skipped = 0;
    ConversionTally m_tally;  // of the files printed so far, in list order
};
