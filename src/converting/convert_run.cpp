/*
 * Runs a list of files through convert_image() and turns the results into one message.
 * convert_files() refuses a bad request before the first conversion, then passes each result to
 * ConversionTally::add(), which counts it and returns the lines for the sink. conversion_outcome()
 * reads only the finished tally and the files that were not started, so it can also sum up a run
 * that was stopped.
 */
#include "converting/convert_run.h"

#include "common/paths.h"
#include "converting/formats.h"
#include "converting/image_conversion.h"
#include "converting/output_folder.h"

using namespace Qt::StringLiterals;

RunOutcome convert_files(const ConvertRequest &request, const DiagnosticSink &sink)
{
    if (request.files.isEmpty())
        return RunOutcome::warning(u"No files selected."_s);
    // The table holds lower-case extensions and is matched exactly, so "JPG" would be refused
    // without this.
    const QString target = request.target_extension.toLower();
    if (!formats::for_target_extension(target))
        return RunOutcome::error(u"An error occurred: %1 is not a target format"_s.arg(target));

    if (const QString problem = output_folder::problem(request.options.output_folder); !problem.isEmpty())
        return RunOutcome::error(u"An error occurred: "_s + problem);

    ConversionTally tally;
    for (qsizetype index = 0; index < request.files.size(); ++index) {
        const QString &path = request.files.at(index);
        // Lines reach the sink file by file, not at the end. bases may be shorter than files:
        // value() gives an empty string past its end.
        for (const QString &line : tally.add(path, convert_image(path, target, request.keep_old, nullptr,
                                                                 request.options, request.bases.value(index))))
            sink(line);
    }
    return conversion_outcome(tally, target);
}

QStringList ConversionTally::add(const QString &source_path, const ConversionResult &result)
{
    if (result.written())
        ++converted;
    if (result.already_in_format)
        ++already_in_format;
    // An error does not rule out a new image. When one was written, the file counts under
    // converted and sources_left together; otherwise only under not_converted.
    if (!result.error.isEmpty())
        ++(result.written() ? sources_left : not_converted);
    if (result.source_removal == ConversionResult::SourceRemoval::Trashed)
        ++trashed;
    else if (result.source_removal == ConversionResult::SourceRemoval::Deleted)
        ++deleted;
    QStringList lines = result.notes;
    lines += result.remarks;
    // Remarks and failures go to the box's details as well; notes are only returned for printing.
    details += result.remarks;
    if (!result.error.isEmpty()) {
        lines.append(u"Failed to convert %1: %2"_s.arg(paths::base_name(source_path), result.error));
        details.append(lines.last());
    }
    return lines;
}

RunOutcome conversion_outcome(const ConversionTally &tally, const QString &target_extension,
                              const QStringList &not_started)
{
    QString converted = u"Converted %1 images."_s.arg(tally.converted);
    if (!not_started.isEmpty())
        converted += u" Stopped: %1 not converted."_s.arg(not_started.size());
    // One deletion hides the trash line: with 1 deleted and 4 trashed, only the deletion is told.
    QStringList lines{converted};
    // Where the sources went, when any did: a deletion the user did not ask for comes first.
    if (tally.deleted > 0) {
        lines.append(tally.deleted == 1 ? u"1 original was deleted: the trash could not take it."_s
                                        : u"%1 originals were deleted: the trash could not take them."_s.arg(tally.deleted));
    } else if (tally.trashed > 0) {
        lines.append(tally.trashed == 1 ? u"The original was moved to the trash."_s
                                        : u"The originals were moved to the trash."_s);
    }
    if (tally.already_in_format > 0) {
        const QString format = formats::target_name(target_extension.toLower());
        lines.append(tally.already_in_format == 1
                         ? u"1 file already is %1 and was left as it is."_s.arg(format)
                         : u"%1 files already are %2 and were left as they are."_s.arg(tally.already_in_format).arg(format));
    }
    if (tally.not_converted > 0) {
        lines.append(tally.not_converted == 1 ? u"1 file could not be converted."_s
                                              : u"%1 files could not be converted."_s.arg(tally.not_converted));
    }
    if (tally.sources_left > 0) {
        lines.append(tally.sources_left == 1 ? u"1 source could not be deleted."_s
                                             : u"%1 sources could not be deleted."_s.arg(tally.sources_left));
    }
    RunOutcome outcome;
    // Files already in the format are no failure. With 3 converted and 1 not, the result is a
    // warning reading "Converted 3 images." and "1 file could not be converted."
    if (tally.not_converted == 0 && tally.sources_left == 0) {
        outcome = RunOutcome::success(lines.join(u'\n'));
        if (!not_started.isEmpty())
            outcome.title = u"Stopped"_s;
    } else {
        outcome = RunOutcome::warning(lines.join(u'\n'));
        outcome.clear_list = true;
    }
    outcome.details = tally.details.join(u'\n');
    // Comes after both branches, since it must override the clear_list that the warning sets.
    if (!not_started.isEmpty()) {
        outcome.clear_list = false;
        outcome.list_after = not_started;
    }
    return outcome;
}
