#include "renaming/rename_run.h"

#include "common/no_replace_rename.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/windows_paths.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_rules.h"
#include "renaming/request_dates.h"
#include "renaming/suffix_memory.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <limits>
#include <optional>
#include <variant>

using namespace Qt::StringLiterals;

bool entry_exists(const QString &path)
{
    // A dangling symbolic link counts: a rename must not replace it either.
    return platform::entry_exists(path);
}

bool same_entry(const QString &a, const QString &b)
{
    return platform::same_entry(a, b);
}

bool RenameProbes::are_the_system() const
{
    using Exists = bool (*)(const QString &);
    using Same = bool (*)(const QString &, const QString &);
    using Rename = bool (*)(const QString &, const QString &, QString &);
    const Exists *exists = entry_exists.target<Exists>();
    const Same *same = same_entry.target<Same>();
    const Rename *plain = rename.target<Rename>();
    const Rename *own = rename_to_own_spelling.target<Rename>();
    return exists && *exists == &::entry_exists && same && *same == &::same_entry && plain
        && *plain == &::rename_without_replacing && own && *own == &::rename_to_own_spelling;
}

bool target_is_source(const QString &source, const QString &target,
                      const std::function<bool(const QString &, const QString &)> &same)
{
    return source != target && source.compare(target, Qt::CaseInsensitive) == 0 && same(source, target);
}

namespace {

const QString X_NOT_INTEGER = u"Value must be an integer for 'X characters'."_s;
const QString START_NOT_INTEGER = u"Start Number must be an integer."_s;

QString separator_list()
{
    QStringList quoted;
    for (const QChar separator : paths::native_separators())
        quoted.append(u"\""_s + separator + u'"');
    return quoted.join(u" or "_s);
}

class RenameRun
{
public:
    explicit RenameRun(const RenameProbes &probes)
        : m_probes(probes)
    {
    }

    // Renames path to new_stem + extension in its own folder, or to the first free
    // new_stem_c + extension, and sets new_path to where it went. Gives the error text when the
    // file system refuses.
    std::optional<QString> rename_one(const QString &path, const QString &directory, const QString &base,
                                      const QString &extension, const QString &new_stem, const QString &new_name,
                                      QString &new_path)
    {
        qint64 c = 0;  // 0 stands for the name without a suffix
        QString candidate = paths::join(directory, new_name);
        for (;;) {
            // A plain name this run found taken stays taken until the run frees it: trying it
            // again for every file of "Photo" would double the system calls.
            const bool known_taken = c == 0 && !m_taken.isEmpty() && m_taken.contains(candidate);
            const std::optional<std::optional<QString>> placed =
                known_taken ? std::nullopt : place(path, candidate);
            if (c == 0 && !known_taken && !placed)
                m_taken.insert(candidate);
            if (placed) {
                if (*placed)
                    return *placed;
                if (c > 0)
                    m_memory.searched_up_to(directory, new_stem, extension, c);
                m_memory.freed(directory, base);
                if (!m_taken.isEmpty())
                    m_taken.remove(path);
                new_path = candidate;
                return std::nullopt;
            }
            c = c == 0 ? m_memory.first_candidate(directory, new_stem, extension) : c + 1;
            candidate = suffixed(directory, new_stem, c, extension);
        }
    }

private:
    // directory/stem_c.extension, built in one piece: "Photo" builds one for every file.
    static QString suffixed(const QString &directory, const QString &stem, qint64 c, const QString &extension)
    {
        char16_t digits[20];
        qsizetype length = 0;
        for (quint64 rest = quint64(c); length == 0 || rest > 0; rest /= 10)
            digits[length++] = char16_t(u'0' + rest % 10);
        QString name;
        name.reserve(stem.size() + 1 + length + extension.size());
        name += stem;
        name += u'_';
        while (length > 0)
            name += QChar(digits[--length]);
        name += extension;
        return paths::join(directory, name);
    }

