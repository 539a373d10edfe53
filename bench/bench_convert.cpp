// Converts a folder of real photos to PNG, JPEG and WebP and prints the time beside that of
// Debian's ImageMagick 6 on the same files in the same run.
//
// Usage: bench_convert CORPUS [SET...]
//   one file at a time on one thread, CPU time per file against ImageMagick's;
//   CORPUS holds one subfolder per set of images (the default sets are jpeg, png and misc).
// Usage: bench_convert --cli CORPUS
//   ambrel-cli on the jpeg set against vips two at a time and ImageMagick's mogrify.
// Usage: bench_convert --run CORPUS [SET...]
//   whole runs as the window starts them (all workers), wall time, output bytes and peak memory
//   against ImageMagick converting the same files one after another (default sets: jpeg, png);
//   then, where CORPUS has modern/heic, the HEIC photos to jpg and the jpeg set to avif and jxl,
//   also beside `vips copy` two at a time (the set name "modern" alone gives only these, and
//   names such as "heic>jpg" only those lines). For lossy targets, the mean SSIM of each tool's
//   outputs against their sources, measured after the timing, stands beside the bytes.
// Usage: bench_convert --resize CORPUS
//   the jpeg set to JPEG at longest side 2048, quality 85, by ambrel-cli beside `vips thumbnail`
//   two at a time and ImageMagick's mogrify (Lanczos): wall time, bytes, and the SSIM of each
//   output against ImageMagick's; then the same with a limit of 300 KB a file.
// ImageMagick runs as one process per file with MAGICK_THREAD_LIMIT=1; the start-up cost of such a
// process is measured and taken off its times, so the ratios do not flatter this program.

#include "common/paths.h"
#include "converting/convert_job.h"
#include "converting/image_conversion.h"
#include "converting/image_decoding.h"
#include "bench_memory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Floor, in seconds, for a reference time once the start-up has been taken off. With a wall time
// of 14 ms and a start-up of 12 ms the difference is 2 ms, and 5 ms is counted. Being above zero,
// it also keeps the divisions by one file's reference time defined when noise pushes the
// difference to zero or below.
constexpr double MIN_REFERENCE_SECONDS = 0.005;

// One image of the per-file benchmark. main() appends these set by set, so images of one set lie
// next to each other, and the timing loop relies on that to notice where a set ends.
struct Source
{
    QString set;
    QString path;
    // Taken from the size the image reader reports before timing starts; used for the totals and
    // the ms/MP columns, not for the ratios.
    double megapixels = 0;
};

// Running sums for one set, or for all sets of one target format. A default-constructed value is
// the empty sum, which is how main() resets it between sets.
struct Totals
{
    int files = 0;
    int failures = 0;
    double megapixels = 0;
    double ours_seconds = 0;
    double reference_seconds = 0;
    qint64 ours_bytes = 0;
    qint64 reference_bytes = 0;
    // Files on which our CPU time exceeded the adjusted reference time.
    int slower_files = 0;
    // Inverse of the printed "ratio" column: here a value above 1 means the reference was faster,
    // and it stays 0 while no file has been compared.
    double worst_ratio = 0;  // our time over the reference's, for the worst file
    QString worst_file;
};

// Processor time charged to this process, summed over its threads. The ImageMagick child processes
// are not part of it, so a difference of two readings around convert_image() holds only our own
// work, and waiting on the disk does not count.
double cpu_seconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Starts from the inherited environment so that PATH and library settings survive, then overrides
// the two thread limits. The second one covers OpenMP, which would otherwise start its own number
// of threads and make the wall time incomparable with our one-thread CPU time.
QProcessEnvironment single_threaded()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MAGICK_THREAD_LIMIT"_s, u"1"_s);
    environment.insert(u"OMP_NUM_THREADS"_s, u"1"_s);
    return environment;
}

