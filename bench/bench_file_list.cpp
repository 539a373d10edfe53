// Fills a file list with 100,000 existing files, then sorts, inverts and clears it, printing the
// time of each step and the memory the rows take. Usage: bench_file_list [count]
#include "bench_memory.h"
#include "file_list/gui/sortable_file_list.h"
#include "look/style.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Times operations on a shown list, each together with the events it leaves behind: time_ms() runs
// the step, processes the pending events and returns the milliseconds for both. All files are made
// before the list exists, so creating them is in no figure. The steps share one list and each
// starts from what the last one left, so their order matters. Refills between the removals run
// outside time_ms(), followed by event processing where their layout would otherwise count towards
// the next step.
template <typename F>
double time_ms(F &&step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::processEvents();  // let the view lay the rows out
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    style::apply_application_look(application);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    QTemporaryDir tmp;
    QDir dir(tmp.path());
    QStringList files;
    files.reserve(count);
    // The fixed seed gives the same sequence of names in each run, so runs can be compared.
    QRandomGenerator random(42);
    for (int i = 0; i < count; ++i) {
        // Names in random order, with some letters in other scripts and cases.
        const QString name = u"Photo %1 Ωmega_%2.JPG"_s.arg(random.bounded(1000000)).arg(i);
        // The loop index at the end of the name keeps the paths distinct even when
        // random.bounded() repeats a number.
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            return 1;
        }
        file.close();
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1600000000 + random.bounded(10000000)),
                         QFileDevice::FileModificationTime);
        files.append(path);
    }

    SortableFileList list;
    list.resize(860, 500);
    list.show();
    QCoreApplication::processEvents();

    // Read once the empty window is up, so the difference taken after adding leaves out the
    // window's own memory.
    const double before = resident_mib();
    const double add = time_ms([&] {
        for (const QString &path : std::as_const(files))
            list.add_file(path);
    });
    const double rows_mib = resident_mib() - before;
    const double by_name = time_ms([&] { list.sort_by_name(); });
    // This starts from the order by name, and the inversion after it from the order by date.
    const double by_date = time_ms([&] { list.sort_by_date(); });
    const double invert = time_ms([&] { list.invert_order(); });
    const double clear = time_ms([&] { list.clear(); });

    for (const QString &path : std::as_const(files))
        list.add_file(path);
    QCoreApplication::processEvents();
    const double remove_one = time_ms([&] {
        list.selectionModel()->setCurrentIndex(list.list_model()->index(count / 2),
                                               QItemSelectionModel::ClearAndSelect);
        list.remove_selected_rows();
    });
    // Each select() call adds a range of its own, so ten rows give 0-0, 2-2, 4-4, 6-6 and 8-8.
    // Building and applying this selection stays outside the timing, unlike selectAll() further
    // down.
    QItemSelection every_other;
    for (int row = 0; row < list.list_model()->rowCount(); row += 2)
        every_other.select(list.list_model()->index(row), list.list_model()->index(row));
    list.selectionModel()->select(every_other, QItemSelectionModel::ClearAndSelect);
    const double remove_scattered = time_ms([&] { list.remove_selected_rows(); });
    for (const QString &path : std::as_const(files))
        list.add_file(path);
    QCoreApplication::processEvents();
    const double remove_all = time_ms([&] {
        list.selectAll();
        list.remove_selected_rows();
    });

    // The goals are only printed: a slow run still returns 0.
    std::printf("file list, %d existing files, view shown (offscreen)\n", count);
    std::printf("  add_file x%d   %8.1f ms   (goal < 1000 ms)\n", count, add);
    std::printf("  sort_by_name    %8.1f ms   (goal < 300 ms)\n", by_name);
    std::printf("  sort_by_date    %8.1f ms   (goal < 300 ms)\n", by_date);
    std::printf("  invert_order    %8.1f ms   (goal < 50 ms)\n", invert);
    std::printf("  clear           %8.1f ms\n", clear);
    std::printf("  remove one row  %8.1f ms   (goal < 5 ms)\n", remove_one);
    std::printf("  remove every other row %6.1f ms\n", remove_scattered);
    std::printf("  select all, remove %6.1f ms   (goal < 200 ms)\n", remove_all);
    std::printf("  memory of the rows %6.1f MiB (goal < 60 MB)\n", rows_mib);
    return 0;
}