    // Tries to rename path to candidate: nothing when the name is taken, an error text when the
    // file system refused, an empty optional inside when the file now has the name.
    std::optional<std::optional<QString>> place(const QString &path, const QString &candidate)
    {
        QString error;
        if (m_try_first) {
            const RenameAttempt attempt = m_probes.try_rename ? m_probes.try_rename(path, candidate, error)
                                                              : try_rename_without_replacing(path, candidate, error);
            switch (attempt) {
            case RenameAttempt::Done:
                return std::optional<QString>();
            case RenameAttempt::Failed:
                return failure(path, candidate, error);
            case RenameAttempt::Exists:
                if (!target_is_source(path, candidate, m_probes.same_entry))
                    return std::nullopt;
                return own_spelling(path, candidate);
            case RenameAttempt::Unsupported:
                break;  // this file system cannot: look first
            }
        }
        if (m_probes.entry_exists(candidate)) {
            if (!target_is_source(path, candidate, m_probes.same_entry))
                return std::nullopt;
            return own_spelling(path, candidate);
        }
        if (m_probes.rename(path, candidate, error))
            return std::optional<QString>();
        if (m_probes.entry_exists(candidate))
            return std::nullopt;  // someone else took the name since we looked
        return failure(path, candidate, error);
    }

    // The only entry under the new name is the file itself, which a no-replace rename would
    // refuse on a file system that ignores letter case.
    std::optional<QString> own_spelling(const QString &path, const QString &candidate)
    {
        QString error;
        if (m_probes.rename_to_own_spelling(path, candidate, error))
            return std::nullopt;
        return failure(path, candidate, error);
    }

    static QString failure(const QString &path, const QString &candidate, const QString &error)
    {
        return u"cannot rename \"%1\" to \"%2\": %3"_s.arg(QDir::toNativeSeparators(path),
                                                              QDir::toNativeSeparators(candidate), error);
    }

    const RenameProbes &m_probes;
    const bool m_try_first = bool(m_probes.try_rename) || m_probes.are_the_system();
    QSet<QString> m_taken;  // plain names known to be taken, as paths
    SuffixMemory m_memory;
};

} // namespace

// What the file at index gives the pattern's fields; false while its dates are not known yet.
bool fields_of(const RenameRequest &request, const pattern_fields::Pattern &pattern, qsizetype index,
               pattern_fields::FileFields &fields, bool &taken_missing, QString *problem)
{
    using Field = pattern_fields::Pattern::Field;
    const QString &path = request.files.at(index);
    if (pattern.uses(Field::Folder)) {
        // The folder the file is in, however its path is spelled: "a.txt" and "./a.txt" are in
        // the working folder too.
        fields.folder = paths::folder_name(path, QDir::isRelativePath(path) ? QDir::currentPath() : QString());
        if (fields.folder.isEmpty()) {
            if (problem)
                *problem = u"cannot rename \"%1\": it is in the root folder, which has no name for {folder}."_s.arg(
                    QDir::toNativeSeparators(path));
            return false;
        }
    }
    if (!pattern.uses_dates())
        return true;
    const bool with_taken = pattern.uses(Field::Taken);
    const std::optional<photo_dates::FileDates> dates = request.dates(index);
    if (!dates)
        return false;
    fields.taken = dates->taken;
    fields.modified = dates->modified;
    taken_missing = with_taken && dates->exists && dates->taken_missing;
    return true;
}

