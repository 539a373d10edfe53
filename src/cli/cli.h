#pragma once

#include <QStringList>

#include <atomic>

// The command line's own work: reading the arguments and the list of files, and printing. Every
// rename and conversion goes through the same runs and jobs the window uses.
namespace cli {

// Exit statuses, as GNU tools give them.
enum Status : int {
    ALL_DONE = 0,
    SOME_FAILED = 1,  // some files failed, or the run stopped at an error
    USAGE = 2,        // an unknown command, option or format, no rule or two
    INTERRUPTED = 130,
};

// Set from a signal handler (Ctrl+C, SIGTERM): the run stops between files, as Stop does.
std::atomic<bool> &interrupt_requested();

// Runs the command in arguments (without the program name) and returns the exit status. Needs
// a QCoreApplication; runs its event loop while a job works.
int run(const QStringList &arguments);

} // namespace cli