// Wall time of one ImageMagick call, or a negative number when it failed.
double run_reference(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(single_threaded());
    // Output is discarded, so that neither a terminal nor a filling pipe adds to the measured
    // time; the exit status alone tells whether the call worked.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process, so the time includes launching it. Callers subtract the figure
    // from reference_start_up(), which is measured through this same function and so contains the
    // same launch cost.
    timer.start();
    process.start(program, arguments);
    // -1 means no time limit, so a large image cannot be cut off. A program that cannot be
    // started, a crash and a non-zero exit code all end in the same negative result.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// Estimates the fixed cost of one ImageMagick process by letting it create a single white pixel
// and throw it away, so that hardly any image work is in the time.
double reference_start_up(const QString &program)
{
    QList<double> times;
    for (int run = 0; run < 5; ++run)
        times.append(run_reference(program, {u"-size"_s, u"1x1"_s, u"xc:white"_s, u"null:"_s}));
    // The median of five: index 5 / 2 = 2 of the sorted list. One slow first run, with the program
    // not yet in the disk cache, therefore does not move the result. The lower bound of 0 matters
    // when the calls fail, since a median of -1 would add a second to each reference time instead
    // of taking something off.
    std::sort(times.begin(), times.end());
    return qMax(0.0, times.at(times.size() / 2));
}

// Prints one line of the per-file table. The two layouts, with and without a reference, must keep
// the column widths and order of the matching headings in main(). Zero divisors print as 0.
void print_row(const QString &target, const QString &set, const Totals &t, bool with_reference)
{
    // Seconds to milliseconds per megapixel: 2 s over 40 megapixels gives 50 ms/MP, which makes
    // sets of different picture sizes comparable.
    const double ours_ms_per_mp = t.megapixels > 0 ? t.ours_seconds * 1000 / t.megapixels : 0;
    if (!with_reference) {
        std::printf("%-5s %-6s %5d %7.1f %9.2f %10.1f %8.1f\n", qPrintable(target), qPrintable(set), t.files, t.megapixels,
                    t.ours_seconds, ours_ms_per_mp, double(t.ours_bytes) / 1e6);
        return;
    }
    const double reference_ms_per_mp = t.megapixels > 0 ? t.reference_seconds * 1000 / t.megapixels : 0;
    // Reference over ours, so larger is better for us: 5 s against 2 s prints 2.50x. The
    // worst-file column beside it is the other way round.
    const double ratio = t.ours_seconds > 0 ? t.reference_seconds / t.ours_seconds : 0;
    std::printf("%-5s %-6s %5d %7.1f %9.2f %9.2f %10.1f %9.1f %8.2fx %7d %8.2f %-28s %8.1f %8.1f\n", qPrintable(target),
                qPrintable(set), t.files, t.megapixels, t.ours_seconds, t.reference_seconds, ours_ms_per_mp,
                reference_ms_per_mp, ratio, t.slower_files, t.worst_ratio, qPrintable(t.worst_file),
                double(t.ours_bytes) / 1e6, double(t.reference_bytes) / 1e6);
}

// Folds a finished set into the total of its target. Counts, times and bytes add up, while the
// worst file is a maximum and moves together with its name; on a tie the earlier file stays.
void add(Totals &into, const Totals &from)
{
    into.files += from.files;
    into.failures += from.failures;
    into.megapixels += from.megapixels;
    into.ours_seconds += from.ours_seconds;
    into.reference_seconds += from.reference_seconds;
    into.ours_bytes += from.ours_bytes;
    into.reference_bytes += from.reference_bytes;
    into.slower_files += from.slower_files;
    if (from.worst_ratio > into.worst_ratio) {
        into.worst_ratio = from.worst_ratio;
        into.worst_file = from.worst_file;
    }
}

// The peak resident memory counts from here on (Linux; elsewhere it keeps counting).
void reset_peak_memory()
{
    // On Linux, writing 5 to this file sets the process's peak resident size back to its current
    // size. Without it a run would report the highest peak of the runs before it. Where the file
    // cannot be opened nothing happens.
    QFile clear_refs(u"/proc/self/clear_refs"_s);
    if (clear_refs.open(QIODevice::WriteOnly))
        clear_refs.write("5");
}

// Names the format found in the file's content, whatever its extension, in the spelling the
// targets use: Qt says "jpeg" where a target says "jpg". A file that cannot be opened or
// recognised gives an empty string, which equals no target.
QString content_target(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray format = QImageReader::imageFormat(&file);
    return format == "jpeg" ? u"jpg"_s : QString::fromLatin1(format);
}

// Declared ahead because whole_runs() finishes by calling it. An empty last argument means that no
// line is filtered out.
int modern_runs(const QDir &corpus, const QString &reference, double start_up, const QStringList &only);

// The mean SSIM of each output against its source, over pairs; negative when one cannot be compared.
double mean_ssim(const QStringList &sources, const QStringList &outputs);

// "0.9712", or "-" for an SSIM not measured.
QString ssim_text(double value)
{
    return value < 0 ? u"-"_s : QString::number(value, 'f', 4);
}

// What a lossless target keeps needs no SSIM: it is the picture itself.
bool lossy(const QString &target)
{
    return target != u"png" && target != u"bmp" && target != u"tiff" && target != u"ico";
}

// Times ConvertJob over each set and target, then ImageMagick on the same files, and hands over to
// modern_runs() for the rest. Each combination has its own scratch folder, so outputs of one
// target cannot be counted for another.
int whole_runs(const QDir &corpus, QStringList sets)
{
    // With "modern" as the only name the list becomes empty, the loop over sets does nothing, and
    // modern_runs() gets no filter and prints its lines in full. With "jpeg heic>jpg" the jpeg set
    // is run first and then that single modern line.
    sets.removeAll(u"modern"_s);  // "--run CORPUS modern" gives the modern lines alone
    // "heic>jpg", "jpg>avif", "jpg>jxl": only those modern lines.
    QStringList only;
    // Names are collected first and removed in a second loop, because removing from the list being
    // iterated would invalidate the iteration.
    for (const QString &set : std::as_const(sets)) {
        if (set.contains(u'>'))
            only.append(set);
    }
    for (const QString &line : std::as_const(only))
        sets.removeAll(line);
    const QString reference = QStandardPaths::findExecutable(u"convert-im6.q16"_s);
    if (reference.isEmpty()) {
        std::fprintf(stderr, "convert-im6.q16 (Debian's imagemagick) is needed for --run\n");
        return 1;
    }
    const double start_up = reference_start_up(reference);
    std::printf("whole runs: ConvertJob with %d workers (keep old files, on copies) against %s converting the same "
                "files one after another (one process per file, MAGICK_THREAD_LIMIT=1, wall time less %.1f ms "
                "start-up each)\n",
                QThread::idealThreadCount(), qPrintable(reference), start_up * 1000);
    std::printf("time = our wall time / ImageMagick's; bytes = our output bytes / ImageMagick's; peak = our peak "
                "resident memory during the run; SSIM = the mean SSIM of the outputs' luma against their sources' "
                "(lossy targets only, measured after the timing)\n\n");
    std::printf("%-6s %-5s %5s %7s %8s %8s %7s %8s %8s %7s %8s %9s %9s\n", "set", "to", "files", "MP", "ours s", "IM s",
                "time", "ours MB", "IM MB", "bytes", "peak MiB", "ours SSIM", "IM SSIM");
    for (const QString &set : sets) {
        const QFileInfoList files = QDir(corpus.filePath(set)).entryInfoList(QDir::Files, QDir::Name);
        double megapixels = 0;
        for (const QFileInfo &file : files) {
            const QSize size = QImageReader(file.filePath()).size();
            megapixels += double(size.width()) * size.height() / 1e6;
        }
        // A set whose first file is already in the target format is skipped for that target. Only
        // the first file is looked at, so a set is expected to hold a single format.
        for (const QString &target : {u"png"_s, u"jpg"_s, u"webp"_s}) {
            if (!files.isEmpty() && content_target(files.first().filePath()) == target) {
                std::printf("%-6s %-5s  content already in the target format is carried over unchanged: not timed\n",
                            qPrintable(set), qPrintable(target));
                continue;
            }
            QTemporaryDir scratch;
            QStringList copies;
            // The job works on copies, so the corpus is never its input. Copying is finished
            // before the clock starts and does not count as conversion time.
            for (const QFileInfo &file : files) {
                const QString copy = scratch.filePath(file.fileName());
                QFile::copy(file.filePath(), copy);
                copies.append(copy);
            }
            // The peak is reset and the present use noted after copying and right before the job,
            // so that neither the copying nor an earlier SSIM measurement shows in this run's
            // figure.
            reset_peak_memory();
            const double memory_before = resident_mib();
            QElapsedTimer timer;
            timer.start();
            // The third value asks to keep the old files, as the heading says. Lines the job
            // reports are printed indented between the table rows.
            ConvertJob job({copies, target, true}, [](const QString &line) { std::printf("  %s\n", qPrintable(line)); });
            QEventLoop loop;
            // Connected before start() so that the signal has somewhere to go. The job must not
            // finish inside start() itself: quit() on a loop that is not yet running has no
            // effect, and exec() would then wait without end.
            QObject::connect(&job, &ConvertJob::finished, &loop, &QEventLoop::quit);
            job.start();
            loop.exec();
            const double ours = double(timer.nsecsElapsed()) / 1e9;
            // Growth over the memory already in use before the job, so Qt and whatever earlier
            // runs left allocated are not charged to it.
            const double peak = peak_resident_mib() - memory_before;
            qint64 ours_bytes = 0;
            // The output is looked up beside the copy with its last extension replaced: "a.b.jpg"
            // becomes "a.b.png". One that is missing counts as 0 bytes.
            for (const QString &copy : copies)
                ours_bytes += QFileInfo(copy.left(copy.lastIndexOf(u'.')) + u'.' + target).size();

            double reference_seconds = 0;
            qint64 reference_bytes = 0;
            QStringList sources, ours_outputs, reference_outputs;
            for (const QFileInfo &file : files) {
                // The prefix keeps ImageMagick's output apart from ours, which has the same base
                // name and extension in the same folder.
                const QString output = scratch.filePath(u"reference-"_s + file.completeBaseName() + u'.' + target);
                // Reads from the corpus, not from the copies. "[0]" limits ImageMagick to the
                // first image of files that hold several.
                const double wall = run_reference(reference, {file.filePath() + u"[0]"_s, output});
                reference_seconds += qMax(MIN_REFERENCE_SECONDS, wall - start_up);
                reference_bytes += QFileInfo(output).size();
                sources.append(file.filePath());
                reference_outputs.append(output);
            }
            for (const QString &copy : copies)
                ours_outputs.append(copy.left(copy.lastIndexOf(u'.')) + u'.' + target);
            // The SSIM must be measured inside this pass, since the scratch folder and the outputs
            // in it are deleted when the pass ends. It comes after both timings, so its heavy use
            // of the processors disturbs neither.
            const bool measured = lossy(target);
            std::printf("%-6s %-5s %5lld %7.1f %8.2f %8.2f %6.2fx %8.1f %8.1f %6.3fx %8.0f %9s %9s\n", qPrintable(set),
                        qPrintable(target), qlonglong(files.size()), megapixels, ours, reference_seconds,
                        ours / reference_seconds, double(ours_bytes) / 1e6, double(reference_bytes) / 1e6,
                        double(ours_bytes) / double(qMax<qint64>(1, reference_bytes)), peak,
                        qPrintable(ssim_text(measured ? mean_ssim(sources, ours_outputs) : -1)),
                        qPrintable(ssim_text(measured ? mean_ssim(sources, reference_outputs) : -1)));
            std::fflush(stdout);
        }
    }
    return modern_runs(corpus, reference, start_up, only);
}

// Sums the files directly in the folder that have this extension. In folders that also hold the
// copied sources this leaves those out, as long as source and target extensions differ.
qint64 bytes_with_suffix(const QString &folder, const QString &suffix)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({u"*."_s + suffix}, QDir::Files))
        total += file.size();
    return total;
}

