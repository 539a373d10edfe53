#include "app/app.h"

#include "common/prompter.h"
#include "converting/gui/converting_tab.h"
#include "renaming/gui/renaming_tab.h"
#include "ui/dialog_prompter.h"
#include "ui/file_tab.h"
#include "ui/palette.h"
#include "ui/run_controller.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

App::App(Prompter *prompter)
    : m_prompter(prompter)
{
    if (!m_prompter) {
        m_own_prompter = std::make_unique<DialogPrompter>(this);
        m_prompter = m_own_prompter.get();
    }
    setWindowTitle(QStringLiteral("Quenby - Ambrel"));
    resize(900, 700);
    fit_into_screen();

    const QString program_dir = QCoreApplication::applicationDirPath();
    const QString icon_path = icon_candidate(program_dir, program_dir + QStringLiteral("/../Resources"));
    QIcon icon;
    if (!icon_path.isEmpty())
        icon = QIcon(icon_path);
    if (icon.availableSizes().isEmpty()) {
        // Installed on Linux, the icon comes from the theme under the desktop entry's name.
        const QString name = QGuiApplication::desktopFileName();
        icon = !name.isEmpty() && QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
    }
    if (!icon.isNull())
        setWindowIcon(icon);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 20, 20, 20);
    tabview = new QTabWidget(central);
    tabview->setObjectName(QStringLiteral("tabview"));
    tabview->setAccessibleName(QStringLiteral("Tabs"));
    tabview->setDocumentMode(false);
    tabview->tabBar()->setCursor(Qt::PointingHandCursor);
    tabview->tabBar()->setDrawBase(false);
    layout->addWidget(tabview);
    setCentralWidget(central);

    runner = new RunController(m_prompter, this);
    setup_renaming_tab();
    setup_converting_tab();
    tabview->setCurrentIndex(0);
}

App::~App() = default;

void App::fit_into_screen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known once the window is on screen (and on some systems only later); until
    // then it counts as nothing.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = available.size().shrunkBy(frame);
    if (width() <= room.width() && height() <= room.height())
        return;
    resize(size().boundedTo(room).expandedTo(minimumSize()));
    // Placed by the system, a window as big as the free area would run off it as much as the
    // system shifts it.
    move(available.topLeft());
}

void App::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_fitted_on_show) {
        m_fitted_on_show = true;
        fit_into_screen();  // now with the frame, where the system tells it already
    }
}

void App::closeEvent(QCloseEvent *event)
{
    if (runner->confirm_quit())
        event->accept();
    else
        event->ignore();
}

void App::setup_renaming_tab()
{
    renaming = new RenamingTab(m_prompter, runner, tabview);
    renaming->setAccessibleName(QStringLiteral("Renaming"));
    tabview->addTab(renaming, QStringLiteral("Renaming"));
    set_reading_tab_order(renaming);
}

void App::setup_converting_tab()
{
    converting = new ConvertingTab(m_prompter, runner, tabview);
    converting->setAccessibleName(QStringLiteral("Converting"));
    tabview->addTab(converting, QStringLiteral("Converting"));
    set_reading_tab_order(converting);
}

QString App::icon_candidate(const QString &program_dir, const QString &resource_dir)
{
    const QString name = QStringLiteral("/icon.ico");
    if (!resource_dir.isEmpty() && QFileInfo(resource_dir + name).isFile())
        return resource_dir + name;
    if (QFileInfo(program_dir + name).isFile())
        return program_dir + name;
    return QString();
}
