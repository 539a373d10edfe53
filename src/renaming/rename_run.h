#pragma once

#include "common/no_replace_rename.h"
#include "common/run_outcome.h"
#include "renaming/photo_dates.h"
#include "renaming/rename_rules.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <variant>

struct FileRename;

// Everything a rename run reads from the tab, taken once at its start.
struct RenameRequest
{
    QStringList files;   // full paths in list order
    QString mode;        // one of the rename_mode captions
    QString value;       // X, the expression, the numbering pattern or the letter case, exactly as given
    QString start_text;  // the start number's text ("Ordered renaming" only)
    // The dates of the listed file at an index, for a pattern with date fields; unset, the walk
    // reads all files' before the first. Nothing for a file not read yet ends the walk there.
    std::function<std::optional<photo_dates::FileDates>(qsizetype index)> dates = nullptr;
    // Where set, a walk ends before the next file once it is true, as a stop ends a run: for a
    // front end whose preview may be stopped (the command line's dry run).
    const std::atomic<bool> *stop = nullptr;
    // Told what became of each file as the run comes to it, on the run's thread: for a front
    // end that reports every file (the command line).
    std::function<void(int index, const FileRename &result)> on_file = nullptr;
    // "Ordered renaming": the number counts apart for each name the pattern gives without it.
    bool count_each_name_apart = false;
    // "Replace": value is the text to find; this is what takes its place (empty: it goes).
    QString replace_with = QString();
    bool regular_expression = false;  // the text to find is a Perl-compatible expression
    bool match_case = true;
    // "Change case" (value is one of rename_mode::letter_cases()): the extension changes too.
    bool extension_too = false;
};

// Anything at path, a dangling symbolic link included: a name it holds is not free.
bool entry_exists(const QString &path);

// Whether a and b are one directory entry of one file, seen under two spellings. Two hard links
// or a symbolic link and its target are not.
bool same_entry(const QString &a, const QString &b);

// How the run asks the file system whether a name is taken, and how it renames. Tests replace
// them to act out a file system that ignores letter case, or a file that appears between the
// check and the rename; the preview replaces them with a picture of the folders in memory.
struct RenameProbes
{
    std::function<bool(const QString &path)> entry_exists = ::entry_exists;
    std::function<bool(const QString &a, const QString &b)> same_entry = ::same_entry;
    std::function<bool(const QString &from, const QString &to, QString &error)> rename = ::rename_without_replacing;
    // For a target that target_is_source() finds to be the source itself.
    std::function<bool(const QString &from, const QString &to, QString &error)> rename_to_own_spelling =
        ::rename_to_own_spelling;
    // Where set, the run tries each name with this one-step rename before looking, as it does
    // with try_rename_without_replacing when the probes are the system's own. The system looks at
    // the file before the name, so a file that is gone fails at the first name tried, free or not:
    // the preview acts that out here.
    std::function<RenameAttempt(const QString &from, const QString &to, QString &error)> try_rename;

    // Whether these are the system's own functions, so that a rename may be tried before looking:
    // where the system checks and renames in one step, the look-up only repeats the check.
    bool are_the_system() const;
};

// Whether what exists at target is the file at source itself: on a file system that ignores
// letter case, "PHOTO.jpg" names the file "photo.jpg", and renaming to it must not count as
// taking someone else's name. A target spelled exactly like the source is not this case.
bool target_is_source(const QString &source, const QString &target,
                      const std::function<bool(const QString &, const QString &)> &same);

// What a run that works for a window reports and asks between files.
struct RenameHooks
{
    // Called before each file of the list with its index; false stops the run there, leaving
    // that file and the ones after it as they are.
    std::function<bool(int index)> before_file;
    // Called just before the file at index is renamed, with the first name it will try; a
    // reason stops the run there with that file failed, before anything happens to it.
    std::function<std::optional<QString>(int index, const QString &from, const QString &to)> before_rename;
    // Called after each rename that took place.
    std::function<void(int index, const QString &from, const QString &to)> renamed;
};

// Why the rule of a request cannot be read, whatever its files; each front end words it.
enum class RuleProblem {
    None,
    NoValue,
    UnknownMode,
    XNotInteger,
    StartNotInteger,
    StartOutOfRange,
    InvalidExpression,
    UnknownLetterCase
};
RuleProblem rule_problem(const RenameRequest &request);

// The rule a request describes, or the outcome that ends the run before any file: no files, no
// value, an X or a start number that cannot be read (in the window's words).
std::variant<rename_rules::Rule, RunOutcome> read_rule(const RenameRequest &request);

// What a run that stopped at an error says after the error: how many files it renamed before,
// and that undo (the front end's way to take a run back: "Undo Rename") gives their names back.
// Empty when it renamed none.
QString renamed_before_text(qint64 count, const QString &undo);

// The longest file name the file system takes: in bytes of UTF-8 on Unix, in UTF-16 units on
// Windows.
inline constexpr qsizetype NAME_LENGTH_LIMIT = 255;
bool name_fits_file_system(QStringView name);

// Why a file may not get new_name (a path separator, a NUL, a Windows device name, a name too
// long), in the words of the run's error box after "An error occurred: "; nothing when it may.
std::optional<QString> new_name_problem(const QString &path, const QString &new_name);

// What became of one file of the list.
struct FileRename
{
    enum class Kind { Renamed, Unchanged, Refused, Failed };
    Kind kind = Kind::Unchanged;
    QString new_path;  // where it went
    QString new_name;  // its name there; for Refused the name it may not have
    QString error;     // for Refused and Failed
    bool taken_missing = false;  // the pattern's {taken} is the modification time: the file has no date taken
};

// What the file at index of request gives the pattern's fields; false while its dates are not
// known yet, and for a file a field has no value for: the {folder} of a file in the root folder,
// which has no name. Then problem, where given, says why, in the words of new_name_problem.
// taken_missing tells that {taken} fell back to the modification time.
bool fields_of(const RenameRequest &request, const pattern_fields::Pattern &pattern, qsizetype index,
               pattern_fields::FileFields &fields, bool &taken_missing, QString *problem = nullptr);

// Walks the list with the run's rules, renaming through probes, and hands each file's result to
// step; step returns false to end the walk. The run and the preview are both this walk. A walk
// whose request has no dates yet for a file ends before it, and so does one whose request's stop
// is set.
using RenameStep = std::function<bool(int index, const FileRename &result)>;
void walk_renames(const RenameRequest &request, const rename_rules::Rule &rule, const RenameProbes &probes,
                  const RenameStep &step, const decltype(RenameHooks::before_rename) &before_rename = {});

// Renames the files in list order and says what to tell the user. Never shows anything itself.
// No existing file is ever replaced: a taken name, even one taken between the check and the
// rename, makes the run go on to the next "_c" suffix. A run that stops at an error after some
// renames says how many, and leaves the list in place with the paths the files have now.
RunOutcome rename_files(const RenameRequest &request, const RenameProbes &probes = {}, const RenameHooks &hooks = {});
