// Renames the files of one folder by "Ordered renaming" with "IMG-@@@@@" and with "Photo" (one
// name for all, so every file after the first needs a "_c" suffix), beside bare loops of as many
// system calls to the very same names: Linux's renameat2 with RENAME_NOREPLACE (what the run
// calls) and the C library's rename. The run is timed twice: rename_files() alone, and as the
// window runs it (RenameJob on its thread, with its progress reports and the records for Undo,
// up to the finished signal). The rounds take turns, so a busy moment of the machine hits all
// alike; the best of each counts.
// Usage: bench_rename [count...]   (default: 10000 100000)
#include "renaming/rename_job.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <cstdio>
#endif

using namespace Qt::StringLiterals;

namespace {

using Step = std::function<bool(const QStringList &files, const QStringList &targets)>;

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
    QElapsedTimer timer;
    timer.start();
    const bool ok = step(files, targets);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (!ok || !QFile::exists(targets.last())) {
        std::fprintf(stderr, "a step failed\n");
        std::exit(1);
    }
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(QByteArray(argv[i]).toInt());
    if (counts.empty())
        counts = {10000, 100000};

    for (const int count : counts) {
        const int rounds = count > 20000 ? 3 : 5;
        for (const bool numbered : {true, false}) {
            const QString pattern = numbered ? u"IMG-@@@@@"_s : u"Photo"_s;
            std::vector<std::pair<const char *, Step>> steps;
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
            steps.emplace_back("bare loop of renameat2", [](const QStringList &files, const QStringList &targets) {
                for (qsizetype i = 0; i < files.size(); ++i) {
                    if (::renameat2(AT_FDCWD, QFile::encodeName(files.at(i)).constData(), AT_FDCWD,
                                    QFile::encodeName(targets.at(i)).constData(), RENAME_NOREPLACE)
                        != 0)
                        return false;
                }
                return true;
            });
#endif
            steps.emplace_back("bare loop of std::rename", [](const QStringList &files, const QStringList &targets) {
                for (qsizetype i = 0; i < files.size(); ++i) {
                    if (std::rename(QFile::encodeName(files.at(i)).constData(),
                                    QFile::encodeName(targets.at(i)).constData())
                        != 0)
                        return false;
                }
                return true;
            });
            steps.emplace_back("rename_files()", [pattern](const QStringList &files, const QStringList &) {
                const RunOutcome outcome = rename_files({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
                return outcome.message == u"Renamed %1 files."_s.arg(files.size());
            });
            steps.emplace_back("RenameJob, as the window", [pattern](const QStringList &files, const QStringList &) {
                RenameJob job({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
                QEventLoop loop;
                RunOutcome outcome;
                QObject::connect(&job, &RenameJob::finished, &loop, [&](const RunOutcome &result) {
                    outcome = result;
                    loop.quit();
                });
                job.start();
                loop.exec();
                return outcome.message == u"Renamed %1 files."_s.arg(files.size());
            });
            std::vector<double> best(steps.size(), std::numeric_limits<double>::max());
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t i = 0; i < steps.size(); ++i)
                    best[i] = std::min(best[i], time_ms(count, numbered, steps[i].second));
            }
            std::printf("%d files, \"%s\", best of %d rounds\n", count, qPrintable(pattern), rounds);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                std::printf("  %-26s %9.1f ms", steps[i].first, best[i]);
                if (i >= steps.size() - 2)
                    std::printf("   %.2fx the first loop (goal <= 1.2x)", best[i] / best[0]);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