// Times a whole command line run in the given folder, or returns -1 when it cannot be started,
// crashes or exits with an error. Unlike run_reference() it leaves the environment alone, so the
// tools may use their own threads, and no start-up cost is taken off.
double wall_seconds(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    // Lets callers pass bare file names and lets the shell scripts use globs and $PWD.
    process.setWorkingDirectory(folder);
    // The tool's error messages go straight to our error output, so the reason for a failure can
    // be seen.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The command line against the tools a script would otherwise call: libvips's `vips copy` two at
// a time (xargs -P2, one file a process) and ImageMagick's `mogrify` over the whole folder.
int command_lines(const QDir &corpus)
{
    const QString vips = QStandardPaths::findExecutable(u"vips"_s);
    const QString mogrify = QStandardPaths::findExecutable(u"mogrify-im6.q16"_s);
    if (vips.isEmpty() || mogrify.isEmpty()) {
        std::fprintf(stderr, "vips (libvips-tools) and mogrify-im6.q16 (imagemagick) are needed for --cli\n");
        return 1;
    }
    const QFileInfoList files = QDir(corpus.filePath(u"jpeg"_s)).entryInfoList({u"*.jpg"_s}, QDir::Files, QDir::Name);
    std::printf("command lines on the %lld photos of jpeg/: ambrel-cli convert --keep (all workers) against vips copy "
                "two at a time and mogrify; wall time and output bytes\n\n",
                qlonglong(files.size()));
    std::printf("%-5s %9s %9s %9s %8s %9s %9s %9s %8s\n", "to", "ours s", "vips s", "IM s", "vs vips", "ours MB",
                "vips MB", "IM MB", "vs IM");
    for (const QString &target : {u"png"_s, u"webp"_s}) {
        // One folder per tool: each then finds only the source files, and the outputs, which have
        // equal names, can be added up separately.
        QTemporaryDir ours_dir, vips_dir, im_dir;
        QStringList names;
        for (const QFileInfo &file : files) {
            for (const QString &folder : {ours_dir.path(), vips_dir.path(), im_dir.path()})
                QFile::copy(file.filePath(), folder + u'/' + file.fileName());
            names.append(file.fileName());
        }
        const double ours = wall_seconds(QStringLiteral(AMBREL_CLI),
                                         QStringList{u"convert"_s, u"--to"_s, target, u"--keep"_s, u"--quiet"_s} + names,
                                         ours_dir.path());
        // Names are passed separated by NUL characters, so spaces in them do no harm. In the inner
        // sh, "_" fills $0 and the file becomes $1, and ${1%.jpg} strips the extension: for webp,
        // "a.jpg" is written to "a.webp". The pipeline ends with the status of xargs, which is
        // non-zero when any vips call failed, so one bad file makes the whole time -1.
        const double with_vips = wall_seconds(
            u"bash"_s,
            {u"-c"_s, u"printf '%s\\0' *.jpg | xargs -0 -P2 -I{} sh -c 'vips copy \"$1\" \"${1%.jpg}.%1\"' _ {}"_s.arg(target)},
            vips_dir.path());
        // One process handles the whole folder here, so start-up is paid once and nothing is
        // subtracted.
        const double with_im = wall_seconds(mogrify, QStringList{u"-format"_s, target} + names, im_dir.path());
        const qint64 ours_bytes = bytes_with_suffix(ours_dir.path(), target);
        const qint64 vips_bytes = bytes_with_suffix(vips_dir.path(), target);
        const qint64 im_bytes = bytes_with_suffix(im_dir.path(), target);
        std::printf("%-5s %9.2f %9.2f %9.2f %7.2fx %9.1f %9.1f %9.1f %7.3fx\n", qPrintable(target), ours, with_vips,
                    with_im, ours / with_vips, double(ours_bytes) / 1e6, double(vips_bytes) / 1e6, double(im_bytes) / 1e6,
                    double(ours_bytes) / double(qMax<qint64>(1, im_bytes)));
        std::fflush(stdout);
    }
    std::printf("\ngoals: time at most vips's (vs vips <= 1.00x), bytes at most 1.05x ImageMagick's\n");
    return 0;
}

// The luma of an 8-bit image, as the SSIM of still pictures is usually measured.
std::vector<float> luma(const QImage &image)
{
    // A fixed layout of three bytes per pixel in the order red, green, blue, which the indices
    // below depend on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<float> values(std::size_t(rgb.width()) * std::size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        // Fetched row by row because QImage pads rows to a multiple of four bytes; the result is
        // packed without gaps, so pixel (x, y) is at y * width + x.
        const uchar *line = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            values[std::size_t(y) * std::size_t(rgb.width()) + std::size_t(x)] =
                0.299f * line[3 * x] + 0.587f * line[3 * x + 1] + 0.114f * line[3 * x + 2];
    }
    return values;
}