namespace {

// The rule of a request, or why it cannot be read.
std::variant<rename_rules::Rule, RuleProblem> rule_of(const RenameRequest &request)
{
    using rename_rules::IntegerReading;

    if (request.value.isEmpty())
        return RuleProblem::NoValue;
    if (!rename_mode::captions().contains(request.mode))
        return RuleProblem::UnknownMode;

    // X and the start number are the same for every file, so reading them once up front stops
    // the run exactly where reading them at the first file would: before any rename.
    rename_rules::Rule rule{request.mode, request.value};
    if (rule.mode == rename_mode::AFTER_X_CHARACTERS || rule.mode == rename_mode::BEFORE_X_CHARACTERS) {
        const IntegerReading x = rename_rules::read_integer(request.value);
        if (!x.is_integer())
            return RuleProblem::XNotInteger;
        // An X beyond 64 bits cuts exactly like the nearest 64-bit value: no stem is that long.
        rule.x = x.value;
    } else if (rule.mode == rename_mode::ORDERED_RENAMING && !request.start_text.isEmpty()) {
        const IntegerReading start = rename_rules::read_integer(request.start_text);
        if (start.status == IntegerReading::Status::NotAnInteger)
            return RuleProblem::StartNotInteger;
        if (start.status == IntegerReading::Status::OutOfRange)
            return RuleProblem::StartOutOfRange;
        rule.start = start.value;
    }
    if (rule.mode == rename_mode::ORDERED_RENAMING) {
        rule.pattern = pattern_fields::Pattern::parse(rule.value);
        rule.count_each_name_apart = request.count_each_name_apart;
    } else if (rule.mode == rename_mode::REPLACE) {
        rule.replace_with = request.replace_with;
        rule.match_case = request.match_case;
        if (request.regular_expression) {
            auto expression = std::make_shared<QRegularExpression>(
                rename_rules::compile_expression(request.value, request.match_case));
            if (!expression->isValid())
                return RuleProblem::InvalidExpression;
            // Compiled for the machine once, not at the first name of each thread.
            expression->optimize();
            rule.expression = std::move(expression);
        }
    } else if (rule.mode == rename_mode::CHANGE_CASE) {
        if (!rename_mode::letter_cases().contains(request.value))
            return RuleProblem::UnknownLetterCase;
        rule.extension_too = request.extension_too;
    }
    return rule;
}

} // namespace

RuleProblem rule_problem(const RenameRequest &request)
{
    const auto rule = rule_of(request);
    const RuleProblem *problem = std::get_if<RuleProblem>(&rule);
    return problem ? *problem : RuleProblem::None;
}

std::variant<rename_rules::Rule, RunOutcome> read_rule(const RenameRequest &request)
{
    if (request.files.isEmpty())
        return RunOutcome::warning(u"No files selected."_s);
    auto rule = rule_of(request);
    if (rename_rules::Rule *read = std::get_if<rename_rules::Rule>(&rule))
        return std::move(*read);
    switch (std::get<RuleProblem>(rule)) {
    case RuleProblem::NoValue:
        return RunOutcome::error(u"Please provide a value (X characters or Expression)."_s);
    case RuleProblem::UnknownMode:
        return RunOutcome::error(u"An error occurred: unknown rename mode \"%1\""_s.arg(request.mode));
    case RuleProblem::XNotInteger:
        return RunOutcome::error(X_NOT_INTEGER);
    case RuleProblem::StartNotInteger:
        return RunOutcome::error(START_NOT_INTEGER);
    case RuleProblem::InvalidExpression:
        return RunOutcome::error(u"The expression is not valid: %1."_s.arg(rename_rules::expression_error(
            rename_rules::compile_expression(request.value, request.match_case))));
    case RuleProblem::UnknownLetterCase:
        return RunOutcome::error(u"An error occurred: unknown letter case \"%1\""_s.arg(request.value));
    case RuleProblem::StartOutOfRange:
    case RuleProblem::None:
        break;
    }
    return RunOutcome::error(u"Start Number must be an integer from %1 to %2."_s.arg(
        std::numeric_limits<qint64>::min()).arg(std::numeric_limits<qint64>::max()));
}

