#pragma once

#include <QString>

#include <functional>

// Diagnostic lines: single lines on standard output, for problems the user is not shown in a
// dialog. They reach nobody when the program has no console.
namespace diagnostics {

// Receives one diagnostic line (without its line break).
using Sink = std::function<void(const QString &line)>;

// Writes a line to standard output at once, so it is not lost if the program ends abruptly.
void print_line(const QString &line);

} // namespace diagnostics
