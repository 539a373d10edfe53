#pragma once

#include "common/window_handover.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class Prompter;
class QTabWidget;
class RunController;

// The main window: title, size, icon and the tab view with "Renaming" and "Converting". It opens
// at 900 × 700, or fills the screen's free area, frame included, where that is smaller.
class App : public QMainWindow
{
    Q_OBJECT

public:
    // Dialogs go through prompter; without one the real dialogs are used.
    explicit App(Prompter *prompter = nullptr);
    ~App() override;

    // The icon file to use: "icon.ico" in the bundle's resource directory if that holds one,
    // else the one in the program's own directory. Empty when neither exists.
    static QString icon_candidate(const QString &program_dir, const QString &resource_dir);

    // Where a window whose inside is geometry (in screen coordinates) and whose frame has the given
    // margins goes so that all of it, frame included, lies in available: no bigger than the room
    // there, though never below minimum, and moved in where it sticks out. A window that fits
    // stays as it is.
    static QRect fitted_geometry(const QRect &available, const QRect &geometry, const QMargins &frame,
                                 const QSize &minimum);

    // Lists the message's files on its tab as a drop of them there would (the folder question
    // included), shows that tab and brings the window to the front with the focus in the list.
    // While a run lasts the window only comes to the front; the files wait for the run's end.
    void open_files(const window_handover::Message &message);

protected:
    // A run still going asks first; quitting stops it and waits for the files in hand.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Frame { None, Expected, Framed };
    // Shrinks the window into the screen's free area where it does not fit in it, frame included,
    // and moves it in: with no frame, with the one a window is likely to get, or with the one it
    // has got.
    void fit_into_screen(Frame frame);
    void setup_renaming_tab();
    void setup_converting_tab();
    void bring_to_front(QWidget *focus);
    void open_waiting_files();

    bool m_fitted_on_show = false;
    bool m_placed = false;  // the system has framed and placed the window
    std::unique_ptr<Prompter> m_own_prompter;
    Prompter *m_prompter;
    QTabWidget *m_tabview = nullptr;
    RunController *m_runner = nullptr;  // the runs of both tabs, one at a time
    std::vector<window_handover::Message> m_waiting;  // handed over during a run
};
