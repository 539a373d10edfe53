#include "cli/cli.h"

#include "common/paths.h"
#include "common/platform.h"
#include "common/run_outcome.h"
#include "common/time_left.h"
#include "converting/convert_job.h"
#include "converting/convert_plan.h"
#include "converting/formats.h"
#include "converting/image_decoding.h"
#include "converting/output_folder.h"
#include "file_list/file_list.h"
#include "file_list/folder_scan.h"
#include "renaming/photo_dates.h"
#include "renaming/rename_job.h"
#include "renaming/rename_journal.h"
#include "renaming/request_dates.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_preview.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// Plain atomics at namespace scope: a signal handler may touch nothing that needs a lock or a
// first-use guard.
std::atomic<bool> g_interrupt_requested{false};
std::atomic<int> g_first_signal{0};
std::atomic<int> g_signal_count{0};

} // namespace

std::atomic<bool> &interrupt_requested()
{
    return g_interrupt_requested;
}

void note_signal(int signal)
{
    int none = 0;
    g_first_signal.compare_exchange_strong(none, signal);
    g_signal_count.fetch_add(1);
    g_interrupt_requested.store(true);
}

Arguments arguments_from(const QByteArrayList &raw)
{
    Arguments arguments;
    for (qsizetype index = 0; index < raw.size(); ++index) {
        arguments.words.append(QFile::decodeName(raw.at(index)));
        if (!paths::holds_exactly(raw.at(index)))
            arguments.unheld.insert(index, paths::shown_name(raw.at(index)));
    }
    return arguments;
}

namespace {

const QString PROGRAM = u"ambrel-cli"_s;

// The exit status after a signal: 128 + the first signal's number, as shells give it.
int interrupted_status()
{
    const int signal = g_first_signal.load();
    return signal > 0 ? 128 + signal : INTERRUPTED;
}

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usage_error(const QString &message)
{
    write(stderr, u"%1: %2\nTry '%1 --help' for more information.\n"_s.arg(PROGRAM, message));
    return USAGE;
}

// The words of this run that the program's text cannot hold, by the markers that stand for them
// in the parsed arguments, with their names as the user is told of them.
QHash<QString, QString> &unheld_words()
{
    static QHash<QString, QString> words;
    return words;
}

// The name the user is told of for a word that stands for one the program cannot hold.
std::optional<QString> unheld_word(const QString &word)
{
    const auto found = unheld_words().constFind(word);
    if (found == unheld_words().constEnd())
        return std::nullopt;
    return *found;
}

// An option's value the program cannot hold, which would be taken for other text.
std::optional<QString> unheld_option_value(const QCommandLineParser &parser)
{
    for (const QString &name : parser.optionNames()) {
        for (const QString &value : parser.values(name)) {
            if (const std::optional<QString> shown = unheld_word(value)) {
                return u"the value of %1%2 is not in the system's encoding: %3"_s.arg(
                    name.size() == 1 ? u"-"_s : u"--"_s, name, *shown);
            }
        }
    }
    return std::nullopt;
}

const QString MAIN_HELP = uR"(Usage: ambrel-cli COMMAND [OPTION]... [FILE]...
Renames and converts files as the Ambrel window does, from a terminal or a script.

Commands:
  rename    rename files by one rule, in the order given
  convert   convert images to another format next to them
  undo      give the last rename run's names back

Options:
  -h, --help     show this help, or a command's with COMMAND --help
  -V, --version  show the version

Exit status: 0 when every file was done (or there was none), 1 when some failed
or a run stopped at an error, 2 for a usage error, 130 after Ctrl+C (SIGINT)
and 143 after SIGTERM, which stop a run between files; a second Ctrl+C gives up
the files a conversion has in hand.
)"_s;

// The options both runs share, at the end of their help.
const QString COMMON_HELP = uR"(  -0, --null             file lists from - and --files-from are NUL-separated
      --files-from FILE  read the files from FILE, one a line (- for input)
  -q, --quiet            print only errors
      --json             print one JSON object per file and one at the end
                         (see the manual page for its keys)
  -h, --help             show this help

A FILE of - reads the files from standard input.
)"_s;

const QString RENAME_HELP = uR"(Usage: ambrel-cli rename RULE [OPTION]... FILE...
Renames the files by one rule, in the order given; extensions stay, and a taken
name gets _1, _2, ... instead of replacing anything. The run stops at the first
file it cannot rename.

