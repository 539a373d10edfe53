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
    QStringList failures;
    for (const QString &path : request.files) {
        const ConversionResult result = convert_image(path, target, request.keep_old);
        for (const QString &note : result.notes)
            sink(note);
        if (result.written())
            ++count;
        if (!result.error.isEmpty()) {
            ++(result.written() ? sources_left : not_converted);
            failures.append(u"Failed to convert %1: %2"_s.arg(paths::base_name(path), result.error));
            sink(failures.last());
        }
    }
    return conversion_outcome(count, not_converted, sources_left, failures);
}

RunOutcome conversion_outcome(int count, int not_converted, int sources_left, const QStringList &failures,
                              const QStringList &not_started)
{
    QString converted = u"Converted %1 images."_s.arg(count);
    if (!not_started.isEmpty())
        converted += u" Stopped: %1 not converted."_s.arg(not_started.size());
    RunOutcome outcome;
    if (failures.isEmpty()) {
        outcome = RunOutcome::success(converted);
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
        outcome.details = failures.join(u'\n');
    }
    if (!not_started.isEmpty()) {
        outcome.clear_list = false;
        outcome.list_after = not_started;
    }
    return outcome;
}
