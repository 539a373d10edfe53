/*
 * Converts a list of files on a thread pool and reports as if they had been done one by one.
 * start() groups files that compete for names into chains, and each worker runs one chain after
 * another. Workers leave the states and counts alone: they post queued calls, which run on the
 * thread this object lives in and update them there. Each such report may release lines held back
 * for list order, and the last one emits finished(). stop() only sets a flag, read before each
 * file.
 */
#include "converting/convert_job.h"

#include "common/paths.h"
#include "converting/codec_threads.h"
#include "converting/formats.h"
#include "converting/output_folder.h"

#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <numeric>

using namespace Qt::StringLiterals;

ConvertJob::ConvertJob(const ConvertRequest &request, const DiagnosticSink &sink, int workers, qint64 memory_bytes,
                       QObject *parent)
    : BatchJob(u"Converting"_s, parent)
    , m_request(request)
    , m_target(request.target_extension.toLower())
    , m_sink(sink)
    , m_budget(memory_bytes)
{
    m_pool.setMaxThreadCount(workers > 0 ? workers : qMax(1, QThread::idealThreadCount()));
    m_pool.setExpiryTimeout(-1);
}

// Workers use the request, the budget and the chains of this object, so it must outlive their last
// file.
ConvertJob::~ConvertJob()
{
    stop();
    wait();
}

// In one folder, photo_1_2.JPG and Photo.png give the same key: the extension and the suffixes go,
// then the letter case. The line break keeps folder and stem apart.
QString ConvertJob::name_group(const QString &source_path)
{
    static const QRegularExpression numbered_suffixes(u"(_[0-9]+)+$"_s);
    QString stem = paths::split_extension(paths::base_name(source_path)).stem;
    stem.remove(numbered_suffixes);
    return (paths::directory_part(source_path) + u'\n' + stem).toCaseFolded();
}

