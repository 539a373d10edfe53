/*
 * Prints diagnostics through C stdio, flushing after each line.
 */
#include "common/diagnostics.h"

#include <cstdio>

namespace diagnostics {

void print_line(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    // Written by length, so an embedded null does not cut it.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace diagnostics
