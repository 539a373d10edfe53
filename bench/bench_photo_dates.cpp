// The date taken of 10,000 photos for a pattern with {taken}: the first reading (the files'
// metadata read in parallel), a second one after the list changed (only sizes and times looked
// at), and the "New name" column per keystroke once the dates are known, beside the goals of 1 s
// and 50 ms.
//
//   bench_photo_dates [--photo CAMERA.jpg] [COUNT]
//
// With --photo, every file carries the metadata segments of that camera JPEG (its EXIF block
// with the maker note, its XMP, its thumbnail), each with a date of its own; without, a small
// EXIF block of our own making with a 30 KB maker note. One file in ten has no date taken.

#include "renaming/photo_dates.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_preview.h"

#include "../tests/support/photo_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

double best_ms(int rounds, const std::function<void()> &before, const std::function<void()> &work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        before();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The segments of a JPEG before its image data that hold metadata (APP0 to APP15, comments).
QByteArray metadata_segments(const QByteArray &jpeg)
{
    QByteArray kept;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg.at(at)) == 0xFF) {
        const quint8 kind = quint8(jpeg.at(at + 1));
        if (kind == 0xDA || kind == 0xD9)
            break;
        const qsizetype length = (quint8(jpeg.at(at + 2)) << 8) | quint8(jpeg.at(at + 3));
        if ((kind >= 0xE0 && kind <= 0xEF) || kind == 0xFE)
            kept += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return kept;
}

// Pages the files out of the system's cache where allowed (root on Linux), so that the first
// reading comes from the disk.
bool drop_page_cache()
{
    QFile control(u"/proc/sys/vm/drop_caches"_s);
    return control.open(QIODevice::WriteOnly) && control.write("1\n") == 2 && control.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QByteArray segments;
    QByteArray original_date;
    if (const qsizetype at = arguments.indexOf(u"--photo"_s); at >= 0 && at + 1 < arguments.size()) {
        QFile photo(arguments.at(at + 1));
        if (!photo.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(at + 1)));
            return 2;
        }
        segments = metadata_segments(photo.read(4 * 1024 * 1024));
        QFile file(arguments.at(at + 1));
        file.open(QIODevice::ReadOnly);
        const std::optional<QDateTime> taken = photo_dates::read_taken(file);
        if (!taken) {
            std::fprintf(stderr, "%s has no date taken\n", qPrintable(arguments.at(at + 1)));
            return 2;
        }
        original_date = taken->toString(u"yyyy:MM:dd HH:mm:ss"_s).toLatin1();
        arguments.remove(at, 2);
    }
    const int count = arguments.isEmpty() ? 10000 : arguments.first().toInt();

    QTemporaryDir tmp;
    const QByteArray body = photo_fixtures::plain_jpeg(0xFF808080, QSize(64, 48)).mid(2);
    QStringList files;
    qint64 bytes = 0;
    for (int index = 0; index < count; ++index) {
        const QByteArray date = u"2024:%1:%2 %3:00:00"_s.arg(1 + index % 12, 2, 10, QLatin1Char('0'))
                                    .arg(1 + index % 28, 2, 10, QLatin1Char('0'))
                                    .arg(index % 24, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
        QByteArray content;
        if (index % 10 == 9) {
            content = QByteArray("\xFF\xD8", 2) + body;
        } else if (!segments.isEmpty()) {
            QByteArray own = segments;
            own.replace(original_date, date);
            content = QByteArray("\xFF\xD8", 2) + own + body;
        } else {
            content = photo_fixtures::jpeg_with(photo_fixtures::exif_block(date, date, 30000), {}, 0,
                                                QByteArray("\xFF\xD8", 2) + body);
        }
        const QString path = tmp.filePath(u"DSC%1.JPG"_s.arg(index, 5, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        bytes += content.size();
        files.append(path);
    }
    std::printf("%d JPEGs of %.0f KB each (%s)\n", count, double(bytes) / count / 1024,
                segments.isEmpty() ? "EXIF block of our own" : "a camera's metadata segments");

    QList<photo_dates::FileDates> dates;
    const double first_ms = best_ms(3, [] { photo_dates::forget_all(); },
                                    [&] { dates = photo_dates::read_all(files, true); });
    const auto missing = std::count_if(dates.cbegin(), dates.cend(), [](const auto &d) { return d.taken_missing; });
    const double again_ms = best_ms(3, [] {}, [&] { dates = photo_dates::read_all(files, true); });

    // The column as the window works it out per keystroke, the dates known by path.
    QHash<QString, photo_dates::FileDates> known;
    for (qsizetype i = 0; i < files.size(); ++i)
        known.insert(files.at(i), dates.at(i));
    RenameRequest request{files, rename_mode::ORDERED_RENAMING, u"{taken}_@@@@@"_s, u"1"_s};
    request.dates = [&known, &files](qsizetype index) {
        return std::optional<photo_dates::FileDates>(known.value(files.at(index)));
    };
    const std::shared_ptr<const FolderListing> listing = FolderListing::read(files);
    const double keystroke_ms = best_ms(5, [] {}, [&] { preview_renames(request, *listing); });

    std::printf("dates taken of %d files, first reading: %.0f ms (goal <= 1000 ms; %lld without a date taken)\n",
                count, first_ms, qlonglong(missing));
    std::printf("again after the list changed (sizes and times only): %.0f ms\n", again_ms);
    std::printf("\"{taken}_@@@@@\" per keystroke once the dates are known: %.1f ms (goal <= 50 ms)\n", keystroke_ms);
    if (drop_page_cache()) {
        photo_dates::forget_all();
        const double cold_ms = best_ms(1, [] {}, [&] { photo_dates::read_all(files, true); });
        std::printf("first reading with the files out of the page cache: %.0f ms\n", cold_ms);
    } else {
        std::printf("(the page cache cannot be dropped here: every reading above found the files in memory)\n");
    }
    return 0;
}
