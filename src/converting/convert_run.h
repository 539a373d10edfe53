#pragma once

#include "common/diagnostics.h"
#include "common/run_outcome.h"

#include <QString>
#include <QStringList>

#include <functional>

// Everything a conversion run reads from the tab, taken once at its start.
struct ConvertRequest
{
    QStringList files;         // full paths in list order
    QString target_extension;  // "png", "jpg", "jpeg", "webp", "bmp", "ico" or "tiff"
    bool keep_old = false;     // keep the source files
};

using DiagnosticSink = diagnostics::Sink;

// Converts the files in list order and says what to tell the user. Never shows anything itself.
RunOutcome convert_files(const ConvertRequest &request, const DiagnosticSink &sink = diagnostics::print_line);

struct ConversionResult;

// The diagnostic lines for one file's result, in the order they are printed; the ones the box's
// details show as well are appended to details.
QStringList result_lines(const QString &source_path, const ConversionResult &result, QStringList &details);

// The box at the end of a run: "Success" when nothing failed, otherwise a warning that says how
// many files were not converted (and how many sources stayed although converted). Its details
// are the failure lines and remarks (details). The list is cleared, or after a stop keeps the
// files that were never started.
RunOutcome conversion_outcome(int count, int not_converted, int sources_left, const QStringList &details,
                              const QStringList &not_started = {});
