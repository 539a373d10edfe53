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
    for (const QString &path : request.files) {
        const ConversionResult result = convert_image(path, target, request.keep_old);
        for (const QString &note : result.notes)
            sink(note);
        if (result.written())
            ++count;
        if (!result.error.isEmpty())
            sink(u"Failed to convert %1: %2"_s.arg(paths::base_name(path), result.error));
    }
    return RunOutcome::success(u"Converted %1 images."_s.arg(count));
}
