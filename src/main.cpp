#include "app/app.h"
#include "app/single_window.h"
#include "common/diagnostics.h"
#include "common/window_arguments.h"
#include "look/style.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <optional>

namespace {

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Answers --help, --version and a wrong word, giving the exit status; says which names are
// left out and gives nothing when the window is to open.
std::optional<int> answered(const window_arguments::Parsed &parsed)
{
    switch (parsed.action) {
    case window_arguments::Action::Help:
        write(stdout, window_arguments::help());
        return 0;
    case window_arguments::Action::Version:
        write(stdout, QStringLiteral("ambrel " AMBREL_VERSION "\n"));
        return 0;
    case window_arguments::Action::Refused:
        write(stderr, QStringLiteral("ambrel: ") + parsed.error + u'\n' + window_arguments::usage());
        return window_arguments::USAGE_STATUS;
    case window_arguments::Action::Open:
        break;
    }
    for (const QString &line : parsed.skipped)
        diagnostics::print_line(line);
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before Qt, which takes it for its own first window and may clear it.
    const QString activation_token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
#ifdef Q_OS_WIN
    // Windows hands the words over as UTF-16, which holds every name; the application reads them.
    QApplication application(argc, argv);
    const window_arguments::Parsed parsed =
        window_arguments::parse(QCoreApplication::arguments().mid(1), {}, QDir::currentPath());
    if (const std::optional<int> status = answered(parsed))
        return *status;
#else
    // The words as bytes, before anything decodes them: a name that is no text in the system's
    // encoding decodes to the name of another file. They are read before the application
    // exists, which needs a display: --help answers in a terminal without one.
    QByteArrayList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QByteArray(argv[i]));
    const window_arguments::Parsed parsed = window_arguments::parse_bytes(raw, QDir::currentPath());
    if (const std::optional<int> status = answered(parsed))
        return *status;
    QApplication application(argc, argv);
#endif
    QApplication::setApplicationName(QStringLiteral("Ambrel"));
    // Names the desktop entry, so the windows group under it, and the theme icon.
    QApplication::setDesktopFileName(QStringLiteral(AMBREL_APP_ID));

    // A window that is open takes the files; only the first start opens one.
    const window_handover::Message message{parsed.tab, parsed.paths, activation_token};
    SingleWindow single;
    if (single.claim(message) == SingleWindow::Claim::HandedOver)
        return 0;

    style::apply_application_look(application);
    App window;
    QObject::connect(&single, &SingleWindow::received, &window, &App::open_files);
    window.show();
    // Qt spends this start's own token on showing the window.
    if (message.tab != window_arguments::Tab::Unchanged || !message.paths.isEmpty())
        window.open_files({message.tab, message.paths, {}});
    return application.exec();
}