QString renamed_before_text(qint64 count, const QString &undo)
{
    if (count <= 0)
        return QString();
    return count == 1 ? u"1 file was renamed before this. %1 gives it its old name back."_s.arg(undo)
                      : u"%1 files were renamed before this. %2 gives them their old names back."_s.arg(count).arg(undo);
}

bool name_fits_file_system(QStringView name)
{
#ifdef Q_OS_WIN
    return name.size() <= NAME_LENGTH_LIMIT;
#else
    // No UTF-16 unit takes more than three bytes of UTF-8, so only a long name is worth encoding.
    return name.size() <= NAME_LENGTH_LIMIT / 3 || name.toUtf8().size() <= NAME_LENGTH_LIMIT;
#endif
}

std::optional<QString> new_name_problem(const QString &path, const QString &new_name)
{
    // A separator in the new name would move the file into another folder, which is not
    // what renaming promises.
    for (const QChar separator : paths::native_separators()) {
        if (new_name.contains(separator)) {
            return u"cannot rename \"%1\" to \"%2\": a new name may not contain a path separator (%3)."_s.arg(
                QDir::toNativeSeparators(path), new_name, separator_list());
        }
    }
#ifdef Q_OS_WIN
    // Windows would hand the data to a device or drop the name's last dot or space, or in a path
    // long enough for the long form, make a file that most programs cannot open or delete.
    if (const QString problem = windows_paths::name_problem(new_name); !problem.isEmpty()) {
        return u"cannot rename \"%1\" to \"%2\": %3."_s.arg(QDir::toNativeSeparators(path), new_name, problem);
    }
#endif
    // The file system sees a name only up to a NUL, so such a name would give the file
    // another name than the one reported.
    if (new_name.contains(QChar(0)))
        return u"cannot rename \"%1\": a new name may not contain a NUL character."_s.arg(QDir::toNativeSeparators(path));
    // Refused here rather than by the system, so that the preview marks it too.
    if (!name_fits_file_system(new_name)) {
#ifdef Q_OS_WIN
        const QString unit = u"characters"_s;
#else
        const QString unit = u"bytes"_s;
#endif
        return u"cannot rename \"%1\" to \"%2\": the new name is longer than the file system allows (%3 %4)."_s
            .arg(QDir::toNativeSeparators(path), new_name, QString::number(NAME_LENGTH_LIMIT), unit);
    }
    return std::nullopt;
}

