#pragma once

#include "common/diagnostics.h"
#include "common/run_outcome.h"
#include "converting/convert_options.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Everything a conversion run reads from the tab, taken once at its start.
struct ConvertRequest
{
    // Spelled out so that the requests written as {files, target, keep_old} take the default
    // options without each naming them.
    ConvertRequest(QStringList paths = {}, QString extension = {}, bool keep_sources = false,
                   ConvertOptions run_options = {})
        : files(std::move(paths)), target_extension(std::move(extension)), keep_old(keep_sources),
          options(std::move(run_options))
    {
    }

    QStringList files;         // full paths in list order
    QString target_extension;  // one of formats::targets()
    bool keep_old = false;     // keep the source files
    ConvertOptions options;    // the size and quality of the new images
    // With an output folder: for each file in `files`, the folder it was found under (a dropped
    // or named folder), whose tree below is rebuilt inside the output folder. Empty, or an
    // empty entry, puts the new file directly in the output folder.
    QStringList bases;
};

using DiagnosticSink = diagnostics::Sink;

// Converts the files in list order and says what to tell the user. Never shows anything itself.
RunOutcome convert_files(const ConvertRequest &request, const DiagnosticSink &sink = diagnostics::print_line);

struct ConversionResult;

// What the files of a run came to, added up in list order; conversion_outcome() tells the user.
struct ConversionTally
{
    int converted = 0;
    int not_converted = 0;
    int sources_left = 0;       // converted, but the source could not be deleted
    int already_in_format = 0;  // left as they were: already in the target format under that name
    int trashed = 0;            // sources moved to the trash
    int deleted = 0;            // sources deleted because the trash could not take them
    QStringList details;        // failure lines and remarks, for the box's details

    // Counts one file's result and gives its diagnostic lines, in the order they are printed.
    QStringList add(const QString &source_path, const ConversionResult &result);
};

// The box at the end of a run: "Success" when nothing failed, otherwise a warning that says how
// many files were not converted (and how many sources stayed although converted). It says where
// the sources went when any did, and how many files were already in the target format. Its
// details are the failure lines and remarks. The list is cleared, or after a stop keeps the
// files that were never started.
RunOutcome conversion_outcome(const ConversionTally &tally, const QString &target_extension,
                              const QStringList &not_started = {});
