#include "ui/run_controller.h"

#include "common/batch_job.h"
#include "common/prompter.h"
#include "file_list/gui/sortable_file_list.h"
#include "ui/progress_row.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

RunController::RunController(Prompter *prompter, QObject *parent)
    : QObject(parent)
    , m_prompter(prompter)
    , m_show_progress(new QTimer(this))
{
    m_show_progress->setSingleShot(true);
    m_show_progress->setInterval(PROGRESS_DELAY_MS);
    connect(m_show_progress, &QTimer::timeout, this, [this] {
        if (m_running_tab < 0)
            return;
        const Tab &tab = m_tabs.at(m_running_tab);
        // Hidden with their row, the buttons can be disabled without anyone seeing them grey.
        for (QWidget *widget : std::as_const(m_held)) {
            if (widget)
                widget->setEnabled(false);
        }
        release_held();
        tab.button_row->hide();
        tab.progress->show();
    });
}

bool RunController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        for (const QPointer<QWidget> &held : std::as_const(m_held)) {
            if (held == watched)
                return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RunController::release_held()
{
    for (QWidget *widget : std::as_const(m_held)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    m_held.clear();
}

RunController::~RunController()
{
    if (m_job) {
        m_job->disconnect(this);
        m_job->stop();
        m_job->wait();
    }
}

int RunController::add_tab(const Tab &tab)
{
    m_tabs.append(tab);
    connect(tab.progress->btn_stop, &QPushButton::clicked, this, &RunController::stop);
    tab.progress->hide();
    return int(m_tabs.size() - 1);
}

void RunController::run(int tab, std::unique_ptr<BatchJob> job)
{
    if (m_job || tab < 0 || tab >= m_tabs.size())
        return;
    m_job = std::move(job);
    m_running_tab = tab;
    // Files gone since they were listed show so before the run reports them. A run that looks at
    // every file anyway names them at its end instead, sparing the wait for a look of its own.
    if (!m_job->looks_for_missing_files())
        m_tabs.at(tab).list->list_model()->check_missing();
    ProgressRow *progress = m_tabs.at(tab).progress;
    progress->reset(int(m_tabs.at(tab).list->get_files().size()));
    connect(m_job.get(), &BatchJob::file_started, progress,
            [this, progress](int number, int total, const QString &name) {
                progress->show_started(m_job->action(), number, total, name);
            });
    connect(m_job.get(), &BatchJob::file_done, progress, &ProgressRow::show_done);
    connect(m_job.get(), &BatchJob::finished, this, &RunController::on_finished);
    set_running(tab, true);
    m_show_progress->start();
    m_job->start();
}

void RunController::stop()
{
    if (!m_job)
        return;
    m_job->stop();
    m_tabs.at(m_running_tab).progress->show_stopping();
}

bool RunController::confirm_quit()
{
    if (!m_job)
        return true;
    const QString what = m_job->action() == u"Converting" ? u"A conversion"_s : u"A rename"_s;
    if (!m_prompter->confirm(u"Quit"_s, u"%1 is running. Stop it and quit?"_s.arg(what), u"Stop and Quit"_s,
                             u"Keep Running"_s))
        return false;
    if (m_job) {  // the run may have ended while the question was open
        m_job->disconnect(this);
        m_job->stop();
        m_job->wait();
    }
    return true;
}

void RunController::set_running(int tab, bool running)
{
    for (int index = 0; index < m_tabs.size(); ++index) {
        const Tab &each = m_tabs.at(index);
        const bool in_button_row = index == tab && running;
        const auto lock = [&](QWidget *widget) {
            if (in_button_row && each.button_row->isAncestorOf(widget)) {
                widget->installEventFilter(this);
                m_held.append(widget);
            } else {
                widget->setEnabled(!running);
            }
        };
        if (index == tab) {
            for (QWidget *widget : each.locked)
                lock(widget);
            each.list->set_locked(running);
        }
        lock(each.run_button);
    }
    if (!running) {
        release_held();
        m_show_progress->stop();
        m_tabs.at(tab).progress->hide();
        m_tabs.at(tab).button_row->show();
    }
}

void RunController::on_finished(const RunOutcome &outcome)
{
    const int tab = m_running_tab;
    // The job is done with its files; it goes once its own signal has returned.
    const bool looked = m_job->looks_for_missing_files();
    BatchJob *finished_job = m_job.release();
    finished_job->deleteLater();
    m_running_tab = -1;
    set_running(tab, false);

    // The list takes its new state before the box goes up, so the box never sits over the list
    // as it was before the run: empty behind an Undo, or still listing what a stopped run did.
    SortableFileList *list = m_tabs.at(tab).list;
    if (outcome.list_after && outcome.list_in_place && list->list_model()->set_row_paths(*outcome.list_after)) {
        if (looked)
            list->list_model()->set_missing(outcome.missing);
    } else if (outcome.list_after) {
        list->clear();
        for (const QString &path : *outcome.list_after)
            list->add_file(path);
        // What was gone before the run may be back (Undo gives names back), and the other way.
        list->list_model()->check_missing();
    } else if (outcome.clear_list) {
        list->clear();
    } else if (looked) {
        list->list_model()->set_missing(outcome.missing);
    }
    // Before the box, so that what depends on the files (the "New name" column) is up to date
    // behind it.
    emit run_finished();
    m_prompter->show_outcome(outcome);
    // The keyboard goes on from the button that started the run, not from wherever locking the
    // buttons or the box left the focus. A tab left during the run keeps the focus it has.
    QPushButton *run_button = m_tabs.at(tab).run_button;
    if (run_button->isVisible() && run_button->isEnabled())
        run_button->setFocus(Qt::OtherFocusReason);
}
