#pragma once

#include <QByteArrayList>
#include <QHash>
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
    INTERRUPTED = 130,  // 128 + SIGINT; a run ended by another signal gives 128 + its number
};

// Set once a signal (Ctrl+C, SIGTERM) asks the program to stop: every phase looks at it, and a
// run stops between files, as Stop does.
std::atomic<bool> &interrupt_requested();

// What the signal handlers call, with the signal's number; it only stores in lock-free atomics.
// The first signal decides the exit status (128 + its number); a second one during a conversion
// gives up the files in hand.
void note_signal(int signal);

// The words after the program's name, each decoded from the system's encoding. A word whose
// bytes the program's text cannot hold exactly (paths::holds_exactly) names no file: unheld
// holds it, by index, as the user is told of it (paths::shown_name).
struct Arguments
{
    QStringList words;
    QHash<qsizetype, QString> unheld;
};

// The arguments as the system handed them over, as bytes.
Arguments arguments_from(const QByteArrayList &raw);

// Runs the command in arguments and returns the exit status. Needs a QCoreApplication; runs its
// event loop while a job works.
int run(const Arguments &arguments);

} // namespace cli
