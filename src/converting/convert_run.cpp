#include "converting/convert_run.h"

#include <cstdio>

void print_diagnostic(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

RunOutcome convert_files(const ConvertRequest &request, const DiagnosticSink &)
{
    if (request.files.isEmpty())
        return RunOutcome::warning(QStringLiteral("No files selected."));
    return RunOutcome::error(QStringLiteral("An error occurred: converting is not available yet"));
}