Rules (exactly one):
      --after-chars N    keep the first N characters of each name
      --before-chars N   drop the first N characters
      --after TEXT       keep what comes before TEXT (cut after it)
      --before TEXT      keep what comes after TEXT
      --remove TEXT      remove every TEXT
      --pattern PATTERN  numbered names: each run of @ becomes the number,
                         padded to its length (File-@@@@ gives File-0001);
                         {name}, {folder}, {taken} and {modified} become the
                         file's name, its folder's, the day the photo was
                         taken and the day it last changed ({taken:yyyyMMdd}
                         for another form); {{ and }} write a brace
      --start N          the first number of --pattern (default 1)
      --restart-numbers  with --pattern: the numbers count apart for each
                         name the pattern gives ({folder}-@@ numbers each
                         folder's files from --start)
      --replace TEXT     replace every TEXT by the text of --with (none
                         given: TEXT is removed)
      --with TEXT        what takes the place of --replace's TEXT; with
                         --regex, $1 to $99 are the groups, ${name} a named
                         group and $$ a dollar sign
      --regex            --replace's TEXT is a Perl-compatible regular
                         expression (\d and \w take any script's digits
                         and letters); an expression that takes too long
                         on a name stops the run there
      --ignore-case      --replace finds TEXT in any letter case
      --case CASE        change the letter case of the names: lower, upper,
                         title (each word starts with a capital) or
                         sentence (only the name's first letter is one)
      --extension-too    with --case: the extensions change too

Options:
  -n, --dry-run          print "old -> new" for each file, rename nothing
      --sort ORDER       take the files in this order instead of the one given:
                         name, natural (numbers in names by value), modified
                         or taken (the date taken, else the modification date)
)"_s + COMMON_HELP + uR"(
Examples:
  ambrel-cli rename --replace '(\d+)-(\d+)' --with '$2-$1' --regex *.jpg
  ambrel-cli rename --case lower --extension-too IMG_1234.JPG
  ambrel-cli rename --pattern '{taken:yyyy-MM-dd}_@@@' --restart-numbers */*.jpg
)"_s;

const QString CONVERT_HELP = uR"(Usage: ambrel-cli convert --to FORMAT [OPTION]... FILE|FOLDER...
Converts images into FORMAT (png, jpg, jpeg, webp, bmp, ico, tiff, avif, jxl)
next to them and moves the originals to the trash, unless --keep. Nothing is
ever overwritten: a taken name gets _1, _2, ...

Options:
  -t, --to FORMAT        the format to convert to
  -k, --keep             keep the original files
  -j, --jobs N           convert N files at a time (default: one per core)
  -d, --depth DEPTH      what a FOLDER gives: folder (its own files, the
                         default), children (also its subfolders' files),
                         all (every file below it)
  -n, --dry-run          print "old -> new" for each file, write nothing; with
                         --resize also the new image's size
  -r, --resize SIZE      make the new images smaller, never larger: N (the
                         longest side in pixels), P% (a percentage) or WxH
                         (to fit within W by H pixels)
      --quality Q        the quality of jpg, webp, avif and jxl images, 1 to 100
                         (jxl: mapped to a distance); refused for the others
      --max-size SIZE    keep each new jpg, webp, avif or jxl image within
                         SIZE: bytes, or kilobytes or megabytes of 1024 bytes
                         with K or M (150K, 1.5M); the quality is lowered as
                         far as needed, from --quality or the usual one
      --strip-location   leave the location (GPS) out of the new images
  -y, --yes              let the originals go to the trash although only
                         smaller copies stay (--resize, --quality or
                         --max-size without --keep)
  -o, --output DIR       put the new images into DIR, made if missing, instead
                         of next to the originals; a FOLDER's tree is rebuilt
                         below DIR, and files already in FORMAT are copied
)"_s + COMMON_HELP + uR"(
Examples:
  ambrel-cli convert --to webp -r 2048 --keep -d all -o ~/Small ~/Photos
  ambrel-cli convert --to jpg --output out --dry-run *.png
)"_s;

const QString UNDO_HELP = uR"(Usage: ambrel-cli undo [OPTION]...
Gives the files of the newest rename run that has something left to give back
their old names, where each is still the file the run renamed and its old name
is free; run it again to take back the run before, as an editor's undo goes
back step by step. The runs are the journals in $XDG_STATE_HOME/ambrel
(~/.local/state/ambrel), made by this program or the window, also by a run
that a crash cut short. What an Undo cannot give back (an old name taken since)
stays for a later one. A run still going on elsewhere is passed over.

Options:
  -n, --dry-run          print "new -> old" for each file, rename nothing
  -l, --list             list the runs that can be taken back, newest first
  -q, --quiet            print only errors
      --json             print one JSON object per file and one at the end
  -h, --help             show this help
)"_s;

// The options both runs share.
struct Common
{
    QCommandLineOption dry_run{{u"n"_s, u"dry-run"_s}};
    QCommandLineOption null{{u"0"_s, u"null"_s}};
    QCommandLineOption files_from{u"files-from"_s, QString(), u"FILE"_s};
    QCommandLineOption quiet{{u"q"_s, u"quiet"_s}};
    QCommandLineOption json{u"json"_s};
    QCommandLineOption help{{u"h"_s, u"help"_s}};

    void add_to(QCommandLineParser &parser) const
    {
        parser.addOptions({dry_run, null, files_from, quiet, json, help});
    }
};

// What became of a file, in the same words for every command (the manual page's JSON part):
//   done       renamed, converted, given its old name back; "new" is where it is now
//   planned    a dry run's: would be done so; "new" is the name it would get
//   unchanged  nothing to do: the rule gives its own name, it already is in the format
//   failed     tried, and the system or the file said no
//   refused    not tried: a name the program cannot hold, no such file, a name it may not give
//   skipped    not reached: the run stopped before it, or gave it up half done
enum class FileStatus { Done, Planned, Unchanged, Failed, Refused, Skipped };
constexpr int FILE_STATUS_COUNT = 6;

QString status_name(FileStatus status)
{
    switch (status) {
    case FileStatus::Done:
        return u"done"_s;
    case FileStatus::Planned:
        return u"planned"_s;
    case FileStatus::Unchanged:
        return u"unchanged"_s;
    case FileStatus::Failed:
        return u"failed"_s;
    case FileStatus::Refused:
        return u"refused"_s;
    case FileStatus::Skipped:
        break;
    }
    return u"skipped"_s;
}

// One file's report; every object of --json has these five keys.
struct FileReport
{
    QString file;      // the file as given, or as the run found it
    QString new_path;  // where it is now (done, unchanged) or would be (planned); empty for none
    FileStatus status = FileStatus::Skipped;
    QString reason;     // why it failed, was refused or skipped; beside done, what went wrong after
    QStringList notes;  // what else is worth knowing: a date that fell back, metadata not kept
};

QJsonValue path_or_null(const QString &path)
{
    return path.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QDir::toNativeSeparators(path));
}

QJsonObject file_object(const FileReport &report)
{
    return {{u"file"_s, QDir::toNativeSeparators(report.file)},
            {u"new"_s, path_or_null(report.new_path)},
            {u"status"_s, status_name(report.status)},
            {u"reason"_s, report.reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(report.reason)},
            {u"notes"_s, QJsonArray::fromStringList(report.notes)}};
}

// Columns of the terminal on standard error, for a progress line that must not wrap.
int terminal_columns()
{
#ifdef Q_OS_UNIX
    winsize size = {};
    if (::ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

// Where the lines go, and the count of each file status for the closing object.
class Printer
{
public:
    Printer(bool quiet, bool json)
        : m_quiet(quiet)
        , m_json(json)
        // A terminal that cannot move back to the start of a line gets no progress line.
        , m_progress(!quiet && isatty(fileno(stderr)) && qgetenv("TERM") != "dumb")
    {
    }

    bool json() const { return m_json; }

    // A line about one file that went as asked.
    void done_line(const QString &line)
    {
        if (!m_quiet && !m_json)
            out(line);
    }
    // A line about one file that did not.
    void failure_line(const QString &line)
    {
        if (!m_json)
            out(line);
    }
    void object(const QJsonObject &object)
    {
        if (m_json)
            out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    // Whether a file of this status gets a line: a run of many files builds none it would not
    // print.
    bool prints_line(FileStatus status) const
    {
        return !m_json && (!m_quiet || status == FileStatus::Failed || status == FileStatus::Refused);
    }
    // One file: its line (none when empty), its object, and its count.
    void report(const FileReport &report, const QString &line = QString())
    {
        ++m_counts[int(report.status)];
        if (!line.isEmpty()) {
            if (report.status == FileStatus::Failed || report.status == FileStatus::Refused)
                failure_line(line);
            else
                done_line(line);
        }
        if (m_json)
            object(file_object(report));
    }
    qint64 count(FileStatus status) const { return m_counts[int(status)]; }
    qint64 reported() const
    {
        qint64 all = 0;
        for (const qint64 count : m_counts)
            all += count;
        return all;
    }
    // The closing sentence of the run.
    void closing(const QString &message, bool failed)
    {
        clear_progress();
        if (!m_quiet || failed)
            write(stderr, message + u'\n');
    }
    void error(const QString &message)
    {
        clear_progress();
        write(stderr, u"%1: %2\n"_s.arg(PROGRAM, message));
    }

    void progress(int number, int total, const QString &name, const QString &left)
    {
        if (!m_progress)
            return;
        constexpr int BAR = 24;
        const int filled = total > 0 ? BAR * (number - 1) / total : 0;
        QString text = u"%1/%2 %3"_s.arg(number).arg(total).arg(name.left(40));
        if (!left.isEmpty())
            text += u"  "_s + left;
        // A column short of the width: a line that fills it wraps on some terminals, and "\r"
        // then goes back to its second half only. The width is asked each time, as a window
        // may be made narrower meanwhile. The bar goes first where there is no room for all.
        const int width = std::max(1, terminal_columns() - 1);
        const QString bar = u"[%1%2] "_s.arg(QString(filled, u'#'), QString(BAR - filled, u' '));
        if (bar.size() + text.size() <= width)
            text.prepend(bar);
        text.truncate(width);
        // Pads over what a longer line before left behind.
        write(stderr, u'\r' + text.leftJustified(std::min(m_drawn, width), u' '));
        m_drawn = int(text.size());
    }

private:
    void out(const QString &line)
    {
        clear_progress();
        write(stdout, line + u'\n');
    }
    void clear_progress()
    {
        if (m_drawn == 0)
            return;
        write(stderr, u'\r' + QString(m_drawn, u' ') + u'\r');
        m_drawn = 0;
    }

    bool m_quiet;
    bool m_json;
    bool m_progress;
    int m_drawn = 0;
    qint64 m_counts[FILE_STATUS_COUNT] = {};
};

// The end of a run: the closing JSON object, the closing sentence, and the exit status. The
// object holds summary's keys, the count of every file status (those summary does not set),
// "files" (all reported), "interrupted", "exit_status" and "message".
int finish(Printer &printer, QJsonObject summary, const QString &message, bool failed, bool interrupted)
{
    const int status = interrupted ? interrupted_status() : failed ? SOME_FAILED : ALL_DONE;
    summary.insert(u"summary"_s, true);
    for (int index = 0; index < FILE_STATUS_COUNT; ++index) {
        const QString key = status_name(FileStatus(index));
        if (!summary.contains(key))
            summary.insert(key, printer.count(FileStatus(index)));
    }
    summary.insert(u"files"_s, printer.reported());
    summary.insert(u"interrupted"_s, interrupted);
    summary.insert(u"exit_status"_s, status);
    summary.insert(u"message"_s, message);
    printer.object(summary);
    printer.closing(message, failed || interrupted);
    return status;
}

// The files named on the command line, from standard input and from --files-from, in order.
struct FileArguments
{
    QStringList paths;
    QStringList unheld;      // names the program cannot hold, as the user is told of them
    bool from_list = false;  // a list was read: it may hold no names, which is no mistake
    bool interrupted = false;
};

// A name as the system spells it becomes a path only when it comes back to the same bytes:
// otherwise the path would name another file or none.
void add_name(const QByteArray &bytes, FileArguments &files)
{
    if (bytes.isEmpty())
        return;
    if (paths::holds_exactly(bytes))
        files.paths.append(QFile::decodeName(bytes));
    else
        files.unheld.append(paths::shown_name(bytes));
}

// All of file, or false with the reason in error. A signal ends the reading too (the caller
// looks at the flag): a list from a pipe or a terminal is waited for a moment at a time.
bool read_all(QFile &file, QByteArray &all, QString &error)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    char buffer[65536];
    for (;;) {
        if (interrupt_requested().load())
            return true;
        pollfd wanted = {fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, 200);
        if (ready < 0 && errno != EINTR) {
            error = qt_error_string(errno);
            return false;
        }
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = qt_error_string(errno);
            return false;
        }
        if (got == 0)
            return true;
        all.append(buffer, got);
    }
#else
    all = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
#endif
}

bool read_list(const QString &source, bool null_separated, FileArguments &files, QString &error)
{
    QFile file;
    if (source == u"-") {
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            error = file.errorString();
            return false;
        }
    } else {
        file.setFileName(source);
        if (!file.open(QIODevice::ReadOnly)) {
            error = u"%1: %2"_s.arg(source, file.errorString());
            return false;
        }
    }
    files.from_list = true;
    QByteArray all;
    if (!read_all(file, all, error)) {
        error = u"%1: %2"_s.arg(source == u"-" ? u"standard input"_s : source, error);
        return false;
    }
    if (interrupt_requested().load()) {
        files.interrupted = true;
        return true;
    }
    const char separator = null_separated ? '\0' : '\n';
    for (QByteArray name : all.split(separator)) {
        if (!null_separated && name.endsWith('\r'))
            name.chop(1);
        add_name(name, files);
    }
    return true;
}

std::optional<FileArguments> file_arguments(const QCommandLineParser &parser, const Common &common, QString &error)
{
    FileArguments files;
    const bool null_separated = parser.isSet(common.null);
    bool stdin_used = false;
    const auto read = [&](const QString &source) {
        if (source == u"-") {
            if (stdin_used)
                return true;  // standard input holds one list
            stdin_used = true;
        }
        return read_list(source, null_separated, files, error);
    };
    if (parser.isSet(common.files_from) && !read(parser.value(common.files_from)))
        return std::nullopt;
    for (const QString &argument : parser.positionalArguments()) {
        if (files.interrupted)
            break;
        if (argument == u"-") {
            if (!read(argument))
                return std::nullopt;
        } else if (const std::optional<QString> shown = unheld_word(argument)) {
            files.unheld.append(*shown);
        } else {
            files.paths.append(argument);
        }
    }
    return files;
}

// Runs job in the event loop until it finishes. tick runs every 50 ms while it works; the first
// signal asks the job to stop as the Stop button does, a second one calls on_second (once).
RunOutcome run_batch(BatchJob &job, Printer &printer, bool &interrupted, const std::function<void()> &tick = {},
                     const std::function<void()> &on_second = {})
{
    RunOutcome outcome;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    QObject::connect(&job, &BatchJob::finished, &loop, [&](const RunOutcome &result) {
        outcome = result;
        loop.quit();
    });
    QObject::connect(&job, &BatchJob::file_done, &loop, [&](int count, int) { done = count; });
    QObject::connect(&job, &BatchJob::file_started, &loop, [&](int number, int total, const QString &name) {
        printer.progress(number, total, name, time_left_text(clock.elapsed(), done, total));
    });
    QTimer watch;
    bool second_heard = false;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (tick)
            tick();
        if (interrupt_requested().load() && !interrupted) {
            interrupted = true;
            job.stop();
        }
        if (interrupted && !second_heard && on_second && g_signal_count.load() > 1) {
            second_heard = true;
            on_second();
        }
    });
    watch.start(50);
    job.start();
    loop.exec();
    return outcome;
}

// The files a run takes: from the names given as the window's list takes them (each file once,
// folders expanded with their files' names in order) and leaving out, with a word and a refused
// report, every name it cannot take. interrupted tells that a signal ended the listing. bases,
// when given, gets the folder argument each file was found in, as the files' list has them.
QStringList listed_files(const FileArguments &named, const QStringList &extensions, FolderDropMode depth, Printer &printer,
                         bool &interrupted, QStringList *bases = nullptr)
{
    FileList list(extensions);
    const auto refuse = [&printer](const QString &path, const QString &reason, const QString &said) {
        printer.error(u"%1: %2"_s.arg(path, said));
        printer.report({path, {}, FileStatus::Refused, reason, {}});
    };
    const auto refuse_unheld = [&](const QString &shown) {
        refuse(shown, paths::unheld_name_reason(), paths::unheld_name_reason());
    };
    for (const QString &shown : named.unheld)
        refuse_unheld(shown);
    interrupted = named.interrupted;
    platform::PathKinds kinds(named.paths);
    for (qsizetype index = 0; index < named.paths.size(); ++index) {
        if (interrupted || (interrupted = interrupt_requested().load()))
            break;
        const QString &path = named.paths.at(index);
        const platform::PathKind kind = kinds.of(index);
        if (kind == platform::PathKind::Folder) {
            folder_scan::FolderFiles folder(path, depth);
            while (const std::optional<QString> file = folder.next()) {
                if ((interrupted = interrupt_requested().load()))
                    break;
                list.add(*file, [] {}, path);
            }
            for (const folder_scan::RefusedName &name : folder.take_refused_names()) {
                if (name.folder || list.takes_name(name.path))
                    refuse_unheld(name.path);
            }
            continue;
        }
        // What the look above (or the folder's listing) told says a regular file too.
        const bool added = kind == platform::PathKind::RegularFile && list.add_seen_file(path);
        if (!added && !list.contains(path)) {
            if (kind != platform::PathKind::Missing)
                refuse(path, u"not a file this run takes"_s, u"not a file this run takes, skipped"_s);
            else
                refuse(path, u"no such file"_s, u"no such file"_s);
        }
    }
    if (bases)
        *bases = list.bases();
    return list.paths();
}

// Reports every listed file from index on as not reached.
void report_skipped(Printer &printer, const QStringList &files, qsizetype index, const QString &reason)
{
    for (; index < files.size(); ++index)
        printer.report({files.at(index), {}, FileStatus::Skipped, reason, {}});
}

// What the notes of a file say in its line: " (note; note)", or nothing.
QString notes_text(const QStringList &notes)
{
    return notes.isEmpty() ? QString() : u" ("_s + notes.join(u"; "_s) + u')';
}

const QString NO_DATE_TAKEN = u"no date taken: modification date used"_s;
const QString STOPPED_BY_SIGNAL = u"not reached: the run was stopped"_s;

// The end of a run whose listing a signal ended: no file was touched.
int stopped_while_listing(Printer &printer, const QJsonObject &summary, const QStringList &files, const QString &action)
{
    report_skipped(printer, files, 0, STOPPED_BY_SIGNAL);
    return finish(printer, summary, u"Stopped before the first file: nothing was %1."_s.arg(action), true, true);
}

// Why the rule cannot be read, in the command line's words: by its option.
QString rule_problem_text(RuleProblem problem, const QString &option, const RenameRequest &request)
{
    switch (problem) {
    case RuleProblem::NoValue:
        return u"%1 takes a value that is not empty"_s.arg(option);
    case RuleProblem::XNotInteger:
        return u"%1 takes an integer, not '%2'"_s.arg(option, request.value);
    case RuleProblem::StartNotInteger:
        return u"--start takes an integer, not '%1'"_s.arg(request.start_text);
    case RuleProblem::StartOutOfRange:
        return u"--start takes an integer from %1 to %2"_s.arg(std::numeric_limits<qint64>::min())
            .arg(std::numeric_limits<qint64>::max());
    case RuleProblem::InvalidExpression:
        return u"%1 takes a valid regular expression: %2"_s.arg(
            option, rename_rules::expression_error(rename_rules::compile_expression(request.value, request.match_case)));
    case RuleProblem::UnknownLetterCase:
        return u"--case takes lower, upper, title or sentence"_s;
    case RuleProblem::UnknownMode:
    case RuleProblem::None:
        break;
    }
    return u"%1 cannot be read"_s.arg(option);
}

// The window's words in a run's message, where the command line has its own.
QString in_own_words(QString message)
{
    return message.replace(u"Undo Rename"_s, u"ambrel-cli undo"_s);
}

// The orders of --sort, as the window's list sorts.
const QStringList SORT_ORDERS{u"name"_s, u"natural"_s, u"modified"_s, u"taken"_s};

// files in the order of --sort; a signal ends the reading of dates early.
QStringList sorted_files(const QStringList &files, const QString &order)
{
    std::vector<int> indexes;
    if (order == u"name"_s)
        indexes = list_order::by_name(files);
    else if (order == u"natural"_s)
        indexes = list_order::naturally(files);
    else if (order == u"modified"_s)
        indexes = list_order::by_date(files);
    else
        indexes = list_order::by_keys(photo_dates::taken_keys(files, &interrupt_requested()));
    return list_order::reordered(files, indexes);
}

int rename_command(const QStringList &arguments)
{
    QCommandLineParser parser;
    Common common;
    common.add_to(parser);
    const QCommandLineOption after_chars{u"after-chars"_s, QString(), u"N"_s};
    const QCommandLineOption before_chars{u"before-chars"_s, QString(), u"N"_s};
    const QCommandLineOption after{u"after"_s, QString(), u"TEXT"_s};
    const QCommandLineOption before{u"before"_s, QString(), u"TEXT"_s};
    const QCommandLineOption remove{u"remove"_s, QString(), u"TEXT"_s};
    const QCommandLineOption pattern{u"pattern"_s, QString(), u"PATTERN"_s};
    const QCommandLineOption start{u"start"_s, QString(), u"N"_s};
    const QCommandLineOption replace{u"replace"_s, QString(), u"TEXT"_s};
    const QCommandLineOption with{u"with"_s, QString(), u"TEXT"_s};
    const QCommandLineOption regex{u"regex"_s};
    const QCommandLineOption ignore_case{u"ignore-case"_s};
    const QCommandLineOption letter_case{u"case"_s, QString(), u"CASE"_s};
    const QCommandLineOption extension_too{u"extension-too"_s};
    const QCommandLineOption restart_numbers{u"restart-numbers"_s};
    parser.addOptions({after_chars, before_chars, after, before, remove, pattern, start});
    const QCommandLineOption sort{u"sort"_s, QString(), u"ORDER"_s};
    parser.addOption(sort);
    parser.addOptions({replace, with, regex, ignore_case, letter_case, extension_too, restart_numbers});
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (parser.isSet(common.help)) {
        write(stdout, RENAME_HELP);
        return ALL_DONE;
    }
    if (const std::optional<QString> unheld = unheld_option_value(parser))
        return usage_error(*unheld);

    const QList<std::pair<const QCommandLineOption *, QString>> rules{
        {&after_chars, rename_mode::AFTER_X_CHARACTERS}, {&before_chars, rename_mode::BEFORE_X_CHARACTERS},
        {&after, rename_mode::AFTER_EXPRESSION},         {&before, rename_mode::BEFORE_EXPRESSION},
        {&remove, rename_mode::REMOVE_EXPRESSION},       {&pattern, rename_mode::ORDERED_RENAMING},
        {&replace, rename_mode::REPLACE},                {&letter_case, rename_mode::CHANGE_CASE},
    };
    RenameRequest request;
    QString rule_option;
    int rule_count = 0;
    for (const auto &[option, mode] : rules) {
        if (parser.isSet(*option)) {
            ++rule_count;
            request.mode = mode;
            request.value = parser.value(*option);
            rule_option = u"--"_s + option->names().constLast();
        }
    }
    if (rule_count != 1)
        return usage_error(rule_count == 0 ? u"no rule given"_s : u"give one rule only"_s);
    if (parser.isSet(start) && request.mode != rename_mode::ORDERED_RENAMING)
        return usage_error(u"--start goes with --pattern"_s);
    // An option of one rule means nothing beside another: refused, as --start is.
    const QList<std::pair<const QCommandLineOption *, const QCommandLineOption *>> shaping{
        {&restart_numbers, &pattern}, {&with, &replace},          {&regex, &replace},
        {&ignore_case, &replace},     {&extension_too, &letter_case},
    };
    for (const auto &[option, rule] : shaping) {
        if (parser.isSet(*option) && !parser.isSet(*rule))
            return usage_error(u"--%1 goes with --%2"_s.arg(option->names().constLast(), rule->names().constLast()));
    }
    request.count_each_name_apart = parser.isSet(restart_numbers);
    request.replace_with = parser.value(with);
    request.regular_expression = parser.isSet(regex);
    request.match_case = !parser.isSet(ignore_case);
    request.extension_too = parser.isSet(extension_too);
    if (request.mode == rename_mode::CHANGE_CASE && !request.value.isEmpty()) {
        // The letter cases by their first words, in menu order.
        const QStringList words{u"lower"_s, u"upper"_s, u"title"_s, u"sentence"_s};
        const qsizetype chosen = words.indexOf(request.value);
        if (chosen < 0)
            return usage_error(rule_problem_text(RuleProblem::UnknownLetterCase, rule_option, request));
        request.value = rename_mode::letter_cases().at(chosen);
    }
    request.start_text = parser.isSet(start) ? parser.value(start) : u"1"_s;
    if (request.start_text.isEmpty())
        return usage_error(rule_problem_text(RuleProblem::StartNotInteger, rule_option, request));
    if (const RuleProblem problem = rule_problem(request); problem != RuleProblem::None)
        return usage_error(rule_problem_text(problem, rule_option, request));
    if (parser.isSet(sort) && !SORT_ORDERS.contains(parser.value(sort)))
        return usage_error(u"unknown order '%1' (name, natural, modified or taken)"_s.arg(parser.value(sort)));
    if (parser.positionalArguments().isEmpty() && !parser.isSet(common.files_from))
        return usage_error(u"no files given"_s);

    Printer printer(parser.isSet(common.quiet), parser.isSet(common.json));
    QString error;
    const std::optional<FileArguments> named = file_arguments(parser, common, error);
    if (!named)
        return usage_error(error);
    const bool dry = parser.isSet(common.dry_run);
    const QJsonObject summary{{u"command"_s, u"rename"_s}, {u"dry_run"_s, dry}};
    bool interrupted = false;
    request.files = listed_files(*named, {}, FolderDropMode::FolderOnly, printer, interrupted);
    if (parser.isSet(sort) && !interrupted) {
        request.files = sorted_files(request.files, parser.value(sort));
        interrupted = interrupt_requested().load();
    }
    if (interrupted)
        return stopped_while_listing(printer, summary, request.files, u"renamed"_s);
    const bool refused_some = printer.count(FileStatus::Refused) > 0;
    if (request.files.isEmpty())
        return finish(printer, summary, refused_some ? u"No files to rename."_s : u"No files."_s, refused_some, false);

    if (dry) {
        // The dates first, then the walk; a signal ends either before its next file.
        request.stop = &interrupt_requested();
        request_dates::read_ahead(request, &interrupt_requested());
        RenamePreview preview;
        if (!interrupt_requested().load())
            preview = preview_renames(request, *FolderListing::read(request.files));
        QString stop_reason;
        qsizetype index = 0;
        for (; index < preview.rows.size() && stop_reason.isEmpty() && !interrupt_requested().load(); ++index) {
            const PreviewRow &row = preview.rows.at(index);
            const QString &path = request.files.at(index);
            FileReport report;
            report.file = path;
            if (row.taken_missing)
                report.notes.append(NO_DATE_TAKEN);
            if (row.state == PreviewRow::State::Refused) {
                stop_reason = row.reason;
                report.status = FileStatus::Refused;
                report.reason = row.reason;
                printer.report(report, u"%1: %2"_s.arg(path, row.reason));
            } else if (row.state == PreviewRow::State::Renamed) {
                report.status = FileStatus::Planned;
                report.new_path = paths::join(paths::directory_part(path), row.new_name);
                printer.report(report, printer.prints_line(report.status)
                                           ? u"%1 -> %2"_s.arg(path, report.new_path) + notes_text(report.notes)
                                           : QString());
            } else {
                report.status = FileStatus::Unchanged;
                report.new_path = path;
                printer.report(report, printer.prints_line(report.status)
                                           ? u"%1 (unchanged)"_s.arg(path) + notes_text(report.notes)
                                           : QString());
            }
        }
        interrupted = interrupt_requested().load() && index < request.files.size();
        report_skipped(printer, request.files, index,
                       interrupted ? STOPPED_BY_SIGNAL : u"not reached: the run would stop at an earlier file"_s);
        const qint64 planned = printer.count(FileStatus::Planned);
        QString message = counted_text(planned, u"Would rename 1 file."_s, u"Would rename %1 files."_s);
        if (interrupted) {
            message = u"Stopped after %1 of %2 files."_s.arg(index).arg(request.files.size());
        } else if (!stop_reason.isEmpty()) {
            message = u"The run would stop at an error: "_s + stop_reason;
            if (planned > 0)
                message += u'\n' + counted_text(planned, u"1 file would be renamed before it."_s,
                                          u"%1 files would be renamed before it."_s);
        }
        return finish(printer, summary, message, !stop_reason.isEmpty() || refused_some, interrupted);
    }

    // Each file's result as the run comes to it; printed here, in the run's order, while it goes on.
    struct Results
    {
        QMutex mutex;
        QList<std::pair<int, FileRename>> waiting;
    };
    const auto results = std::make_shared<Results>();
    request.on_file = [results](int index, const FileRename &result) {
        const QMutexLocker lock(&results->mutex);
        results->waiting.append({index, result});
    };
    qsizetype reached = 0;
    qint64 renamed = 0;
    QString stop_reason;
    const auto print_results = [&] {
        QList<std::pair<int, FileRename>> taken;
        {
            const QMutexLocker lock(&results->mutex);
            taken.swap(results->waiting);
        }
        for (const auto &[index, result] : std::as_const(taken)) {
            const QString &path = request.files.at(index);
            FileReport report;
            report.file = path;
            if (result.taken_missing)
                report.notes.append(NO_DATE_TAKEN);
            switch (result.kind) {
            case FileRename::Kind::Renamed:
                ++renamed;
                report.status = FileStatus::Done;
                report.new_path = result.new_path;
                printer.report(report, printer.prints_line(report.status)
                                           ? u"%1 -> %2"_s.arg(path, result.new_path) + notes_text(report.notes)
                                           : QString());
                break;
            case FileRename::Kind::Unchanged:
                report.status = FileStatus::Unchanged;
                report.new_path = path;
                printer.report(report, printer.prints_line(report.status)
                                           ? u"%1 (unchanged)"_s.arg(path) + notes_text(report.notes)
                                           : QString());
                break;
            case FileRename::Kind::Refused:
            case FileRename::Kind::Failed:
                stop_reason = result.error;
                report.status = result.kind == FileRename::Kind::Refused ? FileStatus::Refused : FileStatus::Failed;
                report.reason = result.error;
                printer.report(report, u"%1: %2"_s.arg(path, result.error));
                break;
            }
            reached = index + 1;
        }
    };
    RenameJob job(request);
    const RunOutcome outcome = run_batch(job, printer, interrupted, print_results);
    print_results();
    const qsizetype left = request.files.size() - reached;
    const bool ended_early = stop_reason.isEmpty() && !interrupted && outcome.kind != RunOutcome::Kind::Information;
    report_skipped(printer, request.files, reached,
                   !stop_reason.isEmpty() ? u"not reached: the run stopped at an earlier file"_s
                   : ended_early          ? u"not renamed: "_s + in_own_words(outcome.message)
                                          : STOPPED_BY_SIGNAL);
    QString message = counted_text(renamed, u"Renamed 1 file."_s, u"Renamed %1 files."_s);
    if (!stop_reason.isEmpty()) {
        message = u"An error occurred: "_s + stop_reason;
        if (renamed > 0)
            message += u'\n' + renamed_before_text(renamed, PROGRAM + u" undo"_s);
    } else if (ended_early) {
        message = in_own_words(outcome.message);
    } else if (left > 0) {
        message += u" Stopped: %1 not renamed."_s.arg(left);
    }
    return finish(printer, summary, message, !stop_reason.isEmpty() || ended_early || refused_some, interrupted);
}

// The closing sentence of a conversion, from its files' counts, with the same facts as the
// window's box.
struct ConvertCounts
{
    qint64 converted = 0;
    qint64 not_converted = 0;
    qint64 not_started = 0;
    qint64 sources_left = 0;
    qint64 already_in_format = 0;
    qint64 trashed = 0;
    qint64 deleted = 0;
};

QString convert_message(const ConvertCounts &counts, const QString &target)
{
    QString first = counted_text(counts.converted, u"Converted 1 image."_s, u"Converted %1 images."_s);
    if (counts.not_started > 0)
        first += u" Stopped: %1 not converted."_s.arg(counts.not_started);
    QStringList lines{first};
    if (counts.deleted > 0) {
        lines.append(counted_text(counts.deleted, u"1 original was deleted: the trash could not take it."_s,
                             u"%1 originals were deleted: the trash could not take them."_s));
    } else if (counts.trashed > 0) {
        lines.append(counts.trashed == 1 ? u"The original was moved to the trash."_s
                                         : u"The originals were moved to the trash."_s);
    }
    const QString format = formats::target_name(target);
    if (counts.already_in_format > 0) {
        lines.append(counts.already_in_format == 1
                         ? u"1 file already is %1 and was left as it is."_s.arg(format)
                         : u"%1 files already are %2 and were left as they are."_s.arg(counts.already_in_format).arg(format));
    }
    if (counts.not_converted > 0)
        lines.append(counted_text(counts.not_converted, u"1 file could not be converted."_s, u"%1 files could not be converted."_s));
    if (counts.sources_left > 0)
        lines.append(counted_text(counts.sources_left, u"1 source could not be deleted."_s, u"%1 sources could not be deleted."_s));
    return lines.join(u'\n');
}

// Takes away the new images this program was writing for the files it gave up: the temporary
// files (".converting-*.part", see output_file::write_new) in the folders of the new files that
// it holds open. Those of another program, or of another run, are not open here and stay.
void remove_partial_files(const QStringList &new_folders)
{
    const std::set<std::pair<quint64, quint64>> open_files = platform::files_open_here();
    if (open_files.empty())
        return;
    QSet<QString> folders;
    for (const QString &folder : new_folders)
        folders.insert(QDir(folder).absolutePath());  // an empty folder is the working one
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({u".converting-*.part"_s}, QDir::Files | QDir::Hidden)) {
            const QString path = dir.filePath(name);
            const std::optional<platform::EntryStatus> status = platform::entry_status(path);
            if (status && open_files.count({status->volume, status->file}) > 0)
                QFile::remove(path);
        }
    }
}

// The value of --resize: "2048" (the longest side), "50%" or "1920x1080" (to fit within, also
// with a multiplication sign as the dry run writes it); nothing for a value that is none of
// these, asks for no pixels or for more than the whole picture.
std::optional<ResizeSpec> resize_value(const QString &value)
{
    ResizeSpec resize;
    bool ok = false;
    if (value.endsWith(u'%')) {
        resize.mode = ResizeSpec::Mode::Percentage;
        resize.percentage = value.chopped(1).toDouble(&ok);
        ok = ok && resize.percentage > 0 && resize.percentage <= 100;
    } else if (const qsizetype by = std::max(value.indexOf(u'x', 0, Qt::CaseInsensitive), value.indexOf(QChar(0x00D7)));
               by >= 0) {
        bool height_ok = false;
        resize.mode = ResizeSpec::Mode::FitWithin;
        resize.box = QSize(value.left(by).toInt(&ok), value.mid(by + 1).toInt(&height_ok));
        ok = ok && height_ok && resize.box.width() > 0 && resize.box.height() > 0;
    } else {
        resize.mode = ResizeSpec::Mode::LongestSide;
        resize.longest_side = value.toInt(&ok);
        ok = ok && resize.longest_side > 0;
    }
    return ok ? std::optional(resize) : std::nullopt;
}

// The value of --max-size in bytes: plain bytes ("153600"), or kilobytes or megabytes of 1024
// bytes with K or M, also KB or MB, in either case ("150K", "1.5M"); nothing for a value that is
// none of these or under one byte.
std::optional<qint64> max_size_value(const QString &value)
{
    static const QRegularExpression form(u"^([0-9]+(?:\\.[0-9]+)?)(?:([KkMm])[Bb]?)?$"_s);
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toUpper();
    if (unit.isEmpty() && match.captured(1).contains(u'.'))
        return std::nullopt;  // no fractions of a byte
    constexpr double KILOBYTE = 1024;
    const double bytes = match.captured(1).toDouble() * (unit == u"K" ? KILOBYTE : unit == u"M" ? KILOBYTE * KILOBYTE : 1);
    constexpr double MOST = double(std::numeric_limits<qint32>::max()) * KILOBYTE;  // far beyond any image
    if (!(bytes >= 1 && bytes <= MOST))
        return std::nullopt;
    return qint64(bytes);
}

// The targets a quality and a size limit are for, as --to takes them.
QStringList lossy_targets()
{
    QStringList lossy;
    for (const formats::Traits &row : formats::all()) {
        if (row.lossy && row.encoder != formats::Encoder::None)
            lossy += row.target_extensions;
    }
    return lossy;
}

// " (2048×1365)": the size a dry run plans for the new image of a source, or nothing when its
// header tells none.
QString planned_size_text(const QString &path, const ResizeSpec &resize)
{
    QFile file(path);
    const QSize size = file.open(QIODevice::ReadOnly) ? image_decoding::shown_size(file) : QSize();
    if (!size.isValid() || size.isEmpty())
        return QString();
    const QSize planned = resize.applied_to(size);
    return u" (%1\u00D7%2)"_s.arg(planned.width()).arg(planned.height());
}

int convert_command(const QStringList &arguments)
{
    QCommandLineParser parser;
    Common common;
    common.add_to(parser);
    const QCommandLineOption to{{u"t"_s, u"to"_s}, QString(), u"FORMAT"_s};
    const QCommandLineOption keep{{u"k"_s, u"keep"_s}};
    const QCommandLineOption jobs{{u"j"_s, u"jobs"_s}, QString(), u"N"_s};
    const QCommandLineOption depth{{u"d"_s, u"depth"_s}, QString(), u"DEPTH"_s};
    const QCommandLineOption resize{{u"r"_s, u"resize"_s}, QString(), u"SIZE"_s};
    const QCommandLineOption quality{u"quality"_s, QString(), u"Q"_s};
    const QCommandLineOption yes{{u"y"_s, u"yes"_s}};
    const QCommandLineOption output{{u"o"_s, u"output"_s}, QString(), u"DIR"_s};
    const QCommandLineOption max_size{u"max-size"_s, QString(), u"SIZE"_s};
    const QCommandLineOption strip_location{u"strip-location"_s};
    parser.addOptions({to, keep, jobs, depth, resize, quality, yes, output, max_size, strip_location});
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (parser.isSet(common.help)) {
        write(stdout, CONVERT_HELP);
        return ALL_DONE;
    }
    if (const std::optional<QString> unheld = unheld_option_value(parser))
        return usage_error(*unheld);
    if (!parser.isSet(to))
        return usage_error(u"no format given (--to FORMAT)"_s);
    const QString target = parser.value(to).toLower();
    if (!formats::targets().contains(target))
        return usage_error(u"unknown format '%1' (one of %2)"_s.arg(parser.value(to), formats::targets().join(u", "_s)));
    int workers = 0;
    if (parser.isSet(jobs)) {
        bool ok = false;
        workers = parser.value(jobs).toInt(&ok);
        if (!ok || workers < 1)
            return usage_error(u"--jobs takes a number from 1 up"_s);
    }
    FolderDropMode mode = FolderDropMode::FolderOnly;
    if (parser.isSet(depth)) {
        const QString value = parser.value(depth);
        if (value == u"children")
            mode = FolderDropMode::DirectSubfolders;
        else if (value == u"all")
            mode = FolderDropMode::AllChildren;
        else if (value != u"folder")
            return usage_error(u"unknown depth '%1' (folder, children or all)"_s.arg(value));
    }
    ConvertOptions options;
    if (parser.isSet(resize)) {
        const std::optional<ResizeSpec> asked = resize_value(parser.value(resize));
        if (!asked) {
            return usage_error(u"--resize takes N (the longest side), P% (up to 100) or WxH, not '%1'"_s.arg(
                parser.value(resize)));
        }
        options.resize = *asked;
    }
    if (parser.isSet(quality)) {
        bool ok = false;
        const int value = parser.value(quality).toInt(&ok);
        if (!ok || value < ConvertOptions::LOWEST_QUALITY || value > ConvertOptions::HIGHEST_QUALITY)
            return usage_error(u"--quality takes a number from 1 to 100"_s);
        if (!lossy_targets().contains(target))
            return usage_error(u"--quality is for %1 only: %2 is lossless"_s.arg(lossy_targets().join(u", "_s), target));
        options.quality = value;
    }
    if (parser.isSet(output)) {
        options.output_folder = parser.value(output);
        const QFileInfo folder(options.output_folder);
        if (options.output_folder.isEmpty())
            return usage_error(u"--output takes a folder"_s);
        if ((folder.exists() || folder.isSymLink()) && !folder.isDir())
            return usage_error(u"--output %1 is not a folder"_s.arg(options.output_folder));
    }
    if (parser.isSet(max_size)) {
        options.max_bytes = max_size_value(parser.value(max_size));
        if (!options.max_bytes) {
            return usage_error(u"--max-size takes bytes, or a size with K or M (150K, 1.5M), not '%1'"_s.arg(
                parser.value(max_size)));
        }
        if (!lossy_targets().contains(target))
            return usage_error(u"--max-size is for %1 only: %2 is lossless"_s.arg(lossy_targets().join(u", "_s), target));
    }
    options.strip_location = parser.isSet(strip_location);
    // A smaller copy is not the whole picture: the originals go only when the user says so.
    if (options.shrinks() && !parser.isSet(keep) && !parser.isSet(yes)) {
        return usage_error(u"the originals would go to the trash and only smaller copies stay: "
                           "give --keep to keep them, or --yes to go on"_s);
    }
    if (parser.positionalArguments().isEmpty() && !parser.isSet(common.files_from))
        return usage_error(u"no files given"_s);

    Printer printer(parser.isSet(common.quiet), parser.isSet(common.json));
    QString error;
    const std::optional<FileArguments> named = file_arguments(parser, common, error);
    if (!named)
        return usage_error(error);
    const bool dry = parser.isSet(common.dry_run);
    const QJsonObject summary{{u"command"_s, u"convert"_s}, {u"dry_run"_s, dry}};
    bool interrupted = false;
    QStringList bases;
    ConvertRequest request{listed_files(*named, formats::source_extensions(), mode, printer, interrupted, &bases), target,
                           parser.isSet(keep), options};
    request.bases = bases;
    if (interrupted)
        return stopped_while_listing(printer, summary, request.files, u"converted"_s);
    const bool refused_some = printer.count(FileStatus::Refused) > 0;
    if (request.files.isEmpty())
        return finish(printer, summary, refused_some ? u"No files to convert."_s : u"No files."_s, refused_some, false);

    if (dry) {
        ConversionPlanner planner(target, request.keep_old, options.output_folder);
        qsizetype index = 0;
        for (; index < request.files.size() && !interrupt_requested().load(); ++index) {
            const QString &path = request.files.at(index);
            const ConversionPlanner::Planned planned = planner.plan(path, request.bases.value(index));
            if (planned.already_in_format) {
                printer.report({path, path, FileStatus::Unchanged, {}, {planned.error}}, u"%1: %2"_s.arg(path, planned.error));
            } else if (planned.new_path.isEmpty()) {
                printer.report({path, {}, FileStatus::Refused, planned.error, {}}, u"%1: %2"_s.arg(path, planned.error));
            } else {
                const QString size =
                    options.resize.changes_size() ? planned_size_text(path, options.resize) : QString();
                printer.report({path, planned.new_path, FileStatus::Planned, {}, {}},
                               u"%1 -> %2%3"_s.arg(path, planned.new_path, size));
            }
        }
        interrupted = index < request.files.size();
        report_skipped(printer, request.files, index, STOPPED_BY_SIGNAL);
        QStringList lines{counted_text(printer.count(FileStatus::Planned), u"Would convert 1 image."_s,
                                  u"Would convert %1 images."_s)};
        if (interrupted)
            lines.first() += u" Stopped after %1 of %2 files."_s.arg(index).arg(request.files.size());
        const qint64 refused = printer.count(FileStatus::Refused);
        if (refused > 0)
            lines.append(counted_text(refused, u"1 file could not be converted."_s, u"%1 files could not be converted."_s));
        return finish(printer, summary, lines.join(u'\n'), refused > 0, interrupted);
    }

    // The folder --output names is made for the run, as a dry run plans it; the folders of the
    // tree below it are made as files land in them.
    if (!options.output_folder.isEmpty() && !QFileInfo(options.output_folder).isDir()
        && !QDir().mkpath(options.output_folder)) {
        return finish(printer, summary, u"An error occurred: cannot create the folder %1"_s.arg(options.output_folder),
                      true, false);
    }
    ConvertCounts counts;
    QList<bool> reported(request.files.size(), false);
    ConvertJob job(request, [&](const QString &line) {
        // The job's lines are notes and remarks about converted files, or failures.
        if (line.startsWith(u"Failed to convert "_s))
            printer.failure_line(line);
        else
            printer.done_line(line);
    }, workers);
    job.set_result_sink([&](int index, const ConversionResult &result) {
        const QString &path = request.files.at(index);
        reported[index] = true;
        FileReport report{path, {}, FileStatus::Failed, result.error, result.notes + result.remarks};
        if (result.written()) {
            ++counts.converted;
            report.status = FileStatus::Done;
            report.new_path = result.written_path;
            if (!result.error.isEmpty())
                ++counts.sources_left;  // written, but the source stays: the reason says why
        } else if (result.already_in_format) {
            ++counts.already_in_format;
            report.status = FileStatus::Unchanged;
            report.new_path = path;
        } else {
            ++counts.not_converted;
        }
        if (result.source_removal == ConversionResult::SourceRemoval::Trashed)
            ++counts.trashed;
        else if (result.source_removal == ConversionResult::SourceRemoval::Deleted)
            ++counts.deleted;
        printer.report(report, result.written() && result.error.isEmpty()
                                   ? u"%1 -> %2"_s.arg(path, result.written_path) : QString());
    });
    QStringList given_up;
    run_batch(job, printer, interrupted, {}, [&] {
        // A second signal: the files in hand are given up at once, their sources untouched.
        for (const int index : job.in_hand())
            given_up.append(request.files.at(index));
        job.abandon();
    });
    if (!given_up.isEmpty()) {
        QStringList new_folders;
        for (const QString &source : std::as_const(given_up)) {
            new_folders.append(output_folder::for_source(source, options.output_folder,
                                                         request.bases.value(request.files.indexOf(source))));
        }
        remove_partial_files(new_folders);
    }
    for (qsizetype index = 0; index < request.files.size(); ++index) {
        if (reported.at(index))
            continue;
        ++counts.not_started;
        const QString &path = request.files.at(index);
        printer.report({path, {}, FileStatus::Skipped,
                        given_up.contains(path) ? u"given up while it was being converted: nothing was written"_s
                                                : STOPPED_BY_SIGNAL, {}});
    }
    const int status = finish(printer, summary, convert_message(counts, target),
                              counts.not_converted > 0 || counts.sources_left > 0 || refused_some, interrupted);
    if (!given_up.isEmpty()) {
        // The workers still hold the files given up: ending here, before they finish them,
        // leaves those sources as they were.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

QJsonObject run_object(const rename_journal::UndoableRun &run)
{
    QJsonArray folders;
    for (const QString &folder : run.folders)
        folders.append(QDir::toNativeSeparators(folder));
    return {{u"journal"_s, QDir::toNativeSeparators(run.path)},
            {u"started"_s, run.started.isValid() ? run.started.toString(Qt::ISODate) : QString()},
            {u"files"_s, qint64(run.files)},
            {u"folders"_s, folders},
            {u"unfinished"_s, run.unfinished},
            {u"ready"_s, run.ready},
            {u"problem"_s, run.problem}};
}

int undo_command(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help{{u"h"_s, u"help"_s}};
    const QCommandLineOption dry_run{{u"n"_s, u"dry-run"_s}};
    const QCommandLineOption list{{u"l"_s, u"list"_s}};
    const QCommandLineOption quiet{{u"q"_s, u"quiet"_s}};
    const QCommandLineOption json{u"json"_s};
    parser.addOptions({help, dry_run, list, quiet, json});
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (parser.isSet(help)) {
        write(stdout, UNDO_HELP);
        return ALL_DONE;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage_error(u"undo takes no files"_s);
    Printer printer(parser.isSet(quiet), parser.isSet(json));

    if (parser.isSet(list)) {
        const rename_journal::UndoHistory history = rename_journal::undo_history(rename_journal::folder(), false);
        for (const rename_journal::UndoableRun &run : history.runs) {
            QString line = rename_journal::describe(run);
            if (!run.ready)
                line += u" (nothing to give back now: its files have other names, or their old names are taken)"_s;
            printer.done_line(line);
            printer.object(run_object(run));
        }
        QString message = history.runs.isEmpty() ? u"No rename run can be undone."_s
                                                  : counted_text(history.runs.size(), u"1 rename run can be undone."_s,
                                                            u"%1 rename runs can be undone."_s);
        if (history.busy > 0)
            message += u" "_s + counted_text(history.busy, u"1 run going on elsewhere is passed over."_s,
                                        u"%1 runs going on elsewhere are passed over."_s);
        return finish(printer,
                      {{u"command"_s, u"undo"_s}, {u"dry_run"_s, true}, {u"runs"_s, qint64(history.runs.size())},
                       {u"busy"_s, history.busy}},
                      message, false, false);
    }

    // The newest run with something left to give back, whichever program made it.
    QString journal;
    QList<UndoStep> steps;
    QList<RenameRecord> records;
    const bool dry = parser.isSet(dry_run);
    int busy = 0;
    RunOutcome outcome = rename_journal::undo_next(&journal, {}, &steps, &records, dry, &busy);
    if (journal.isEmpty()) {
        QString message = u"No rename run can be undone."_s;
        if (busy > 0)
            message += u" A run going on in another window or command line is passed over."_s;
        return finish(printer, {{u"command"_s, u"undo"_s}, {u"dry_run"_s, dry}}, message, true, false);
    }
    // The window's button is this command here.
    if (outcome.message.startsWith(u"Undo Rename "_s))
        outcome.message.replace(0, 11, PROGRAM + u" undo"_s);
    // In the run's order, as the rename command lists its files. A file under its old name
    // already (a run cut short before it, an Undo cut short after it) has nothing to do.
    qint64 given_back = 0;
    for (auto step = steps.crbegin(); step != steps.crend(); ++step) {
        const RenameRecord &record = records.at(step->record);
        const QString now_at = QDir::toNativeSeparators(step->now_at);
        const QString old = QDir::toNativeSeparators(record.from);
        switch (step->result) {
        case UndoStep::Result::GivenBack:
            ++given_back;
            printer.report({step->now_at, record.from, dry ? FileStatus::Planned : FileStatus::Done, {}, {}},
                           u"%1 -> %2"_s.arg(now_at, old));
            break;
        case UndoStep::Result::AlreadyBack:
            printer.report({record.from, record.from, FileStatus::Unchanged, {}, {}});
            break;
        case UndoStep::Result::Failed:
            printer.report({step->now_at, {}, FileStatus::Failed, step->error, {}},
                           u"%1: left as it is: %2"_s.arg(now_at, step->error));
            break;
        default: {
            const QString reason = step->result == UndoStep::Result::NameTaken
                ? u"its old name \"%1\" is taken"_s.arg(paths::base_name(record.from))
                : u"changed, replaced or removed since the run"_s;
            printer.report({step->now_at, {}, FileStatus::Refused, reason, {}},
                           u"%1: left as it is: %2"_s.arg(now_at, reason));
        }
        }
    }
    if (dry && !steps.isEmpty() && outcome.kind != RunOutcome::Kind::Error)
        outcome.message = counted_text(given_back, u"Would give 1 file its old name back."_s,
                                  u"Would give %1 files their old names back."_s);
    if (busy > 0)
        outcome.message += u" A run going on in another window or command line was passed over."_s;
    if (!outcome.details.isEmpty() && !dry)
        printer.error(outcome.details);
    const bool failed = outcome.kind != RunOutcome::Kind::Information;
    return finish(printer,
                  {{u"command"_s, u"undo"_s}, {u"dry_run"_s, dry}, {u"journal"_s, QDir::toNativeSeparators(journal)}},
                  outcome.message, failed, interrupt_requested().load());
}

} // namespace

int run(const Arguments &given)
{
    // A word the program cannot hold is parsed as a marker of its own (a noncharacter no name
    // holds), so that wherever it lands, a file or an option's value, it is known for what it is.
    QStringList arguments = given.words;
    for (auto word = given.unheld.cbegin(); word != given.unheld.cend(); ++word) {
        const QString marker = QChar(0xFDD0) + QString::number(word.key()) + QChar(0xFDD0);
        arguments[word.key()] = marker;
        unheld_words().insert(marker, word.value());
    }
    if (arguments.isEmpty())
        return usage_error(u"no command given"_s);
    const QString command = unheld_word(arguments.first()).value_or(arguments.first());
    const QStringList rest = QStringList{PROGRAM} + arguments.mid(1);
    if (command == u"-h" || command == u"--help") {
        write(stdout, MAIN_HELP);
        return ALL_DONE;
    }
    if (command == u"-V" || command == u"--version") {
        write(stdout, u"%1 %2\n"_s.arg(PROGRAM, QCoreApplication::applicationVersion()));
        return ALL_DONE;
    }
    if (command == u"rename")
        return rename_command(rest);
    if (command == u"convert")
        return convert_command(rest);
    if (command == u"undo")
        return undo_command(rest);
    return usage_error(u"unknown command '%1'"_s.arg(command));
}

} // namespace cli
