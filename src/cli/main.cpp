#include "cli/cli.h"

#include <QCoreApplication>

#include <csignal>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

namespace {

extern "C" void on_signal(int signal)
{
#ifdef Q_OS_WIN
    std::signal(signal, on_signal);  // the runtime puts the default back before each call
#endif
    cli::note_signal(signal);
}

void catch_signals()
{
#ifdef Q_OS_WIN
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#else
    // Calls the signal breaks off are taken up again; the waits that must end at a signal
    // (reading a list from a pipe) look at the flag a moment at a time.
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // The words as bytes, before anything decodes them: a name that is no text in the system's
    // encoding decodes to the name of another file.
    QByteArrayList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QByteArray(argv[i]));
#endif
    catch_signals();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ambrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AMBREL_VERSION));
#ifdef Q_OS_WIN
    // Windows hands the words over as UTF-16, which holds every name.
    return cli::run({QCoreApplication::arguments().mid(1), {}});
#else
    return cli::run(cli::arguments_from(raw));
#endif
}
