// Drops a tree of 100,000 files in 1,000 folders on an image list and expands it with
// "All children"; half of the files are images. Prints the time and the memory it took.

#include "common/prompter.h"
#include "converting/gui/converting_tab.h"
#include "file_list/folder_scan.h"
#include "file_list/gui/sortable_file_list.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#ifdef Q_OS_LINUX
#  include <fcntl.h>
#  include <sys/resource.h>
#  include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Builds a folder tree on disk, walks it once by itself and then hands it to a shown list as a
// drop. The walk keeps only a counter, so its time and memory can be set against those of the
// drop, which also fills the list. A prompter with fixed answers stands in for the dialogs, so the
// run needs nobody at the screen. Memory is read just before and after each part, and the layout
// of the view is timed apart from the drop.
constexpr int GROUPS = 10;             // folders directly in the dropped one
constexpr int LEAVES_PER_GROUP = 99;   // folders in each of those: 10 + 990 = 1,000 folders
constexpr int FILES_PER_FOLDER = 100;  // 100,000 files

// Answers at once instead of opening a dialog: the folder question gets AllChildren, a
// confirmation gets no, and a request for files gets an empty list.
class AllChildrenPrompter : public Prompter
{
public:
    void show_message(RunOutcome::Kind, const QString &, const QString &, const QString &) override {}
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return false; }
    QStringList open_files(const QString &, const QString &) override { return {}; }
    std::optional<FolderDropMode> ask_folder_mode(const QString &) override { return FolderDropMode::AllChildren; }
};

// mkpath() also makes missing parents, so the first call creates the dropped folder itself. Odd
// numbers become .jpg and even ones .txt, 50 of each per folder, all empty.
void fill_folder(const QString &folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < FILES_PER_FOLDER; ++i) {
        // arg() applies to the bracketed name before the folder is put in front, so a percent sign
        // in the folder's path is left alone.
        const QString path = folder + (i % 2 ? u"/photo_%1.jpg"_s : u"/notes_%1.txt"_s).arg(i);
#ifdef Q_OS_LINUX
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
#else
        QFile file(path);
        file.open(QIODevice::WriteOnly);
#endif
    }
}

// Linux gives ru_maxrss in KiB, hence the single division. The peak covers the whole life of the
// process, the tree building and the walk included.
double peak_rss_mib()
{
#ifdef Q_OS_LINUX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
#else
    return 0;
#endif
}

// The second field of statm is the number of resident pages, counted here as 4 KiB each: 25600
// pages give 100 MiB.
double rss_mib()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * 4096.0 / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    // A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir tmp;
    const QString top = tmp.path() + u"/dropped"_s;
    QElapsedTimer timer;
    timer.start();
    for (int g = 0; g < GROUPS; ++g) {
        const QString group = top + u"/group_%1"_s.arg(g);
        fill_folder(group);
        for (int l = 0; l < LEAVES_PER_GROUP; ++l)
            fill_folder(group + u"/leaf_%1"_s.arg(l));
    }
    // These totals come from the constants, (10 + 10 * 99) * 100 = 100,000; the walk below counts
    // what is really there.
    std::printf("tree: %d files in %d folders below the dropped one, made in %.2f s\n",
                (GROUPS + GROUPS * LEAVES_PER_GROUP) * FILES_PER_FOLDER, GROUPS + GROUPS * LEAVES_PER_GROUP,
                double(timer.elapsed()) / 1000.0);

    // The walk alone, keeping nothing: its memory must not grow with the tree.
    const double rss_before_walk = rss_mib();
    timer.restart();
    qsizetype walked = 0;
    folder_scan::FolderFiles files(top, FolderDropMode::AllChildren);
    while (files.next())
        ++walked;
    std::printf("walk alone: %lld files in %.3f s, resident memory %+.1f MiB\n", static_cast<long long>(walked),
                double(timer.nsecsElapsed()) / 1e9, rss_mib() - rss_before_walk);

    // Declared before the list, so it is destroyed after it and the pointer handed over stays
    // valid.
    AllChildrenPrompter prompter;
    SortableFileList list(ConvertingTab::source_extensions());
    list.set_prompter(&prompter);
    list.resize(600, 400);
    list.show();
    QApplication::processEvents();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(top)});
    const double rss_before = rss_mib();
    timer.restart();
    // Called directly, with no drag events, so the timer covers the handler alone.
    list._on_drop(&mime);
    const double drop_seconds = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    QApplication::processEvents();  // the view lays the new rows out
    const double layout_seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("drop with \"All children\": %lld files listed in %.3f s (+ %.3f s to lay out the view); goal 1.5 s\n",
                static_cast<long long>(list.get_files().size()), drop_seconds, layout_seconds);
    // Growth of 10 MiB for 50,000 files prints as 210 bytes a file.
    std::printf("resident memory %+.1f MiB for the listed files (%.0f bytes a file); peak %.1f MiB\n",
                rss_mib() - rss_before, (rss_mib() - rss_before) * 1024.0 * 1024.0 / double(list.get_files().size()),
                peak_rss_mib());
    return 0;
}
