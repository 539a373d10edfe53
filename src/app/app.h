#pragma once

#include <QMainWindow>

#include <memory>

class ConvertingTab;
class Prompter;
class QTabWidget;
class RenamingTab;
class RunController;

// The main window: title, size, icon and the tab view with "Renaming" and "Converting". It opens
// at 900 × 700, or fills the screen's free area where that is smaller.
class App : public QMainWindow
{
    Q_OBJECT

public:
    // Dialogs go through prompter; without one the real dialogs are used.
    explicit App(Prompter *prompter = nullptr);
    ~App() override;

    QTabWidget *tabview = nullptr;
    RenamingTab *renaming = nullptr;
    ConvertingTab *converting = nullptr;
    RunController *runner = nullptr;  // the runs of both tabs, one at a time

    void setup_renaming_tab();
    void setup_converting_tab();

    // The icon file to use: "icon.ico" in the bundle's resource directory if that holds one,
    // else the one in the program's own directory. Empty when neither exists.
    static QString icon_candidate(const QString &program_dir, const QString &resource_dir);

protected:
    // A run still going asks first; quitting stops it and waits for the files in hand.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Shrinks the window, frame included, into the screen's free area where it does not fit,
    // and moves it to that area's corner.
    void fit_into_screen();

    bool m_fitted_on_show = false;
    std::unique_ptr<Prompter> m_own_prompter;
    Prompter *m_prompter;
};