// A Gaussian blur of sigma 1.5 over an 11-pixel window, keeping only where the window fits.
std::vector<double> blurred(const std::vector<double> &values, int width, int height)
{
    constexpr int RADIUS = 5;
    double kernel[2 * RADIUS + 1];
    double sum = 0;
    for (int i = -RADIUS; i <= RADIUS; ++i)
        sum += kernel[i + RADIUS] = std::exp(-double(i * i) / (2 * 1.5 * 1.5));
    // Scales the weights to a sum of 1, so a flat area keeps its value. The means and variances in
    // ssim() would be off by a constant factor otherwise.
    for (double &k : kernel)
        k /= sum;
    // Five pixels are lost on each side: a 16 by 16 picture leaves 6 by 6 = 36 window positions.
    const int out_width = width - 2 * RADIUS;
    const int out_height = height - 2 * RADIUS;
    // Narrowed already but still of full height, because the second pass reads rows up to y + 10
    // for its last output row, which is height - 1.
    std::vector<double> across(std::size_t(out_width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < out_width; ++x) {
            double total = 0;
            for (int i = 0; i <= 2 * RADIUS; ++i)
                total += kernel[i] * values[std::size_t(y) * std::size_t(width) + std::size_t(x + i)];
            across[std::size_t(y) * std::size_t(out_width) + std::size_t(x)] = total;
        }
    std::vector<double> result(std::size_t(out_width) * std::size_t(out_height));
    for (int y = 0; y < out_height; ++y)
        for (int x = 0; x < out_width; ++x) {
            double total = 0;
            for (int i = 0; i <= 2 * RADIUS; ++i)
                total += kernel[i] * across[std::size_t(y + i) * std::size_t(out_width) + std::size_t(x)];
            result[std::size_t(y) * std::size_t(out_width) + std::size_t(x)] = total;
        }
    return result;
}

// The mean SSIM (Wang et al. 2004: Gaussian window, K1 0.01, K2 0.03) of two pictures' luma, over
// the part both cover; negative when either cannot be read or the picture is too small.
double ssim(const QString &first_path, const QString &second_path)
{
    // As the program shows a file: HEIC and JPEG XL too, turned upright as its orientation asks.
    const auto shown = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? image_decoding::decode(file).image : QImage();
    };
    const QImage first = shown(first_path);
    const QImage second = shown(second_path);
    // Sizes may differ by a pixel when two tools round a scaled side differently, for example 1365
    // and 1366 rows. The common part is taken from the top left corner, without rescaling. A null
    // image has size 0, so these lines are harmless before the check.
    const int width = std::min(first.width(), second.width());
    const int height = std::min(first.height(), second.height());
    if (first.isNull() || second.isNull() || width < 16 || height < 16)
        return -1;
    const std::vector<float> a = luma(first.copy(0, 0, width, height));
    const std::vector<float> b = luma(second.copy(0, 0, width, height));
    const std::size_t count = a.size();
    // The planes are a, b, a squared, b squared and a times b. Blurring them gives the local
    // weighted averages, from which mean, variance and covariance of each window follow without
    // visiting its pixels again.
    std::vector<double> planes[5];
    for (auto &plane : planes)
        plane.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        planes[0][i] = a[i];
        planes[1][i] = b[i];
        // Widened to double before multiplying. The variances come out as small differences of
        // large, nearly equal numbers, which float would round too coarsely.
        planes[2][i] = double(a[i]) * a[i];
        planes[3][i] = double(b[i]) * b[i];
        planes[4][i] = double(a[i]) * b[i];
    }
    // Replaces each plane by its smaller blurred version, so from here on the index runs over
    // windows and no longer over pixels; count no longer applies.
    for (auto &plane : planes)
        plane = blurred(plane, width, height);
    // The constants for 8-bit values: 2.55 squared is 6.5025 and 7.65 squared is 58.5225. They
    // keep the quotient defined where both windows are black or flat.
    constexpr double C1 = (0.01 * 255) * (0.01 * 255);
    constexpr double C2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    const std::size_t windows = planes[0].size();
    for (std::size_t i = 0; i < windows; ++i) {
        const double mean_a = planes[0][i], mean_b = planes[1][i];
        // Variance as the average of squares minus the square of the average; the covariance below
        // is formed in the same way from the product plane.
        const double var_a = planes[2][i] - mean_a * mean_a;
        const double var_b = planes[3][i] - mean_b * mean_b;
        const double covariance = planes[4][i] - mean_a * mean_b;
        // Equal windows make numerator and denominator the same and give 1. Flat windows of 100
        // and 110 have no variance, so the C2 factors cancel and 22006.5 / 22106.5 = 0.9955
        // remains.
        total += ((2 * mean_a * mean_b + C1) * (2 * covariance + C2))
            / ((mean_a * mean_a + mean_b * mean_b + C1) * (var_a + var_b + C2));
    }
    return windows ? total / double(windows) : -1;
}