void ConvertJob::start()
{
    if (m_started)
        return;
    m_started = true;
    // Ends a run that needs no worker. The signal is queued, so it comes after start() has
    // returned, while m_finished holds at once.
    const auto finish_now = [this](const RunOutcome &outcome) {
        m_finished = true;
        QMetaObject::invokeMethod(this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
    };
    if (m_request.files.isEmpty())
        return finish_now(RunOutcome::warning(u"No files selected."_s));
    if (!formats::for_target_extension(m_target))
        return finish_now(RunOutcome::error(u"An error occurred: %1 is not a target format"_s.arg(m_target)));
    if (const QString problem = output_folder::problem(m_request.options.output_folder); !problem.isEmpty())
        return finish_now(RunOutcome::error(u"An error occurred: "_s + problem));

    const int total = int(m_request.files.size());
    // Libraries that spread one image over threads get the cores the workers leave.
    codec_threads::set_per_image(qMax(1, QThread::idealThreadCount() / qBound(1, total, m_pool.maxThreadCount())));
    m_states.assign(size_t(total), State::Waiting);
    m_results.assign(size_t(total), std::nullopt);

    // Chains of files that compete for names, each in list order, started in the order of their
    // first file. A file competes where its new file lands and where its source leaves a name
    // free; with an output folder those are two folders, and a file joins the chains of both.
    std::vector<int> joined(static_cast<size_t>(total));
    std::iota(joined.begin(), joined.end(), 0);
    // Follows the links to the chain's lowest index and shortens the path on the way, so that
    // later lookups take fewer steps.
    const auto first_of = [&joined](int index) {
        while (joined[size_t(index)] != index)
            index = joined[size_t(index)] = joined[size_t(joined[size_t(index)])];
        return index;
    };
    QHash<QString, int> first_in_group;
    for (int index = 0; index < total; ++index) {
        const QString &source = m_request.files.at(index);
        const QString landing = paths::join(
            output_folder::for_source(source, m_request.options.output_folder, m_request.bases.value(index)),
            paths::base_name(source));
        // When a/x.png and b/x.png both land in the folder out, they share the key for out/x, and
        // the second file joins the first one's chain. When a file's two keys are equal, the
        // second round changes nothing.
        for (const QString &group : {name_group(source), name_group(landing)}) {
            const auto found = first_in_group.constFind(group);
            if (found == first_in_group.constEnd()) {
                first_in_group.insert(group, index);
                continue;
            }
            // The chain that started first takes the other in.
            const int mine = first_of(index);
            const int theirs = first_of(*found);
            // The lower index stays the root, so the loop below meets a chain's root before its
            // other files and creates the chains in the order of their first files.
            joined[size_t(std::max(mine, theirs))] = std::min(mine, theirs);
        }
    }
    std::vector<std::vector<int>> &chains = m_chains;
    QHash<int, int> chain_of_first;
    for (int index = 0; index < total; ++index) {
        const int first = first_of(index);
        const auto found = chain_of_first.constFind(first);
        if (found != chain_of_first.constEnd()) {
            chains[size_t(*found)].push_back(index);
        } else {
            chain_of_first.insert(first, int(chains.size()));
            chains.push_back({index});
        }
    }
    // Each worker takes the next chain when it is free, so the files start in list order even
    // where a worker's thread is slow to start: a stop then leaves the tail of the list.
    const int workers = int(std::min<size_t>(size_t(qMax(1, m_pool.maxThreadCount())), chains.size()));
    // From here on m_chains must not change, as the workers read it without a lock.
    for (int worker = 0; worker < workers; ++worker) {
        m_pool.start([this] {
            // The atomic increment hands each chain to exactly one worker.
            for (size_t next = m_next_chain++; next < m_chains.size(); next = m_next_chain++)
                run_chain(m_chains[next]);
        });
    }
}

void ConvertJob::stop()
{
    m_stop.store(true);
}

// Waits for the workers only. Their last reports may still be queued then, so finished() can come
// later, from the event loop.
void ConvertJob::wait()
{
    m_pool.waitForDone();
}

// Goes by the reports delivered so far: a file just begun is missing until on_started() has run
// for it.
QList<int> ConvertJob::in_hand() const
{
    QList<int> started;
    for (size_t index = 0; index < m_states.size(); ++index) {
        if (m_states[index] == State::Started)
            started.append(int(index));
    }
    return started;
}

void ConvertJob::abandon()
{
    stop();
    if (!m_started || m_finished || m_abandoned)
        return;
    // Set before the files are counted as skipped, because a late on_done() or on_skipped() for
    // one of them would count it twice.
    m_abandoned = true;
    for (State &state : m_states) {
        if (state == State::Waiting || state == State::Started) {
            state = State::Skipped;
            ++m_skipped;
        }
    }
    print_ready_lines();
    finish_if_complete();
}

void ConvertJob::run_chain(const std::vector<int> &chain)
{
    for (const int index : chain) {
        // After a stop the remaining files are still walked and reported one by one:
        // finish_if_complete() waits until done and skipped files add up to the whole list.
        if (m_stop.load()) {
            QMetaObject::invokeMethod(this, [this, index] { on_skipped(index); }, Qt::QueuedConnection);
            continue;
        }
        QMetaObject::invokeMethod(this, [this, index] { on_started(index); }, Qt::QueuedConnection);
        ConversionResult result = convert_image(m_request.files.at(index), m_target, m_request.keep_old, &m_budget,
                                                 m_request.options, m_request.bases.value(index));
        QMetaObject::invokeMethod(
            this, [this, index, result = std::move(result)] { on_done(index, result); }, Qt::QueuedConnection);
    }
}

void ConvertJob::on_started(int index)
{
    if (m_abandoned)
        return;
    m_states[size_t(index)] = State::Started;
    ++m_started_count;
    emit file_started(m_started_count, int(m_states.size()), paths::base_name(m_request.files.at(index)));
}

void ConvertJob::on_done(int index, const ConversionResult &result)
{
    if (m_abandoned)
        return;
    m_states[size_t(index)] = State::Done;
    m_results[size_t(index)] = result;
    ++m_done;
    // The lines come before the finish, since conversion_outcome() reads the tally that
    // print_ready_lines() fills.
    print_ready_lines();
    emit file_done(m_done, int(m_states.size()));
    finish_if_complete();
}

void ConvertJob::on_skipped(int index)
{
    if (m_abandoned)
        return;
    m_states[size_t(index)] = State::Skipped;
    ++m_skipped;
    print_ready_lines();
    finish_if_complete();
}

// Lines come out, and results are counted, in list order, whichever worker finishes first.
void ConvertJob::print_ready_lines()
{
    // If file 2 of 0, 1 and 2 is done first, nothing is printed. File 0 then releases only itself,
    // and file 1 releases 1 and 2. Skipped files are passed over without a line.
    while (m_next_to_print < int(m_states.size())) {
        const State state = m_states[size_t(m_next_to_print)];
        if (state == State::Waiting || state == State::Started)
            return;
        if (state == State::Done) {
            const ConversionResult &result = *m_results[size_t(m_next_to_print)];
            if (m_result_sink)
                m_result_sink(m_next_to_print, result);
            for (const QString &line : m_tally.add(m_request.files.at(m_next_to_print), result))
                m_sink(line);
            m_results[size_t(m_next_to_print)].reset();
        }
        ++m_next_to_print;
    }
}

void ConvertJob::finish_if_complete()
{
    // The m_finished test keeps finished() to one emission for the run.
    if (m_finished || m_done + m_skipped < int(m_states.size()))
        return;
    m_finished = true;
    QStringList not_started;
    for (size_t index = 0; index < m_states.size(); ++index) {
        if (m_states[index] == State::Skipped)
            not_started.append(m_request.files.at(qsizetype(index)));
    }
    emit finished(conversion_outcome(m_tally, m_target, not_started));
}
