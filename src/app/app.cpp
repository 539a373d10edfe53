#include "app/app.h"

#include "common/prompter.h"
#include "converting/gui/converting_tab.h"
#include "file_list/gui/sortable_file_list.h"
#include "look/palette.h"
#include "look/style.h"
#include "renaming/gui/renaming_tab.h"
#include "renaming/photo_dates.h"
#include "ui/accessible_controls.h"
#include "ui/accessible_tabs.h"
#include "ui/dialog_prompter.h"
#include "ui/file_tab.h"
#include "ui/run_controller.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// The keys of "Sort by Date Taken" in both tabs' lists.
std::vector<qint64> dates_taken(const QStringList &paths)
{
    return photo_dates::taken_keys(paths);
}

} // namespace

App::App(Prompter *prompter)
    : m_prompter(prompter)
{
    if (!m_prompter) {
        m_own_prompter = std::make_unique<DialogPrompter>(this);
        m_prompter = m_own_prompter.get();
    }
    setWindowTitle(QStringLiteral("Quenby - Ambrel"));
    resize(900, 700);
    fit_into_screen(Frame::None);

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

    // Before the tab view is made, so that a screen reader hears which tab is in front.
    accessible_tabs::install();
    accessible_controls::install();
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 20, 20, 20);
    m_tabview = new QTabWidget(central);
    m_tabview->setObjectName(QStringLiteral("tabview"));
    m_tabview->setAccessibleName(QStringLiteral("Tabs"));
    m_tabview->setDocumentMode(false);
    m_tabview->tabBar()->setCursor(Qt::PointingHandCursor);
    m_tabview->tabBar()->setDrawBase(false);
    style::show_focus_ring_for_keyboard_only(m_tabview->tabBar());
    layout->addWidget(m_tabview);
    setCentralWidget(central);

    m_runner = new RunController(m_prompter, this);
    // Quitting from the keyboard, on every system, asks as closing the window does during a run.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    setup_renaming_tab();
    setup_converting_tab();
    // The lists know nothing of photos: the dates of "Sort by Date Taken" come from here.
    for (SortableFileList *list : m_tabview->findChildren<SortableFileList *>())
        list->dates_taken = dates_taken;
    m_tabview->setCurrentIndex(0);
    // The keys that switch tabs from anywhere in the window, shown where they can be learnt.
    const QString switching = QStringLiteral("%1: the next tab, %2: the one before")
                                  .arg(QKeySequence(Qt::CTRL | Qt::Key_Tab).toString(QKeySequence::NativeText),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab).toString(QKeySequence::NativeText));
    for (int tab = 0; tab < m_tabview->count(); ++tab)
        m_tabview->setTabToolTip(tab, switching);
    connect(m_runner, &RunController::run_finished, this, [this] {
        // After the run's list has taken its new state, and while its box is up.
        if (!m_waiting.empty())
            QMetaObject::invokeMethod(this, &App::open_waiting_files, Qt::QueuedConnection);
    });
}

App::~App() = default;

QRect App::fitted_geometry(const QRect &available, const QRect &geometry, const QMargins &frame,
                           const QSize &minimum)
{
    const QSize room = available.size().shrunkBy(frame);
    QRect outer = QRect(geometry.topLeft(), geometry.size().boundedTo(room).expandedTo(minimum)).marginsAdded(frame);
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    // Last, so that a window larger than the room keeps its title bar on the screen.
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer.marginsRemoved(frame);
}

void App::fit_into_screen(Frame kind)
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QMargins frame;
    if (kind != Frame::None && windowHandle())
        frame = windowHandle()->frameMargins();
    if (kind == Frame::Expected && frame.isNull()) {
        // The system frames a window only once it is on the screen; a title bar of the style's
        // height and thin borders stand in, so the window opens in a size that fits as it is.
        const int border = 4;
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
    }
    // At a fractional scale the screen and each side of the frame are rounded to whole logical
    // pixels, each its own way; a pixel to spare keeps the frame's far edges on the screen.
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio))
        frame += QMargins(0, 0, 1, 1);
    // Until the system has placed the window, its position is not yet its own: only a window
    // that fills the free area is put in the area's corner, where it fits.
    const bool placed = m_placed || testAttribute(Qt::WA_Moved);
    const QRect current = placed ? geometry() : QRect(available.topLeft() + QPoint(frame.left(), frame.top()), size());
    const QRect fitted = fitted_geometry(available, current, frame, minimumSize());
    const bool shrunk = fitted.size() != size();
    if (shrunk)
        resize(fitted.size());
    if (placed ? fitted.topLeft() != current.topLeft() : shrunk) {
        const QPoint corner = fitted.topLeft() - QPoint(frame.left(), frame.top());
        // The frame's corner goes there. A native window is moved through itself: move() would
        // take the frame of the moment for the one to come, and put the inside there instead.
        if (QWindow *window = windowHandle())
            window->setFramePosition(corner);
        else
            move(corner);
    }
}

void App::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_fitted_on_show) {
        m_fitted_on_show = true;
        fit_into_screen(Frame::Expected);
        // Once the window is on the screen its frame is known (the system tells it then, or
        // a little later): it is fitted once more with that.
        if (windowHandle())
            windowHandle()->installEventFilter(this);
    }
}

bool App::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QMetaObject::invokeMethod(this, [this] {
            m_placed = true;
            fit_into_screen(Frame::Framed);
        }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void App::closeEvent(QCloseEvent *event)
{
    if (m_runner->confirm_quit())
        event->accept();
    else
        event->ignore();
}

void App::open_files(const window_handover::Message &message)
{
    // The start that sent the files was given the right to come to the front: Qt's Wayland
    // backend takes the token from there when the window asks for it.
    if (!message.activation_token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", message.activation_token.toUtf8());
    if (m_runner->is_running()) {
        window_handover::Message files = message;
        files.activation_token.clear();  // spent on this activation
        m_waiting.push_back(std::move(files));
        bring_to_front(nullptr);
        return;
    }
    using window_arguments::Tab;
    if (message.tab == Tab::Renaming)
        m_tabview->setCurrentIndex(0);
    else if (message.tab == Tab::Converting)
        m_tabview->setCurrentIndex(1);
    auto *list = m_tabview->currentWidget()->findChild<SortableFileList *>();
    if (!message.paths.isEmpty())
        list->add_paths(message.paths);
    bring_to_front(list);
}

void App::open_waiting_files()
{
    // Taken out first: a message that meets a run again (one started since) goes back to wait.
    std::vector<window_handover::Message> waiting = std::exchange(m_waiting, {});
    for (const window_handover::Message &message : waiting)
        open_files(message);
}

void App::bring_to_front(QWidget *focus)
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    // On Wayland Qt asks with the XDG_ACTIVATION_TOKEN open_files put in place, so that the
    // window may take the front rather than flash; on X11 the window manager decides.
    activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void App::setup_renaming_tab()
{
    auto *renaming = new RenamingTab(m_prompter, m_runner, m_tabview);
    renaming->setAccessibleName(QStringLiteral("Renaming"));
    m_tabview->addTab(renaming, QStringLiteral("Renaming"));
    set_reading_tab_order(renaming);
}

void App::setup_converting_tab()
{
    auto *converting = new ConvertingTab(m_prompter, m_runner, m_tabview);
    converting->setAccessibleName(QStringLiteral("Converting"));
    m_tabview->addTab(converting, QStringLiteral("Converting"));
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
