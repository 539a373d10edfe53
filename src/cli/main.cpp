#include "cli/cli.h"

#include <QCoreApplication>

#include <csignal>

namespace {

// Only an atomic store is safe here; the run looks at it between files.
extern "C" void on_interrupt(int)
{
    cli::interrupt_requested().store(true);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ambrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AMBREL_VERSION));
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    return cli::run(QCoreApplication::arguments().mid(1));
}