// Compares sources[i] with outputs[i] on several threads and averages the results. Both lists must
// have the same order, and outputs must be at least as long as sources. A single pair that cannot
// be compared, such as one with a missing output, makes the whole result -1, so that no average
// over only some of the files is printed.
double mean_ssim(const QStringList &sources, const QStringList &outputs)
{
    // Two pictures of 24 megapixels take about a gigabyte here: one pair a processor.
    std::vector<double> values(std::size_t(sources.size()), -1);
    // Hands each index to exactly one thread. Threads that finish early take the next pair, so
    // large pictures do not hold up the rest. Each result has its own slot in values, which
    // therefore needs no lock.
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i)
        workers.emplace_back([&] {
            for (qsizetype index; (index = next++) < sources.size();)
                values[std::size_t(index)] = ssim(sources.at(index), outputs.at(index));
        });
    // Joining comes before reading values, and before the locals that the threads hold by
    // reference go out of scope.
    for (std::thread &worker : workers)
        worker.join();
    double total = 0;
    for (const double value : values) {
        if (value < 0)
            return -1;
        total += value;
    }
    return values.empty() ? -1 : total / double(values.size());
}

// Smaller copies: the jpeg set to JPEG at longest side 2048, quality 85, into a folder of their
// own, by the command line (all workers) beside `vips thumbnail` two at a time and ImageMagick's
// mogrify with its Lanczos filter; the SSIM of each output against ImageMagick's. Then the size
// limit's quality search at 300 KB against the same run without it.
int smaller_copies(const QDir &corpus)
{
    const QString vips = QStandardPaths::findExecutable(u"vips"_s);
    const QString mogrify = QStandardPaths::findExecutable(u"mogrify-im6.q16"_s);
    if (vips.isEmpty() || mogrify.isEmpty()) {
        std::fprintf(stderr, "vips (libvips-tools) and mogrify-im6.q16 (imagemagick) are needed for --resize\n");
        return 1;
    }
    const QFileInfoList files = QDir(corpus.filePath(u"jpeg"_s)).entryInfoList({u"*.jpg"_s}, QDir::Files, QDir::Name);
    // Absolute, because wall_seconds() runs the tools inside their output folders, where a
    // relative path to the corpus would no longer lead to the photos.
    QStringList paths;
    for (const QFileInfo &file : files)
        paths.append(file.absoluteFilePath());
    QTemporaryDir ours_dir, vips_dir, im_dir, limited_dir;
    // Shared by both of our runs, so they differ only in asking for quality 85 or for a size
    // limit, and in the output folder.
    const QStringList common{u"convert"_s, u"--to"_s, u"jpg"_s, u"--resize"_s, u"2048"_s, u"--keep"_s, u"--quiet"_s};
    const double ours = wall_seconds(QStringLiteral(AMBREL_CLI),
                                     common + QStringList{u"--quality"_s, u"85"_s, u"--output"_s, ours_dir.path()} + paths,
                                     ours_dir.path());
    const double with_vips = wall_seconds(
        u"bash"_s,
        QStringList{u"-c"_s, u"printf '%s\\0' \"$@\" | xargs -0 -P2 -I{} sh -c 'f=${1##*/}; vips thumbnail \"$1\" \"$2/${f%.*}.jpg[Q=85]\" 2048' _ {} \"$PWD\""_s,
         u"_"_s}
            + paths,
        vips_dir.path());
    // "-path" is essential: mogrify writes over its inputs by default, and the inputs here are the
    // photos of the corpus itself. The ">" in the size shrinks larger pictures only, leaving
    // smaller ones at their own size.
    const double with_im = wall_seconds(
        mogrify,
        QStringList{u"-path"_s, im_dir.path(), u"-filter"_s, u"Lanczos"_s, u"-resize"_s, u"2048x2048>"_s, u"-quality"_s, u"85"_s}
            + paths,
        im_dir.path());
    const double limited = wall_seconds(
        QStringLiteral(AMBREL_CLI),
        common + QStringList{u"--max-size"_s, u"300K"_s, u"--output"_s, limited_dir.path()} + paths, limited_dir.path());

    // The least value starts at 2, above the highest possible SSIM of 1, so the first file
    // compared always replaces it.
    double ssim_sum = 0, ssim_least = 2, vips_ssim_sum = 0;
    int compared = 0, over_limit = 0;
    QString least_file;
    for (const QFileInfo &file : files) {
        const QString name = file.completeBaseName() + u".jpg"_s;
        // ImageMagick's scaled copy serves as the yardstick, since the source has another size and
        // cannot be compared pixel by pixel.
        const QString reference = im_dir.filePath(name);
        const double ours_ssim = ssim(ours_dir.filePath(name), reference);
        const double vips_ssim = ssim(vips_dir.filePath(name), reference);
        if (ours_ssim < 0) {
            std::fprintf(stderr, "%s: not compared\n", qPrintable(name));
            continue;
        }
        compared += 1;
        ssim_sum += ours_ssim;
        vips_ssim_sum += vips_ssim;
        if (ours_ssim < ssim_least) {
            ssim_least = ours_ssim;
            least_file = name;
        }
        // The limit is checked as 300 * 1024 = 307200 bytes; a file of exactly that size is within
        // it. Files skipped above as not compared are not checked, which is why the closing line
        // gives the count out of the compared ones.
        if (QFileInfo(limited_dir.filePath(name)).size() > 300 * 1024)
            over_limit += 1;
    }
    const qint64 ours_bytes = bytes_with_suffix(ours_dir.path(), u"jpg"_s);
    const qint64 vips_bytes = bytes_with_suffix(vips_dir.path(), u"jpg"_s);
    const qint64 im_bytes = bytes_with_suffix(im_dir.path(), u"jpg"_s);
    std::printf("%lld photos of jpeg/ to JPEG, longest side 2048, quality 85, in a folder of their own; wall time\n\n",
                qlonglong(files.size()));
    std::printf("%-30s %8s %8s %10s\n", "", "s", "MB", "mean SSIM");
    std::printf("%-30s %8.2f %8.2f %10.4f\n", "ambrel-cli (all workers)", ours, double(ours_bytes) / 1e6,
                compared ? ssim_sum / compared : 0);
    std::printf("%-30s %8.2f %8.2f %10.4f\n", "vips thumbnail, two at a time", with_vips, double(vips_bytes) / 1e6,
                compared ? vips_ssim_sum / compared : 0);
    std::printf("%-30s %8.2f %8.2f %10s\n", "mogrify -filter Lanczos", with_im, double(im_bytes) / 1e6, "(reference)");
    std::printf("\nours vs vips %.2fx (goal <= 1.00x), vs ImageMagick %.3fx (goal <= 0.15x), bytes %.3fx "
                "ImageMagick's (goal <= 1.05x)\n",
                ours / with_vips, ours / with_im, double(ours_bytes) / double(qMax<qint64>(1, im_bytes)));
    std::printf("SSIM against ImageMagick: mean %.4f, least %.4f (%s) (goal >= 0.98)\n", compared ? ssim_sum / compared : 0,
                ssim_least, qPrintable(least_file));
    std::printf("--max-size 300K: %.2f s against %.2f s without the limit, %.2fx (goal <= 1.30x); %d of %d files over "
                "300 KB, %.2f MB in all\n",
                limited, ours, limited / ours, over_limit, compared,
                double(bytes_with_suffix(limited_dir.path(), u"jpg"_s)) / 1e6);
    return 0;
}

