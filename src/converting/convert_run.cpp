#include "converting/convert_run.h"

#include "common/paths.h"
#include "converting/image_conversion.h"

using namespace Qt::StringLiterals;

RunOutcome convert_files(const ConvertRequest &request, const DiagnosticSink &sink)
{
    if (request.files.isEmpty())
        return RunOutcome::warning(u"No files selected."_s);
    const QString target = request.target_extension.toLower();
    if (format_map(target).isEmpty())
        return RunOutcome::error(u"An error occurred: %1 is not a target format"_s.arg(target));

    int count = 0;
    int not_converted = 0;
    int sources_left = 0;  // converted, but the source could not be deleted
    QStringList details;
    for (const QString &path : request.files) {
        const ConversionResult result = convert_image(path, target, request.keep_old);
        if (result.written())
            ++count;
        if (!result.error.isEmpty())
            ++(result.written() ? sources_left : not_converted);
        for (const QString &line : result_lines(path, result, details))
            sink(line);
    }
    return conversion_outcome(count, not_converted, sources_left, details);
}

QStringList result_lines(const QString &source_path, const ConversionResult &result, QStringList &details)
{
    QStringList lines = result.notes;
    lines += result.remarks;
    details += result.remarks;
    if (!result.error.isEmpty()) {
        lines.append(u"Failed to convert %1: %2"_s.arg(paths::base_name(source_path), result.error));
        details.append(lines.last());
    }
    return lines;
}

RunOutcome conversion_outcome(int count, int not_converted, int sources_left, const QStringList &details,
                              const QStringList &not_started)
{
    QString converted = u"Converted %1 images."_s.arg(count);
    if (!not_started.isEmpty())
        converted += u" Stopped: %1 not converted."_s.arg(not_started.size());
    RunOutcome outcome;
    if (not_converted == 0 && sources_left == 0) {
        outcome = RunOutcome::success(converted);
        outcome.details = details.join(u'\n');
        if (!not_started.isEmpty())
            outcome.title = u"Stopped"_s;
    } else {
        QStringList lines{converted};
        if (not_converted > 0) {
            lines.append(not_converted == 1 ? u"1 file could not be converted."_s
                                            : u"%1 files could not be converted."_s.arg(not_converted));
        }
        if (sources_left > 0) {
            lines.append(sources_left == 1 ? u"1 source could not be deleted."_s
                                           : u"%1 sources could not be deleted."_s.arg(sources_left));
        }
        outcome = RunOutcome::warning(lines.join(u'\n'));
        outcome.clear_list = true;
        outcome.details = details.join(u'\n');
    }
    if (!not_started.isEmpty()) {
        outcome.clear_list = false;
        outcome.list_after = not_started;
    }
    return outcome;
}
