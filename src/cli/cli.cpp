#include "cli/cli.h"

#include "common/paths.h"
#include "common/run_outcome.h"
#include "common/time_left.h"
#include "converting/convert_job.h"
#include "converting/convert_plan.h"
#include "converting/formats.h"
#include "file_list/file_list_model.h"
#include "file_list/folder_scan.h"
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
#include <QTimer>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace cli {

std::atomic<bool> &interrupt_requested()
{
    static std::atomic<bool> requested{false};
    return requested;
}

namespace {

const QString PROGRAM = u"ambrel-cli"_s;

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

const QString MAIN_HELP = uR"(Usage: ambrel-cli COMMAND [OPTION]... [FILE]...
Renames and converts files as the Ambrel window does, from a terminal or a script.

Commands:
  rename    rename files by one rule, in the order given
  convert   convert images to another format next to them
  undo      give the last rename run's names back

Options:
  -h, --help     show this help, or a command's with COMMAND --help
  -V, --version  show the version

Exit status: 0 when every file was done, 1 when some failed or a run stopped at
an error, 2 for a usage error, 130 after Ctrl+C.
)"_s;

// The options both runs share, at the end of their help.
const QString COMMON_HELP = uR"(  -0, --null             file lists from - and --files-from are NUL-separated
      --files-from FILE  read the files from FILE, one a line (- for input)
  -q, --quiet            print only errors
      --json             print one JSON object per file and one at the end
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

Options:
  -n, --dry-run          print "old -> new" for each file, rename nothing
)"_s + COMMON_HELP;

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
  -n, --dry-run          print "old -> new" for each file, write nothing
)"_s + COMMON_HELP;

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

// Where the lines go.
class Printer
{
public:
    Printer(bool quiet, bool json)
        : m_quiet(quiet)
        , m_json(json)
        , m_progress(!quiet && isatty(fileno(stderr)))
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
    // The closing sentence of the run, as the window's box says it.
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
        QString text = u"\r[%1%2] %3/%4 %5"_s.arg(QString(filled, u'#'), QString(BAR - filled, u' '))
                           .arg(number)
                           .arg(total)
                           .arg(name.left(40));
        if (!left.isEmpty())
            text += u"  "_s + left;
        // Pads over what a longer line before left behind.
        write(stderr, text.leftJustified(m_drawn, u' '));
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
};

// The files named on the command line, from standard input and from --files-from, in order.
struct FileArguments
{
    QStringList paths;
    QStringList problems;  // names that cannot be used, with the reason
};

// A name as the system spells it becomes a path only when it comes back to the same bytes:
// otherwise the path would name another file or none.
void add_name(const QByteArray &bytes, FileArguments &files)
{
    if (bytes.isEmpty())
        return;
    const QString path = QFile::decodeName(bytes);
    if (QFile::encodeName(path) != bytes)
        files.problems.append(u"%1: the name is not in the system's encoding, skipped"_s.arg(path));
    else
        files.paths.append(path);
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
    const QByteArray all = file.readAll();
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
        if (argument == u"-") {
            if (!read(argument))
                return std::nullopt;
        } else {
            files.paths.append(argument);
        }
    }
    return files;
}

// Runs job in the event loop until it finishes; Ctrl+C asks it to stop as the Stop button does.
RunOutcome run_job(BatchJob &job, Printer &printer, bool &interrupted)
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
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (interrupt_requested().load() && !interrupted) {
            interrupted = true;
            job.stop();
        }
    });
    watch.start(50);
    job.start();
    loop.exec();
    return outcome;
}

// A list as the window's list takes it: each file once, folders expanded, files of other
// kinds left out (with a word, here).
QStringList listed_files(const QStringList &paths, const QStringList &extensions, FolderDropMode depth, Printer &printer,
                         bool &skipped)
{
    FileListModel list(extensions);
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            folder_scan::FolderFiles folder(path, depth);
            while (const std::optional<QString> file = folder.next())
                list.add_file(*file);
            continue;
        }
        if (!list.add_file(path) && !list.contains(path)) {
            skipped = true;
            printer.error(info.exists() ? u"%1: not a file this run takes, skipped"_s.arg(path)
                                        : u"%1: no such file"_s.arg(path));
        }
    }
    return list.file_paths();
}

