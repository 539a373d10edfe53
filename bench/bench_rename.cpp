// Renames 10,000 files of one folder by "Ordered renaming" with "IMG-@@@@@" and with "Photo" (one
// name for all, so every file after the first needs a "_c" suffix), each beside a plain loop of
// as many renames in a folder of its own. Prints the best of a few rounds of each.
// Usage: bench_rename [count] [rounds]
#include "renaming/rename_mode.h"
#include "renaming/rename_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

#ifdef Q_OS_UNIX
#include <cstdio>
#endif

using namespace Qt::StringLiterals;

namespace {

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

// Best time in milliseconds of a step run on fresh files in a fresh folder.
double best_ms(int count, int rounds, const std::function<bool(const QDir &, const QStringList &)> &step)
{
    double best = std::numeric_limits<double>::max();
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList files = make_files(dir, count);
        QElapsedTimer timer;
        timer.start();
        if (!step(dir, files)) {
            std::fprintf(stderr, "a step failed\n");
            std::exit(1);
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

bool run_succeeds(const QStringList &files, const QString &pattern, int count)
{
    const RunOutcome outcome = rename_files({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
    return outcome.message == u"Renamed %1 files."_s.arg(count);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;

    const double plain_qfile = best_ms(count, rounds, [](const QDir &dir, const QStringList &files) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (!QFile::rename(files.at(i), dir.filePath(u"R%1.jpg"_s.arg(i))))
                return false;
        }
        return true;
    });
#ifdef Q_OS_UNIX
    const double plain_posix = best_ms(count, rounds, [](const QDir &dir, const QStringList &files) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QByteArray target = QFile::encodeName(dir.filePath(u"R%1.jpg"_s.arg(i)));
            if (std::rename(QFile::encodeName(files.at(i)).constData(), target.constData()) != 0)
                return false;
        }
        return true;
    });
#endif
    const double numbered = best_ms(count, rounds, [count](const QDir &, const QStringList &files) {
        return run_succeeds(files, u"IMG-@@@@@"_s, count);
    });
    const double one_name = best_ms(count, rounds, [count](const QDir &dir, const QStringList &files) {
        return run_succeeds(files, u"Photo"_s, count)
               && QFile::exists(dir.filePath(u"Photo_%1.jpg"_s.arg(count - 1)));
    });

    std::printf("%d files, best of %d rounds\n", count, rounds);
    std::printf("  plain loop of QFile::rename      %9.1f ms\n", plain_qfile);
#ifdef Q_OS_UNIX
    std::printf("  plain loop of rename(2)          %9.1f ms\n", plain_posix);
#endif
    std::printf("  \"IMG-@@@@@\"                      %9.1f ms  %.2fx the QFile::rename loop", numbered,
                numbered / plain_qfile);
#ifdef Q_OS_UNIX
    std::printf(", %.2fx the rename(2) loop", numbered / plain_posix);
#endif
    std::printf("\n  \"Photo\"                          %9.1f ms  %.2fx the QFile::rename loop", one_name,
                one_name / plain_qfile);
#ifdef Q_OS_UNIX
    std::printf(", %.2fx the rename(2) loop", one_name / plain_posix);
#endif
    std::printf("\n");
    return 0;
}
