#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class BatchJob;
class ProgressRow;
class Prompter;
class QPushButton;
class QTimer;
class QWidget;
class SortableFileList;
struct RunOutcome;

// Runs the jobs of both tabs, one at a time, while the window stays alive: the progress row
// after a short delay, Stop, the controls that would change the running list disabled, the
// other tab's run button too, and at the end one box and the list as the outcome leaves it.
class RunController : public QObject
{
    Q_OBJECT

public:
    struct Tab
    {
        QWidget *button_row = nullptr;
        ProgressRow *progress = nullptr;
        SortableFileList *list = nullptr;
        QPushButton *run_button = nullptr;
        QList<QWidget *> locked;  // disabled while this tab's run lasts
    };

    // Runs shorter than this show no progress row at all.
    static constexpr int PROGRESS_DELAY_MS = 300;

    RunController(Prompter *prompter, QObject *parent = nullptr);
    ~RunController() override;

    // Returns the tab's number for run().
    int add_tab(const Tab &tab);

    // Starts job for the tab and owns it until it ends.
    void run(int tab, std::unique_ptr<BatchJob> job);
    bool is_running() const { return m_job != nullptr; }
    BatchJob *job() const { return m_job.get(); }
    void stop();

    // Asked when the window closes: true when nothing runs, or when the user chose to stop; then
    // the files in hand have finished before this returns.
    bool confirm_quit();

signals:
    // A run has ended and its list shows what it left; its box is about to go up.
    void run_finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void set_running(int tab, bool running);
    void release_held();
    void on_finished(const RunOutcome &outcome);

    Prompter *m_prompter;
    QList<Tab> m_tabs;
    std::unique_ptr<BatchJob> m_job;
    int m_running_tab = -1;
    QTimer *m_show_progress = nullptr;
    // Buttons of the running tab's button row until the progress row takes its place: they take
    // no input, but are not shown disabled, so a short run does not make the row flash grey.
    QList<QPointer<QWidget>> m_held;
};
