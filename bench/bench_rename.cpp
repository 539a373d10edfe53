// Renames the files of one folder by "Ordered renaming" with "IMG-@@@@@" and with "Photo" (one
// name for all, so every file after the first needs a "_c" suffix), beside bare loops of as many
// system calls to the very same names: Linux's renameat2 with RENAME_NOREPLACE (what the run
// calls) and the C library's rename. The run is timed three ways: rename_files() alone; the
// RenameJob the window starts (its thread, progress reports and the records for Undo, up to the
// finished signal); and the window itself, from the click on "Apply Rename" to the message box,
// with the files listed and their preview shown beforehand. The rounds take turns, so a busy
// moment of the machine hits all alike; the best of each counts. The job, the command line and
// the window write the run's journal (in a temporary state folder, on the disk of the files), as
// every run of the program does; rename_files() alone writes none.
// With --window only the loops and the window are timed: bench_rename_xcb.sh runs that on a real
// X display with the accessibility bus, as desktops run the program.
// Usage: bench_rename [--window] [count...]   (default: 10000 100000)
#include "app/app.h"
#include "common/prompter.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "renaming/rename_job.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_run.h"
#include "ui/run_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A step renames files to targets and returns the time it took in milliseconds, or a negative
// number when it failed.
using Step = std::function<double(const QStringList &files, const QStringList &targets)>;

double timed(const std::function<bool()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const bool ok = work();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    return ok ? elapsed : -1.0;
}

// Answers nothing and remembers the run's box; a loop waits for it.
class BoxCatcher : public Prompter
{
public:
    QString message;
    QEventLoop *loop = nullptr;

    void show_message(RunOutcome::Kind, const QString &, const QString &text, const QString &) override
    {
        message = text;
        if (loop)
            loop->quit();
    }
    QStringList open_files(const QString &, const QString &) override { return {}; }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<FolderDropMode> ask_folder_mode(const QString &) override { return std::nullopt; }
};

// The processors may differ in speed (a virtual machine's cores share the host with others), so
// a step on the calling thread runs on each processor in turn, and the best round counts. Steps
// that start threads of their own are left to the scheduler, as the window is, with the calling
// thread moved so that their worker, too, gets each processor in turn (steer_new_threads).
class PinnedTo
{
public:
    explicit PinnedTo(int nth)
    {
#ifdef Q_OS_LINUX
        m_pinned = ::sched_getaffinity(0, sizeof(m_all), &m_all) == 0;
        if (!m_pinned)
            return;
        const int count = CPU_COUNT(&m_all);
        int seen = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_all) && seen++ == nth % count) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                m_pinned = ::sched_setaffinity(0, sizeof(one), &one) == 0;
                break;
            }
        }
#else
        Q_UNUSED(nth);
#endif
    }
    ~PinnedTo()
    {
#ifdef Q_OS_LINUX
        if (m_pinned)
            ::sched_setaffinity(0, sizeof(m_all), &m_all);
#endif
    }
    PinnedTo(const PinnedTo &) = delete;
    PinnedTo &operator=(const PinnedTo &) = delete;

private:
#ifdef Q_OS_LINUX
    cpu_set_t m_all;
    bool m_pinned = false;
#endif
};

int g_round = 0;

// A new thread goes to the idlest processor, the one the calling thread is not running on: moving
// the caller to the other one just before a job starts gives the job's worker, too, each
// processor in turn. The caller's own mask is whole again at once, so threads inherit no pin.
void steer_new_threads()
{
    PinnedTo(g_round + 1);
}

int processor_count()
{
#ifdef Q_OS_LINUX
    cpu_set_t all;
    if (::sched_getaffinity(0, sizeof(all), &all) == 0)
        return CPU_COUNT(&all);
#endif
    return 1;
}