// Adds up the named files, with 0 for each that does not exist. Unlike bytes_with_suffix() it
// ignores other files in the folder.
qint64 total_bytes(const QStringList &paths)
{
    qint64 total = 0;
    for (const QString &path : paths)
        total += QFileInfo(path).size();
    return total;
}

// The formats of phones and the web: HEIC to jpg, JPEG photos to avif and jxl. The same files by
// ConvertJob (all workers), by ImageMagick one after another (it reads and writes HEIC and AVIF
// through the same libheif; its JPEG XL coder is not in Debian's build) and by `vips copy` two at
// a time. Wall times, output bytes, and our peak resident memory.
int modern_runs(const QDir &corpus, const QString &reference, double start_up, const QStringList &only)
{
    const QFileInfoList heic = QDir(corpus.filePath(u"modern/heic"_s)).entryInfoList(QDir::Files, QDir::Name);
    const QFileInfoList jpeg = QDir(corpus.filePath(u"jpeg"_s)).entryInfoList({u"*.jpg"_s}, QDir::Files, QDir::Name);
    // The HEIC folder decides for the whole section: without it the two lines that start from JPEG
    // are left out as well. That is not an error, so the run still ends with 0.
    if (heic.isEmpty()) {
        std::printf("\nno modern/heic in the corpus: the HEIC, AVIF and JPEG XL lines are left out\n");
        return 0;
    }
    const QString vips = QStandardPaths::findExecutable(u"vips"_s);
    std::printf("\nphones and the web: ConvertJob (%d workers) against ImageMagick one file after another and vips copy "
                "two at a time (xargs -P2)%s\n",
                QThread::idealThreadCount(), vips.isEmpty() ? " (vips not found: libvips-tools)" : "");
    std::printf("%-10s %5s %8s %8s %8s %7s %7s %8s %8s %8s %7s %7s %8s %9s %9s\n", "from>to", "files", "ours s", "IM s",
                "vips s", "vs IM", "vs vips", "ours MB", "IM MB", "vips MB", "vs IM", "vs src", "peak MiB", "ours SSIM",
                "IM SSIM");
    // One row of the table. The name is both what is printed and what the filter from the command
    // line is compared with; from and target are the extensions that go into the vips script.
    struct Line
    {
        const char *name;
        QFileInfoList files;
        QString from;
        QString target;
    };
    const QList<Line> lines{{"heic>jpg", heic, u"heic"_s, u"jpg"_s},
                            {"jpg>avif", jpeg, u"jpg"_s, u"avif"_s},
                            {"jpg>jxl", jpeg, u"jpg"_s, u"jxl"_s}};
    for (const Line &line : lines) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(line.name)))
            continue;
        QTemporaryDir ours_dir, reference_dir, vips_dir;
        QStringList copies;
        qint64 source_bytes = 0;
        for (const QFileInfo &file : line.files) {
            const QString copy = ours_dir.filePath(file.fileName());
            QFile::copy(file.filePath(), copy);
            copies.append(copy);
            // vips gets copies of its own, because its script collects its input by a glob in the
            // folder it runs in. ImageMagick reads from the corpus and only writes to its folder.
            QFile::copy(file.filePath(), vips_dir.filePath(file.fileName()));
            source_bytes += file.size();
        }
        // Same order as in whole_runs(): copies made, peak reset, present use noted, and only then
        // the clock and the job.
        reset_peak_memory();
        const double memory_before = resident_mib();
        QElapsedTimer timer;
        timer.start();
        ConvertJob job({copies, line.target, true}, [](const QString &text) { std::printf("  %s\n", qPrintable(text)); });
        QEventLoop loop;
        QObject::connect(&job, &ConvertJob::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        const double ours = double(timer.nsecsElapsed()) / 1e9;
        const double peak = peak_resident_mib() - memory_before;
        QStringList outputs;
        for (const QString &copy : copies)
            outputs.append(copy.left(copy.lastIndexOf(u'.')) + u'.' + line.target);
        const qint64 ours_bytes = total_bytes(outputs);

        // -1 stands for "not run" and prints as "-" in the time, ratio and size columns. It
        // becomes 0 only once the reference is really going to be run, so that the sum starts
        // correctly.
        double reference_seconds = -1;
        qint64 reference_bytes = 0;
        QStringList sources, reference_outputs;
        for (const QFileInfo &file : line.files)
            sources.append(file.filePath());
        if (line.target != u"jxl" && !reference.isEmpty()) {
            reference_seconds = 0;
            for (const QFileInfo &file : line.files) {
                const QString output = reference_dir.filePath(file.completeBaseName() + u'.' + line.target);
                reference_seconds += qMax(MIN_REFERENCE_SECONDS, run_reference(reference, {file.filePath(), output}) - start_up);
                reference_bytes += QFileInfo(output).size();
                reference_outputs.append(output);
            }
        }
        double vips_seconds = -1;
        qint64 vips_bytes = 0;
        if (!vips.isEmpty()) {
            // %1 is the source extension, in the glob and in the part to strip, and %2 the target:
            // for heic>jpg, "a.heic" is written to "a.jpg". The shell's glob is case-sensitive, so
            // the extension has to be in exactly that form.
            vips_seconds = wall_seconds(
                u"bash"_s,
                {u"-c"_s, u"printf '%s\\0' *.%1 | xargs -0 -P2 -I{} sh -c 'vips copy \"$1\" \"${1%.%1}.%2\"' _ {}"_s.arg(
                              line.from, line.target)},
                vips_dir.path());
            vips_bytes = bytes_with_suffix(vips_dir.path(), line.target);
        }
        const auto seconds = [](double value) { return value < 0 ? u"-"_s : QString::number(value, 'f', 2); };
        // Ours over the other, so smaller is better: 12.5 s against 50 s prints "0.25x". A value
        // of zero or below, which includes the -1 of a tool that was not run or failed, prints "-"
        // and is never divided by.
        const auto ratio = [](double ours_value, double other) {
            return other <= 0 ? u"-"_s : QString::number(ours_value / other, 'f', 2) + u'x';
        };
        // Needs the extra flag because 0 bytes could also be the honest total of a run that wrote
        // nothing.
        const auto megabytes = [](qint64 bytes, bool known) { return known ? QString::number(double(bytes) / 1e6, 'f', 1) : u"-"_s; };
        std::printf("%-10s %5lld %8.2f %8s %8s %7s %7s %8.1f %8s %8s %7s %7s %8.0f %9s %9s\n", line.name,
                    qlonglong(line.files.size()), ours, qPrintable(seconds(reference_seconds)),
                    qPrintable(seconds(vips_seconds)), qPrintable(ratio(ours, reference_seconds)),
                    qPrintable(ratio(ours, vips_seconds)), double(ours_bytes) / 1e6,
                    qPrintable(megabytes(reference_bytes, reference_seconds >= 0)),
                    qPrintable(megabytes(vips_bytes, vips_seconds >= 0)),
                    qPrintable(ratio(double(ours_bytes), reference_seconds >= 0 ? double(reference_bytes) : -1)),
                    qPrintable(ratio(double(ours_bytes), double(source_bytes))), peak,
                    qPrintable(ssim_text(mean_ssim(sources, outputs))),
                    qPrintable(ssim_text(reference_outputs.isEmpty() ? -1 : mean_ssim(sources, reference_outputs))));
        std::fflush(stdout);
    }
    std::printf("\ngoals: heic>jpg at most 0.35x ImageMagick's time and no slower than vips; jpg>avif at most 0.5x "
                "ImageMagick's time at no more than its bytes; jpg>jxl at most 0.85x the JPEG bytes (vs src)\n");
    return 0;
}

} // namespace