// The end of a run: the closing JSON object (summary with the run's message), the closing
// sentence, and the exit status.
int finish(Printer &printer, QJsonObject summary, const QString &message, bool failed, bool interrupted)
{
    summary.insert(u"summary"_s, true);
    summary.insert(u"message"_s, message);
    printer.object(summary);
    printer.closing(message, failed);
    if (interrupted)
        return INTERRUPTED;
    return failed ? SOME_FAILED : ALL_DONE;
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
    parser.addOptions({after_chars, before_chars, after, before, remove, pattern, start});
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (parser.isSet(common.help)) {
        write(stdout, RENAME_HELP);
        return ALL_DONE;
    }

    const QList<std::pair<const QCommandLineOption *, QString>> rules{
        {&after_chars, rename_mode::AFTER_X_CHARACTERS}, {&before_chars, rename_mode::BEFORE_X_CHARACTERS},
        {&after, rename_mode::AFTER_EXPRESSION},         {&before, rename_mode::BEFORE_EXPRESSION},
        {&remove, rename_mode::REMOVE_EXPRESSION},       {&pattern, rename_mode::ORDERED_RENAMING},
    };
    RenameRequest request;
    int rule_count = 0;
    for (const auto &[option, mode] : rules) {
        if (parser.isSet(*option)) {
            ++rule_count;
            request.mode = mode;
            request.value = parser.value(*option);
        }
    }
    if (rule_count != 1)
        return usage_error(rule_count == 0 ? u"no rule given"_s : u"give one rule only"_s);
    if (parser.isSet(start) && request.mode != rename_mode::ORDERED_RENAMING)
        return usage_error(u"--start goes with --pattern"_s);
    request.start_text = parser.isSet(start) ? parser.value(start) : u"1"_s;

    Printer printer(parser.isSet(common.quiet), parser.isSet(common.json));
    QString error;
    const std::optional<FileArguments> named = file_arguments(parser, common, error);
    if (!named)
        return usage_error(error);
    for (const QString &problem : named->problems)
        printer.error(problem);
    bool skipped = !named->problems.isEmpty();
    request.files = listed_files(named->paths, {}, FolderDropMode::FolderOnly, printer, skipped);
    if (request.files.isEmpty() && named->paths.isEmpty() && named->problems.isEmpty())
        return usage_error(u"no files given"_s);
    if (const auto rule = read_rule(request); std::holds_alternative<RunOutcome>(rule)) {
        const RunOutcome &refused = std::get<RunOutcome>(rule);
        if (request.files.isEmpty()) {
            printer.closing(u"No files to rename."_s, true);
            return SOME_FAILED;
        }
        return usage_error(refused.message);
    }

    if (parser.isSet(common.dry_run)) {
        request_dates::read_ahead(request);
        const RenamePreview preview = preview_renames(request, *FolderListing::read(request.files));
        bool stopped = false;
        for (qsizetype index = 0; index < preview.rows.size() && !stopped; ++index) {
            const PreviewRow &row = preview.rows.at(index);
            const QString &path = request.files.at(index);
            const QString new_path = paths::join(paths::directory_part(path), row.new_name);
            QJsonObject object{{u"file"_s, path}};
            if (row.state == PreviewRow::State::Refused) {
                stopped = true;
                printer.failure_line(u"%1: %2"_s.arg(path, row.reason));
                object.insert(u"status"_s, u"stops"_s);
                object.insert(u"error"_s, row.reason);
            } else {
                const bool renamed = row.state == PreviewRow::State::Renamed;
                printer.done_line(renamed ? u"%1 -> %2"_s.arg(path, new_path) : u"%1 (unchanged)"_s.arg(path));
                object.insert(u"status"_s, renamed ? u"renamed"_s : u"unchanged"_s);
                object.insert(u"new"_s, renamed ? new_path : path);
            }
            printer.object(object);
        }
        printer.object({{u"summary"_s, true}, {u"dry_run"_s, true}, {u"stops"_s, stopped}});
        return stopped || skipped ? SOME_FAILED : ALL_DONE;
    }

    RenameJob job(request);
    bool interrupted = false;
    const RunOutcome outcome = run_job(job, printer, interrupted);
    for (const RenameRecord &record : job.records()) {
        printer.done_line(u"%1 -> %2"_s.arg(record.from, record.to));
        printer.object({{u"file"_s, record.from}, {u"status"_s, u"renamed"_s}, {u"new"_s, record.to}});
    }
    const bool failed = outcome.kind == RunOutcome::Kind::Error || outcome.kind == RunOutcome::Kind::Warning;
    if (failed)
        printer.object({{u"status"_s, u"failed"_s}, {u"error"_s, outcome.message}});
    return finish(printer, {{u"renamed"_s, int(job.records().size())}, {u"failed"_s, failed}}, outcome.message,
                  failed || skipped, interrupted);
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
    parser.addOptions({to, keep, jobs, depth});
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (parser.isSet(common.help)) {
        write(stdout, CONVERT_HELP);
        return ALL_DONE;
    }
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

    Printer printer(parser.isSet(common.quiet), parser.isSet(common.json));
    QString error;
    const std::optional<FileArguments> named = file_arguments(parser, common, error);
    if (!named)
        return usage_error(error);
    if (named->paths.isEmpty() && named->problems.isEmpty())
        return usage_error(u"no files given"_s);
    for (const QString &problem : named->problems)
        printer.error(problem);
    bool skipped = !named->problems.isEmpty();
    const ConvertRequest request{listed_files(named->paths, formats::source_extensions(), mode, printer, skipped), target,
                                 parser.isSet(keep)};
    if (request.files.isEmpty()) {
        printer.closing(u"No files to convert."_s, true);
        return SOME_FAILED;
    }

    if (parser.isSet(common.dry_run)) {
        ConversionPlanner planner(target, request.keep_old);
        int refused = 0;
        for (const QString &path : request.files) {
            const ConversionPlanner::Planned planned = planner.plan(path);
            if (planned.already_in_format) {
                printer.done_line(u"%1: %2"_s.arg(path, planned.error));
                printer.object({{u"file"_s, path}, {u"status"_s, u"unchanged"_s}});
            } else if (planned.new_path.isEmpty()) {
                ++refused;
                printer.failure_line(u"%1: %2"_s.arg(path, planned.error));
                printer.object({{u"file"_s, path}, {u"status"_s, u"fails"_s}, {u"error"_s, planned.error}});
            } else {
                printer.done_line(u"%1 -> %2"_s.arg(path, planned.new_path));
                printer.object({{u"file"_s, path}, {u"status"_s, u"converted"_s}, {u"new"_s, planned.new_path}});
            }
        }
        printer.object({{u"summary"_s, true}, {u"dry_run"_s, true}, {u"failed"_s, refused}});
        return refused > 0 || skipped ? SOME_FAILED : ALL_DONE;
    }

    int failed = 0;
    ConvertJob job(request, [&](const QString &line) {
        // The job's lines are notes and remarks about converted files, or failures.
        if (line.startsWith(u"Failed to convert "_s))
            printer.failure_line(line);
        else
            printer.done_line(line);
    }, workers);
    job.set_result_sink([&](int index, const ConversionResult &result) {
        QJsonObject object{{u"file"_s, request.files.at(index)}};
        object.insert(u"status"_s, result.written()            ? u"converted"_s
                                   : result.already_in_format ? u"unchanged"_s
                                                              : u"failed"_s);
        if (result.written())
            object.insert(u"new"_s, result.written_path);
        if (!result.error.isEmpty()) {
            ++failed;
            object.insert(u"error"_s, result.error);
        }
        printer.object(object);
        if (result.written() && result.error.isEmpty())
            printer.done_line(u"%1 -> %2"_s.arg(request.files.at(index), result.written_path));
    });
    bool interrupted = false;
    const RunOutcome outcome = run_job(job, printer, interrupted);
    const bool some_failed = failed > 0 || outcome.kind != RunOutcome::Kind::Information;
    return finish(printer, {{u"failed"_s, failed}, {u"stopped"_s, interrupted}}, outcome.message, some_failed || skipped,
                  interrupted);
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
                line += u" (once the runs above are undone)"_s;
            printer.done_line(line);
            printer.object(run_object(run));
        }
        QString message = history.runs.isEmpty() ? u"No rename run can be undone."_s
                                                  : counted_text(history.runs.size(), u"1 rename run can be undone."_s,
                                                            u"%1 rename runs can be undone."_s);
        if (history.busy > 0)
            message += u" "_s + counted_text(history.busy, u"1 run going on elsewhere is passed over."_s,
                                        u"%1 runs going on elsewhere are passed over."_s);
        return finish(printer, {{u"runs"_s, qint64(history.runs.size())}, {u"busy"_s, history.busy}}, message, false,
                      false);
    }

    // The newest run with something left to give back, whichever program made it.
    const rename_journal::UndoHistory history = rename_journal::undo_history();
    if (history.runs.isEmpty()) {
        QString message = u"No rename run can be undone."_s;
        if (history.busy > 0)
            message += u" A run going on in another window or command line is passed over."_s;
        return finish(printer, {{u"given_back"_s, 0}, {u"left"_s, 0}}, message, true, false);
    }
    const rename_journal::UndoableRun &run = history.runs.first();
    QList<UndoStep> steps;
    QList<RenameRecord> records;
    const bool dry = parser.isSet(dry_run);
    RunOutcome outcome = rename_journal::undo_journal(run.path, {}, &steps, &records, dry);
    qint64 given_back = 0;
    qint64 left = 0;
    // In the run's order, as the rename command lists its files.
    for (auto step = steps.crbegin(); step != steps.crend(); ++step) {
        if (step->result == UndoStep::Result::AlreadyBack)
            continue;
        const RenameRecord &record = records.at(step->record);
        const QString now_at = QDir::toNativeSeparators(step->now_at);
        const QString old = QDir::toNativeSeparators(record.from);
        QJsonObject object{{u"file"_s, now_at}, {u"new"_s, old}};
        if (step->result == UndoStep::Result::GivenBack) {
            ++given_back;
            object.insert(u"status"_s, dry ? u"would_rename"_s : u"renamed"_s);
            printer.done_line(u"%1 -> %2"_s.arg(now_at, old));
        } else {
            ++left;
            const QString reason = step->result == UndoStep::Result::NameTaken
                ? u"its old name \"%1\" is taken"_s.arg(paths::base_name(record.from))
                : step->result == UndoStep::Result::Failed ? step->error
                                                           : u"changed, replaced or removed since the run"_s;
            object.insert(u"status"_s, u"left"_s);
            object.insert(u"reason"_s, reason);
            printer.failure_line(u"%1: left as it is: %2"_s.arg(now_at, reason));
        }
        printer.object(object);
    }
    if (dry && outcome.kind != RunOutcome::Kind::Error)
        outcome.message = counted_text(given_back, u"Would give 1 file its old name back."_s,
                                  u"Would give %1 files their old names back."_s);
    if (history.busy > 0)
        outcome.message += u" A run going on in another window or command line was passed over."_s;
    if (!outcome.details.isEmpty() && !dry)
        printer.error(outcome.details);
    const bool failed = outcome.kind != RunOutcome::Kind::Information;
    return finish(printer,
                  {{u"journal"_s, QDir::toNativeSeparators(run.path)}, {u"given_back"_s, given_back}, {u"left"_s, left},
                   {u"dry_run"_s, dry}},
                  outcome.message, failed, interrupt_requested().load());
}

} // namespace

int run(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage_error(u"no command given"_s);
    const QString command = arguments.first();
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
