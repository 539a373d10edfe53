// Renames 10,000 files of one folder by "Ordered renaming" with "IMG-@@@@@" and with "Photo" (one
// name for all, so every file after the first needs a "_c" suffix), each beside plain loops of as
// many renames (QFile::rename, and the C library's rename) in a folder of its own. The rounds of
// the four take turns, so a busy moment of the machine hits them alike; the best of each counts.
// Usage: bench_rename [count] [rounds]
#include "renaming/rename_mode.h"
#include "renaming/rename_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using Step = std::function<bool(const QDir &, const QStringList &)>;

QStringList make_files(const QDir &dir, int count)
{
    QStringList files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(u"DSC%1.jpg"_s.arg(i, 5, 10, QChar(u'0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            std::exit(1);
        }
        files.append(path);
    }
    return files;
}

// Milliseconds of one step on fresh files in a fresh folder.
double time_ms(int count, const Step &step)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QStringList files = make_files(dir, count);
    QElapsedTimer timer;
    timer.start();
    const bool ok = step(dir, files);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (!ok) {
        std::fprintf(stderr, "a step failed\n");
        std::exit(1);
    }
    return elapsed;
}

bool run_succeeds(const QStringList &files, const QString &pattern)
{
    const RunOutcome outcome = rename_files({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
    return outcome.message == u"Renamed %1 files."_s.arg(files.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    const std::array<Step, 4> steps{
        [](const QDir &dir, const QStringList &files) {
            for (qsizetype i = 0; i < files.size(); ++i) {
                if (!QFile::rename(files.at(i), dir.filePath(u"R%1.jpg"_s.arg(i))))
                    return false;
            }
            return true;
        },
        [](const QDir &dir, const QStringList &files) {
            for (qsizetype i = 0; i < files.size(); ++i) {
                const QByteArray target = QFile::encodeName(dir.filePath(u"R%1.jpg"_s.arg(i)));
                if (std::rename(QFile::encodeName(files.at(i)).constData(), target.constData()) != 0)
                    return false;
            }
            return true;
        },
        [](const QDir &, const QStringList &files) { return run_succeeds(files, u"IMG-@@@@@"_s); },
        [](const QDir &dir, const QStringList &files) {
            return run_succeeds(files, u"Photo"_s)
                   && QFile::exists(dir.filePath(u"Photo_%1.jpg"_s.arg(files.size() - 1)));
        },
    };
    std::array<double, 4> best;
    best.fill(std::numeric_limits<double>::max());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            best[i] = std::min(best[i], time_ms(count, steps[i]));
    }

    const double qfile_loop = best[0];
    const double c_loop = best[1];
    std::printf("%d files, best of %d rounds\n", count, rounds);
    std::printf("  plain loop of QFile::rename  %8.1f ms\n", qfile_loop);
    std::printf("  plain loop of std::rename    %8.1f ms\n", c_loop);
    std::printf("  run with \"IMG-@@@@@\"         %8.1f ms   %.2fx the QFile::rename loop, %.2fx the std::rename loop\n",
                best[2], best[2] / qfile_loop, best[2] / c_loop);
    std::printf("  run with \"Photo\"             %8.1f ms   %.2fx the QFile::rename loop, %.2fx the std::rename loop\n",
                best[3], best[3] / qfile_loop, best[3] / c_loop);
    return 0;
}