// Picks the mode from the first argument and otherwise runs the per-file benchmark in the body
// below. The exit code is 2 for missing arguments, 1 for a missing tool, no images or no scratch
// folder, and 0 otherwise; a conversion that fails is printed but does not change it.
int main(int argc, char **argv)
{
    // Must exist before anything else here: the event loops that wait for ConvertJob need an
    // application object.
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // value(0) gives an empty string for an empty list, so these tests may come before the check
    // for missing arguments.
    if (arguments.value(0) == u"--cli" && arguments.size() >= 2)
        return command_lines(QDir(arguments.at(1)));
    if (arguments.value(0) == u"--resize" && arguments.size() >= 2)
        return smaller_copies(QDir(arguments.at(1)));
    if (arguments.value(0) == u"--run" && arguments.size() >= 2) {
        const QDir corpus(arguments.at(1));
        const QStringList sets = arguments.size() > 2 ? arguments.mid(2) : QStringList{u"jpeg"_s, u"png"_s};
        return whole_runs(corpus, sets);
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_convert CORPUS [SET...]\n");
        return 2;
    }
    const QDir corpus(arguments.takeFirst());
    const QStringList sets = arguments.isEmpty() ? QStringList{u"jpeg"_s, u"png"_s, u"misc"_s} : arguments;

    QList<Source> sources;
    for (const QString &set : sets) {
        const QFileInfoList files = QDir(corpus.filePath(set)).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            const QSize size = QImageReader(file.filePath()).size();
            sources.append({set, file.filePath(), double(size.width()) * size.height() / 1e6});
        }
    }
    if (sources.isEmpty()) {
        std::fprintf(stderr, "no images in %s\n", qPrintable(corpus.path()));
        return 1;
    }

    const QString reference = QStandardPaths::findExecutable(u"convert-im6.q16"_s);
    // Without ImageMagick this mode still works and times only our side, unlike the other modes,
    // which stop when their tools are missing.
    const double start_up = reference.isEmpty() ? 0 : reference_start_up(reference);
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }

    double all_megapixels = 0;
    for (const Source &source : sources)
        all_megapixels += source.megapixels;
    std::printf("corpus %s: %lld files, %.1f megapixels, sets %s\n", qPrintable(corpus.path()), qlonglong(sources.size()),
                all_megapixels, qPrintable(sets.join(u' ')));
    std::printf("this program: convert_image() on one thread, process CPU time (keep old files, on copies)\n");
    if (reference.isEmpty())
        std::printf("reference: convert-im6.q16 not found, only this program is timed\n");
    else
        std::printf("reference: %s, one process per file, MAGICK_THREAD_LIMIT=1, wall time less %.1f ms start-up\n",
                    qPrintable(reference), start_up * 1000);
    std::printf("ratio = reference time / our time (above 1: faster than the reference); slower = files on which we "
                "took longer; worst = our time / reference time on the worst file\n\n");
    if (reference.isEmpty())
        std::printf("%-5s %-6s %5s %7s %9s %10s %8s\n", "to", "set", "files", "MP", "ours s", "ours ms/MP", "ours MB");
    else
        std::printf("%-5s %-6s %5s %7s %9s %9s %10s %9s %9s %7s %8s %-28s %8s %8s\n", "to", "set", "files", "MP", "ours s",
                    "ref s", "ours ms/MP", "ref ms/MP", "ratio", "slower", "worst", "worst file", "ours MB", "ref MB");

    for (const QString &target : {u"png"_s, u"jpg"_s, u"webp"_s}) {
        const QDir ours_dir(scratch.filePath(u"ours-"_s + target));
        const QDir reference_dir(scratch.filePath(u"reference-"_s + target));
        QDir().mkpath(ours_dir.path());
        QDir().mkpath(reference_dir.path());
        Totals all;
        QString current_set;
        Totals set_totals;
        // Prints the set just completed and adds it to the total, then clears the sums. The check
        // for files makes the call before the very first image, when no set has begun, do nothing.
        const auto finish_set = [&]() {
            if (set_totals.files > 0) {
                print_row(target, current_set, set_totals, !reference.isEmpty());
                add(all, set_totals);
            }
            set_totals = Totals();
        };
        for (const Source &source : sources) {
            if (source.set != current_set) {
                finish_set();
                current_set = source.set;
            }
            // A copy under another extension, so that a PNG converts to PNG instead of being
            // recognised as already in the target format.
            const QString base = paths::base_name(source.path);
            // The sets share this folder, so files of equal base name from two sets map to the
            // same copy. That works because the copy and its result are removed before the next
            // file is taken.
            const QString copy = ours_dir.filePath(base + u".source"_s);
            QFile::copy(source.path, copy);
            // Read after copying and again directly after the conversion, so that neither the
            // copying nor the clean-up is charged to us.
            const double cpu_before = cpu_seconds();
            const ConversionResult result = convert_image(copy, target, true);
            const double ours = cpu_seconds() - cpu_before;
            QFile::remove(copy);
            ++set_totals.files;
            set_totals.megapixels += source.megapixels;
            set_totals.ours_seconds += ours;
            if (!result.error.isEmpty()) {
                ++set_totals.failures;
                std::printf("  ours failed on %s: %s\n", qPrintable(base), qPrintable(result.error));
            }
            // The result itself says where it was written; the size has to be read before the file
            // is removed on the next line.
            set_totals.ours_bytes += QFileInfo(result.written_path).size();
            QFile::remove(result.written_path);

            if (reference.isEmpty())
                continue;
            const QString output = reference_dir.filePath(base + u'.' + target);
            // [0]: the first image only, as this program does (the corpus icon lists its largest first).
            const double wall = run_reference(reference, {source.path + u"[0]"_s, output});
            if (wall < 0) {
                std::printf("  reference failed on %s\n", qPrintable(base));
                continue;
            }
            // Start-up varies by a few milliseconds, so small files keep at least that much.
            const double reference_time = qMax(MIN_REFERENCE_SECONDS, wall - start_up);
            set_totals.reference_seconds += reference_time;
            set_totals.reference_bytes += QFileInfo(output).size();
            QFile::remove(output);
            if (ours > reference_time)
                ++set_totals.slower_files;
            if (ours / reference_time > set_totals.worst_ratio) {
                set_totals.worst_ratio = ours / reference_time;
                set_totals.worst_file = base;
            }
            std::fflush(stdout);
        }
        // The loop closes a set only when the next one begins, so the last set has to be closed
        // here, before the total is printed.
        finish_set();
        print_row(target, u"all"_s, all, !reference.isEmpty());
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