// Times the window from the click on "Apply Rename" to the box, with the files listed, the
// pattern typed and the preview shown beforehand; a negative time when the run did not succeed.
double click_to_box_ms(const QString &pattern, const QStringList &files)
{
    BoxCatcher prompter;
    App app(&prompter);
    app.show();
    RenamingTab *tab = app.findChild<RenamingTab *>();
    const auto settle = [](int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle(200);  // the start-up defaults come first
    for (const QString &path : files)
        tab->findChild<SortableFileList *>(u"rename_file_list_frame"_s)->add_file(path);
    tab->findChild<QComboBox *>(u"rename_option_menu"_s)->setCurrentText(rename_mode::ORDERED_RENAMING);
    tab->_on_rename_mode_change(rename_mode::ORDERED_RENAMING);
    tab->findChild<QLineEdit *>(u"rename_input"_s)->setText(pattern);
    tab->findChild<QLineEdit *>(u"rename_start_input"_s)->setText(u"1"_s);
    settle(files.size() > 20000 ? 1500 : 300);  // the preview, on a background thread for long lists

    QEventLoop loop;
    prompter.loop = &loop;
    QElapsedTimer timer;
    timer.start();
    steer_new_threads();
    tab->findChild<QPushButton *>(u"btn_run_rename"_s)->click();
    if (prompter.message.isEmpty())
        loop.exec();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    return prompter.message == u"Renamed %1 files."_s.arg(files.size()) ? elapsed : -1.0;
}

QStringList make_files(const QDir &dir, int count)
{
    QStringList files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(u"DSC%1.jpg"_s.arg(i, 6, 10, QChar(u'0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            std::exit(1);
        }
        files.append(path);
    }
    return files;
}

// The names a run gives: "IMG-00001.jpg", ... or "Photo.jpg", "Photo_1.jpg", ...
QStringList targets_for(const QDir &dir, int count, bool numbered)
{
    QStringList targets;
    targets.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (numbered)
            targets.append(dir.filePath(u"IMG-%1.jpg"_s.arg(i + 1, 5, 10, QChar(u'0'))));
        else
            targets.append(dir.filePath(i == 0 ? u"Photo.jpg"_s : u"Photo_%1.jpg"_s.arg(i)));
    }
    return targets;
}

double time_ms(int count, bool numbered, const Step &step)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QStringList files = make_files(dir, count);
    const QStringList targets = targets_for(dir, count, numbered);
#ifdef Q_OS_UNIX
    // Every step starts from a file system with nothing left to write, its own new files and the
    // last step's deletions included.
    ::sync();
#endif
    const double elapsed = step(files, targets);
    if (elapsed < 0 || !QFile::exists(targets.last())) {
        std::fprintf(stderr, "a step failed\n");
        std::exit(1);
    }
    return elapsed;
}

