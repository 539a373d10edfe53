// Works out the "New name" column for lists of 10,000 and 100,000 files in one folder, as a
// keystroke in the pattern field does, and prints the time beside the goal of 50 ms for 10,000.

#include "renaming/rename_mode.h"
#include "renaming/rename_preview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Gives the fastest round, since other work on the machine can only add time to a run. The
// starting value of 1e300 loses to the first real time; with no rounds at all it would be returned
// as it is.
double best_ms(int rounds, const std::function<void()> &work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main()
{
    for (const int count : {10000, 100000}) {
        // Declared inside the loop, so each count gets a folder of its own, removed with its files
        // at the end of the pass; the 10,000 files never mix with the 100,000.
        QTemporaryDir tmp;
        QStringList files;
        files.reserve(count);
        for (int index = 0; index < count; ++index) {
            // Six digits with leading zeros: index 42 gives IMG_000042.jpg, and the last of
            // 100,000 is IMG_099999.jpg.
            const QString path = tmp.filePath(u"IMG_%1.jpg"_s.arg(index, 6, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
                return 1;
            }
            files.append(path);
        }
        std::shared_ptr<const FolderListing> listing;
        // The assignment keeps the last round's listing alive for the previews below, which reuse
        // it so that their times leave out reading the folder.
        const double read_ms = best_ms(3, [&] { listing = FolderListing::read(files); });
        const double numbered_ms = best_ms(5, [&] {
            preview_renames({files, rename_mode::ORDERED_RENAMING, u"Trip-@@@@@"_s, u"1"_s}, *listing);
        });
        const double one_name_ms = best_ms(5, [&] {
            preview_renames({files, rename_mode::ORDERED_RENAMING, u"Photo"_s, u"1"_s}, *listing);
        });
        const double cut_ms = best_ms(5, [&] {
            preview_renames({files, rename_mode::AFTER_X_CHARACTERS, u"5"_s, QString()}, *listing);
        });
        std::printf("%d files: reading the folder %.1f ms (once per change of the list); per keystroke: "
                    "\"Trip-@@@@@\" %.1f ms, \"Photo\" %.1f ms, \"After X characters\" 5 %.1f ms%s\n",
                    count, read_ms, numbered_ms, one_name_ms, cut_ms,
                    count == 10000 ? " (goal < 50 ms)" : " (worked out off the window's thread)");
        // A regular expression with two groups, swapped: every name matches, so every row is
        // new and the expression runs its whole course on each.
        RenameRequest swap{files, rename_mode::REPLACE, u"^(IMG)_(\\d+)$"_s, QString()};
        // The groups trade places around a hyphen: IMG_000042 becomes 000042-IMG, and the
        // extension stays.
        swap.replace_with = u"$2-$1"_s;
        swap.regular_expression = true;
        const double swap_ms = best_ms(5, [&] { preview_renames(swap, *listing); });
        // Runs once more outside the timing to prove the work was done: for 10,000 files the last
        // row must be 009999-IMG.jpg. The size is compared first, so constLast() is not reached on
        // an empty list.
        if (const RenamePreview swapped = preview_renames(swap, *listing);
            swapped.rows.size() != count || swapped.rows.constLast().new_name != u"%1-IMG.jpg"_s.arg(count - 1, 6, 10, QLatin1Char('0'))) {
            std::fprintf(stderr, "the expression did not swap the names\n");
            return 1;
        }
        std::printf("%d files: per keystroke: \"Replace\" \"%s\" with \"%s\" %.1f ms%s\n", count,
                    qPrintable(swap.value), qPrintable(swap.replace_with), swap_ms,
                    count == 10000 ? " (goal < 50 ms)" : " (goal < 500 ms)");
    }
    return 0;
}