void walk_renames(const RenameRequest &given, const rename_rules::Rule &rule, const RenameProbes &probes,
                  const RenameStep &step, const decltype(RenameHooks::before_rename) &before_rename)
{
    // The dates are those the files had as the walk began, as the preview saw them, not those of
    // whatever file an earlier rename of this walk put under a listed name.
    RenameRequest dated;
    const bool read_dates = rule.pattern && rule.pattern->uses_dates() && !given.dates;
    if (read_dates) {
        dated = given;
        request_dates::read_ahead(dated);
    }
    const RenameRequest &request = read_dates ? dated : given;
    RenameRun run(probes);
    rename_rules::Numbering numbering(rule);
    for (qsizetype index = 0; index < request.files.size(); ++index) {
        if (request.stop && request.stop->load(std::memory_order_relaxed))
            return;
        const QString &path = request.files.at(index);
        const QString base = paths::base_name(path);
        const auto [stem, extension] = paths::split_extension(base);
        FileRename result;
        pattern_fields::FileFields fields;
        QString fields_problem;
        if (rule.pattern && !fields_of(request, *rule.pattern, index, fields, result.taken_missing, &fields_problem)) {
            if (fields_problem.isEmpty())
                return;
            // No name can be built for this file: the run stops here as at a name it may not give.
            result.kind = FileRename::Kind::Refused;
            result.error = fields_problem;
            if (!step(int(index), result))
                return;
            continue;
        }
        const QString key = numbering.key(stem, fields);
        const rename_rules::NewName made = rename_rules::new_name(rule, stem, extension, numbering.count(key), fields);
        if (made.problem) {
            // The run stops here; the walk does too, as a name that takes the matcher this long
            // may well be followed by thousands more.
            result.kind = FileRename::Kind::Refused;
            result.error = u"cannot rename \"%1\": %2."_s.arg(QDir::toNativeSeparators(path), *made.problem);
            step(int(index), result);
            return;
        }
        const QString &new_stem = made.stem;
        if (new_stem == stem && made.extension == extension) {
            result.kind = FileRename::Kind::Unchanged;
            result.new_path = path;
            result.new_name = base;
            if (!step(int(index), result))
                return;
            continue;
        }
        const QString new_name = new_stem + made.extension;
        if (const auto problem = new_name_problem(path, new_name)) {
            result.kind = FileRename::Kind::Refused;
            result.new_name = new_name;
            result.error = *problem;
        } else if (const auto refused = before_rename ? before_rename(int(index), path, paths::join(
                                                            paths::directory_part(path), new_name))
                                                      : std::nullopt) {
            result.kind = FileRename::Kind::Failed;
            result.error = u"cannot rename \"%1\" to \"%2\": %3"_s.arg(
                QDir::toNativeSeparators(path), QDir::toNativeSeparators(paths::join(paths::directory_part(path), new_name)),
                *refused);
        } else if (const auto error = run.rename_one(path, paths::directory_part(path), base, made.extension,
                                                     new_stem, new_name, result.new_path)) {
            result.kind = FileRename::Kind::Failed;
            result.error = *error;
        } else {
            result.kind = FileRename::Kind::Renamed;
            result.new_name = paths::base_name(result.new_path);
            numbering.renamed(key);
        }
        if (!step(int(index), result))
            return;
    }
}

RunOutcome rename_files(const RenameRequest &request, const RenameProbes &probes, const RenameHooks &hooks)
{
    const auto rule = read_rule(request);
    if (const RunOutcome *outcome = std::get_if<RunOutcome>(&rule))
        return *outcome;

    qint64 count = 0;
    QStringList paths_now = request.files;  // a copy only once a file is renamed
    std::optional<RunOutcome> ended;
    // Asked before each file, so a stop leaves that file and the rest untouched.
    const auto stop_before = [&](int index) {
        if ((hooks.before_file && !hooks.before_file(index)) || (request.stop && request.stop->load())) {
            RunOutcome stopped = RunOutcome::success(u"Renamed %1 files. Stopped: %2 not renamed."_s.arg(count).arg(
                request.files.size() - index));
            stopped.title = u"Stopped"_s;
            stopped.clear_list = false;
            stopped.list_after = request.files.mid(index);
            ended = stopped;
            return true;
        }
        return false;
    };
    if (stop_before(0))
        return *ended;
    walk_renames(request, std::get<rename_rules::Rule>(rule), probes, [&](int index, const FileRename &result) {
        if (request.on_file)
            request.on_file(index, result);
        switch (result.kind) {
        case FileRename::Kind::Refused:
        case FileRename::Kind::Failed:
            ended = RunOutcome::error(u"An error occurred: "_s + result.error);
            if (count > 0) {
                // The files renamed so far keep their new names: the box says so, and the list
                // shows them under those, where Copy Path and the folder still find them.
                ended->message += u'\n' + renamed_before_text(count, u"Undo Rename"_s);
                ended->list_after = paths_now;
                ended->list_in_place = true;
            }
            return false;
        case FileRename::Kind::Renamed:
            ++count;
            paths_now[index] = result.new_path;
            if (hooks.renamed)
                hooks.renamed(index, request.files.at(index), result.new_path);
            break;
        case FileRename::Kind::Unchanged:
            break;
        }
        return index + 1 >= request.files.size() || !stop_before(index + 1);
    }, hooks.before_rename);
    if (ended)
        return *ended;
    return RunOutcome::success(u"Renamed %1 files."_s.arg(count));
}