// The command line's own shares of a run of count files, each timed on files made afresh: the
// start-up alone (--version), the start-up with the listing and the plan (a dry run, which writes
// no journal and renames nothing), and the whole run. The best of rounds each.
void cli_shares(int count, const QString &pattern, int rounds)
{
    const std::vector<std::pair<const char *, QStringList>> shares{
        {"start-up alone", {u"--version"_s}},
        {"start-up, listing, plan", {u"rename"_s, u"--pattern"_s, pattern, u"--quiet"_s, u"--dry-run"_s}},
        {"the whole run", {u"rename"_s, u"--pattern"_s, pattern, u"--quiet"_s}},
    };
    std::vector<double> best(shares.size(), std::numeric_limits<double>::max());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < shares.size(); ++i) {
            QTemporaryDir tmp;
            const QStringList files = make_files(QDir(tmp.path()), count);
            QTemporaryFile list;
            if (!list.open() || list.write(QFile::encodeName(files.join(u'\n'))) < 0 || !list.flush())
                std::exit(1);
            QStringList arguments = shares[i].second;
            if (arguments.size() > 1)
                arguments += {u"--files-from"_s, list.fileName()};
#ifdef Q_OS_UNIX
            ::sync();
#endif
            best[i] = std::min(best[i], timed([&] {
                QProcess cli;
                cli.setStandardOutputFile(QProcess::nullDevice());
                cli.start(QStringLiteral(AMBREL_CLI), arguments);
                return cli.waitForFinished(-1) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
            }));
            if (best[i] < 0) {
                std::fprintf(stderr, "a step failed\n");
                std::exit(1);
            }
        }
    }
    std::printf("  ambrel-cli's shares, best of %d rounds:\n", rounds);
    for (std::size_t i = 0; i < shares.size(); ++i)
        std::printf("    %-24s %9.1f ms\n", shares[i].first, best[i]);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // The window needs no screen: it is never looked at, only clicked.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The journals go where the files are, never into the user's state folder.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    std::vector<int> counts;
    bool window_only = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--window")
            window_only = true;
        else
            counts.push_back(QByteArray(argv[i]).toInt());
    }
    if (counts.empty())
        counts = {10000, 100000};

    for (const int count : counts) {
        // Every processor gets a turn at the calling thread's steps.
        const int rounds = std::max(count > 20000 ? 3 : 5, 2 * processor_count());
        for (const bool numbered : {true, false}) {
            const QString pattern = numbered ? u"IMG-@@@@@"_s : u"Photo"_s;
            const QString renamed = u"Renamed %1 files."_s.arg(count);
            std::vector<std::pair<const char *, Step>> steps;
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
            steps.emplace_back("bare loop of renameat2", [](const QStringList &files, const QStringList &targets) {
                return timed([&] {
                    for (qsizetype i = 0; i < files.size(); ++i) {
                        if (::renameat2(AT_FDCWD, QFile::encodeName(files.at(i)).constData(), AT_FDCWD,
                                        QFile::encodeName(targets.at(i)).constData(), RENAME_NOREPLACE)
                            != 0)
                            return false;
                    }
                    return true;
                });
            });
#endif
            steps.emplace_back("bare loop of std::rename", [](const QStringList &files, const QStringList &targets) {
                return timed([&] {
                    for (qsizetype i = 0; i < files.size(); ++i) {
                        if (std::rename(QFile::encodeName(files.at(i)).constData(),
                                        QFile::encodeName(targets.at(i)).constData())
                            != 0)
                            return false;
                    }
                    return true;
                });
            });
            if (!window_only) {
                steps.emplace_back("rename_files()", [&](const QStringList &files, const QStringList &) {
                    return timed([&] {
                        return rename_files({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s}).message == renamed;
                    });
                });
                steps.emplace_back("RenameJob", [&](const QStringList &files, const QStringList &) {
                    return timed([&] {
                        RenameJob job({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
                        QEventLoop loop;
                        RunOutcome outcome;
                        QObject::connect(&job, &RenameJob::finished, &loop, [&](const RunOutcome &result) {
                            outcome = result;
                            loop.quit();
                        });
                        steer_new_threads();
                        job.start();
                        loop.exec();
                        return outcome.message == renamed;
                    });
                });
                steps.emplace_back("ambrel-cli, with start-up", [&](const QStringList &files, const QStringList &) {
                    // The list goes in a file, as a script hands over more names than a command line holds.
                    QTemporaryFile list;
                    if (!list.open() || list.write(QFile::encodeName(files.join(u'\n'))) < 0 || !list.flush())
                        return -1.0;
                    return timed([&] {
                        QProcess cli;
                        cli.start(QStringLiteral(AMBREL_CLI), {u"rename"_s, u"--pattern"_s, pattern, u"--quiet"_s,
                                                               u"--files-from"_s, list.fileName()});
                        return cli.waitForFinished(-1) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
                    });
                });
            }
            steps.emplace_back("window, click to box", [&](const QStringList &files, const QStringList &) {
                return click_to_box_ms(pattern, files);
            });
            // The job, the command line and the window start threads of their own.
            const std::size_t threaded_from = steps.size() - (window_only ? 1 : 3);
            std::vector<double> best(steps.size(), std::numeric_limits<double>::max());
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t i = 0; i < steps.size(); ++i) {
                    std::optional<PinnedTo> pinned;
                    if (i < threaded_from)
                        pinned.emplace(round);
                    g_round = round;
                    best[i] = std::min(best[i], time_ms(count, numbered, steps[i].second));
                }
            }
            std::printf("%d files, \"%s\", best of %d rounds\n", count, qPrintable(pattern), rounds);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                std::printf("  %-26s %9.1f ms", steps[i].first, best[i]);
                if (i >= 2)
                    std::printf("   %.2fx the first loop (goal <= 1.25x)", best[i] / best[0]);
                std::printf("\n");
            }
            std::fflush(stdout);
            if (!window_only)
                cli_shares(count, pattern, rounds);
        }
    }
    return 0;
}
