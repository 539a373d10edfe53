/*
 * Runs the real App window against a ScriptedJob, so that each phase of a run can be held still
 * and looked at. Most tests build a Window, start a run through its RunController, report progress
 * or the end through the job pointer they got back, and then read the widgets and what the
 * prompter noted. Nothing is converted: the run ends when the test reports it or, in the closing
 * test, when the window is told to stop and quit. The time-left rows need no window and check
 * ProgressRow's text alone.
 */
#include "app/app.h"
#include "common/batch_job.h"
#include "converting/gui/converting_tab.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "scripted_job.h"
#include "scripted_prompter.h"
#include "ui/progress_row.h"
#include "ui/run_controller.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "test_files.h"
#include "window_parts.h"

using namespace Qt::StringLiterals;

namespace {

// Notes what the list shows at the moment each box appears.
class ListWatchingPrompter : public ScriptedPrompter
{
public:
    // Set at the end of Window's constructor; a box shown before that is noted with an empty list.
    std::function<QStringList()> list;
    QList<QStringList> lists_behind_boxes;

    void show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                      const QString &details = QString()) override
    {
        // The list is read before the base class handles the message, so entry n belongs to the
        // n-th box and shows what lay behind it as it went up.
        lists_behind_boxes.append(list ? list() : QStringList());
        ScriptedPrompter::show_message(kind, title, message, details);
    }
};

struct Window
{
    // Declared before app, which is given its address: members are destroyed in reverse order, so
    // the prompter outlives the window that uses it.
    ListWatchingPrompter prompter;
    App app{&prompter};
    QTemporaryDir dir;

    // Lists photo0.png up to photo<files - 1>.png, in that order. Each holds just the byte "x",
    // which is enough because the scripted job reads no image.
    explicit Window(int files)
    {
        for (int index = 0; index < files; ++index)
            find_part<SortableFileList>(&app, "convert_file_list_frame")->add_file(
                write_test_file(dir.filePath(u"photo%1.png"_s.arg(index)), "x"));
        // The tests ask isVisible() of widgets on the converting tab, and a widget on a page that
        // is not current counts as hidden.
        find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(find_part<ConvertingTab>(&app));
        app.show();
        // The function captures this, so a Window has to stay where it was built; the tests keep
        // it as a local variable.
        prompter.list = [this] { return find_part<SortableFileList>(&app, "convert_file_list_frame")->get_files(); };
    }

    ProgressRow *progress() const { return find_part<ConvertingTab>(&app)->findChild<ProgressRow *>(); }
    // Reached through one of its buttons, so it relies on btn_add_convert sitting directly in the
    // row.
    QWidget *button_row() const { return find_part<QPushButton>(&app, "btn_add_convert")->parentWidget(); }

    // Starts a scripted run on the converting tab as its run button would.
    ScriptedJob *start_run()
    {
        auto job = std::make_unique<ScriptedJob>(u"Converting"_s);
        // Taken before the move, after which job is null. The controller has the ownership from
        // then on; the test keeps the bare pointer to report through it.
        ScriptedJob *raw = job.get();
        const int converting_tab = 1;
        find_part<RunController>(&app)->run(converting_tab, std::move(job));
        return raw;
    }

    QList<QWidget *> locked_controls() const
    {
        const ConvertingTab *tab = find_part<ConvertingTab>(&app);
        QList<QWidget *> controls;
        for (const char *name : {"btn_add_convert", "btn_clear_convert", "btn_sort_date_convert", "btn_sort_name_convert",
                                 "btn_invert_convert", "convert_option_menu", "check_keep_files", "btn_run_convert"})
            controls.append(find_part<QWidget>(tab, name));
        // The other tab's run button belongs here too, since a run on one tab keeps the other from
        // starting a second one.
        controls.append(find_part<QPushButton>(&app, "btn_run_rename"));
        return controls;
    }
};

} // namespace

class TestRunController : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all the tests, so the state folder is switched before the first App is
    // built.
    void initTestCase() { use_own_state_folder(); }

    // Takes one run of five files through its phases in order: locked at the start, progress row
    // shown, Stop pressed, ended as stopped. The checks before the progress row have to come
    // first, as they hold only until its delay is over.
    void run_locks_shows_progress_and_ends_with_the_list_left()
    {
        Window window(5);
        ScriptedJob *job = window.start_run();
        QVERIFY(job->started);
        // Until the progress row takes its place, the button row keeps its look (a short run
        // makes nothing flash grey) but takes no clicks or keys; the rest is disabled at once.
        for (QWidget *control : window.locked_controls()) {
            // Compared for equality, so a control of the row that is greyed too early fails just
            // as one outside it that is still enabled.
            const bool in_button_row = window.button_row()->isAncestorOf(control);
            QVERIFY2(control->isEnabled() == in_button_row, qPrintable(control->objectName()));
        }
        const QStringList listed = find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files();
        // Clear and Invert are still enabled here, so the mouse click and the Space key really try
        // them. With five files a changed order would show, which it would not with one.
        QTest::mouseClick(find_part<QPushButton>(&window.app, "btn_clear_convert"), Qt::LeftButton);
        find_part<QPushButton>(&window.app, "btn_invert_convert")->setFocus();
        QTest::keyClick(find_part<QPushButton>(&window.app, "btn_invert_convert"), Qt::Key_Space);
        QCOMPARE(find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files(), listed);
        QVERIFY(find_part<SortableFileList>(&window.app, "convert_file_list_frame")->is_locked());
        // The other tab's list can still be filled and ordered.
        QVERIFY(find_part<QPushButton>(&window.app, "btn_add_rename")->isEnabled());
        QVERIFY(find_part<QPushButton>(&window.app, "btn_sort_name_rename")->isEnabled());
        QVERIFY(!find_part<SortableFileList>(&window.app, "rename_file_list_frame")->is_locked());

        QVERIFY(!window.progress()->isVisible());  // not at once: short runs show nothing
        // Waits with the event loop running, which the delayed row needs in order to appear.
        QTRY_VERIFY(window.progress()->isVisible());
        QVERIFY(!window.button_row()->isVisible());
        // With the progress row in place the difference is gone: the button row is disabled as
        // well.
        for (QWidget *control : window.locked_controls())
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QCOMPARE(window.progress()->bar->accessibleName(), u"Progress"_s);
        QCOMPARE(window.progress()->btn_stop->accessibleName(), u"Stop"_s);

        // The text counts the file being worked on and the bar the files finished, so with the
        // second of five under way they show 2 and 1.
        job->report_started(2, 5, u"photo1.png"_s);
        job->report_done(1, 5);
        QCOMPARE(window.progress()->status->toolTip(), u"Converting 2 of 5: photo1.png"_s);
        QCOMPARE(window.progress()->bar->value(), 1);

        // The click only passes the wish on to the job; the run itself ends with report_finished()
        // below.
        QTest::mouseClick(window.progress()->btn_stop, Qt::LeftButton);
        QVERIFY(job->stop_asked);

        const QStringList files = find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files();
        // A stopped run is a success that keeps its list: clear_list is off and list_after names
        // what remains. Of five files mid(2) drops the first two, which leaves the three that the
        // message speaks of.
        RunOutcome stopped = RunOutcome::success(u"Converted 2 images. Stopped: 3 not converted."_s);
        stopped.clear_list = false;
        stopped.list_after = files.mid(2);
        job->report_finished(stopped);

        // Checked without waiting: by the time report_finished() returns, the box has been shown,
        // the list set and the controls unlocked.
        QCOMPARE(window.prompter.messages.size(), 1);
        QCOMPARE(window.prompter.messages.at(0).message, u"Converted 2 images. Stopped: 3 not converted."_s);
        QCOMPARE(find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files(), files.mid(2));
        for (QWidget *control : window.locked_controls())
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!find_part<SortableFileList>(&window.app, "convert_file_list_frame")->is_locked());
        QVERIFY(!window.progress()->isVisible());
        QVERIFY(window.button_row()->isVisible());
        QVERIFY(!find_part<RunController>(&window.app)->is_running());
    }

    // The status and the time left are read as a label is, by its name (whose change Qt announces),
    // and say what they are in their descriptions; an empty one is named by what it is.
    void progress_is_read_and_announced()
    {
        Window window(3);
        ScriptedJob *job = window.start_run();
        QTRY_VERIFY(window.progress()->isVisible());
        QLabel *status = window.progress()->status;
        QLabel *time_left = window.progress()->time_left;
        // Asks the accessibility interface, as a screen reader does, and so gets the text that is
        // really read out, whichever property of the label it comes from.
        const auto heard = [](QWidget *label, QAccessible::Text kind) {
            return QAccessible::queryAccessibleInterface(label)->text(kind);
        };
        QCOMPARE(heard(status, QAccessible::Name), u"Status"_s);
        QCOMPARE(heard(time_left, QAccessible::Name), u"Time left"_s);

        job->report_started(2, 3, u"photo1.png"_s);
        QCOMPARE(heard(status, QAccessible::Name), u"Converting 2 of 3: photo1.png"_s);
        // Once the label has a text, "Status" moves from the name to the description.
        QCOMPARE(heard(status, QAccessible::Description), u"Status"_s);
        // Called directly, without a click on Stop, as only the label's wording matters here.
        window.progress()->show_stopping();
        QCOMPARE(heard(time_left, QAccessible::Name), ProgressRow::stopping_text());
        QCOMPARE(heard(time_left, QAccessible::Description), u"Time left"_s);
        job->report_finished(RunOutcome::success(u"Converted 3 images."_s));
    }

    // After the run and its box the keyboard goes on from the run button, wherever the focus was
    // when the run started.
    void focus_returns_to_the_run_button()
    {
        Window window(2);
        // QApplication::focusWidget() gives a widget only while a window of the program is active,
        // so the focus check at the end depends on this.
        QApplication::setActiveWindow(&window.app);
        QVERIFY(QTest::qWaitForWindowActive(&window.app));
        // Starts the focus away from the run button, which could otherwise pass the test by just
        // keeping it.
        find_part<SortableFileList>(&window.app, "convert_file_list_frame")->setFocus(Qt::TabFocusReason);
        ScriptedJob *job = window.start_run();
        QTRY_VERIFY(window.progress()->isVisible());
        job->report_finished(RunOutcome::error(u"Failed to convert photo0.png"_s));
        QCOMPARE(window.prompter.messages.size(), 1);
        QCOMPARE(QApplication::focusWidget(), find_part<QPushButton>(&window.app, "btn_run_convert"));
    }

    void list_is_as_the_run_left_it_before_the_box_data()
    {
        QTest::addColumn<int>("kind");  // 0: stopped, 1: finished, 2: files listed again (as Undo does)
        QTest::newRow("stopped") << 0;
        QTest::newRow("finished") << 1;
        QTest::newRow("listed again") << 2;
    }

    // The box goes up over the list as the run left it, never over what it was before.
    void list_is_as_the_run_left_it_before_the_box()
    {
        QFETCH(int, kind);
        Window window(4);
        const QStringList files = find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files();
        QStringList after;
        // As made by success() the outcome clears the list, so kind 1 needs no branch and its
        // expected list stays empty.
        RunOutcome outcome = RunOutcome::success(u"Done."_s);
        if (kind == 0) {
            after = files.mid(2);
            outcome.clear_list = false;
            outcome.list_after = after;
        } else if (kind == 2) {
            // Emptied before the run, so that the files can only be back if the outcome's
            // list_after put them there.
            find_part<QPushButton>(&window.app, "btn_clear_convert")->click();
            after = files;
            outcome.clear_list = false;
            outcome.list_after = after;
        }
        ScriptedJob *job = window.start_run();
        job->report_finished(outcome);

        // The expected value holds one entry even when after is empty: exactly one box over an
        // empty list, which is not the same as no box.
        QCOMPARE(window.prompter.lists_behind_boxes, QList<QStringList>{after});
        QCOMPARE(find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files(), after);
    }

    void short_run_shows_no_progress_row()
    {
        Window window(2);
        ScriptedJob *job = window.start_run();
        // The run ends after a third of the delay and the check comes a whole delay later, at 4/3
        // of it, when a timer left running would have brought the row up.
        QTest::qWait(RunController::PROGRESS_DELAY_MS / 3);
        job->report_finished(RunOutcome::success(u"Converted 2 images."_s));
        QTest::qWait(RunController::PROGRESS_DELAY_MS);
        QVERIFY(!window.progress()->isVisible());
        QVERIFY(find_part<SortableFileList>(&window.app, "convert_file_list_frame")->get_files().isEmpty());
    }

    void closing_during_a_run_asks_data()
    {
        QTest::addColumn<bool>("stop_and_quit");
        QTest::addColumn<bool>("ctrl_q");  // quit from the keyboard rather than the window's close button
        QTest::newRow("Keep Running") << false << false;
        QTest::newRow("Stop and Quit") << true << false;
        QTest::newRow("Ctrl+Q, Keep Running") << false << true;
        QTest::newRow("Ctrl+Q, Stop and Quit") << true << true;
    }

    void closing_during_a_run_asks()
    {
        QFETCH(bool, stop_and_quit);
        QFETCH(bool, ctrl_q);
        Window window(3);
        ScriptedJob *job = window.start_run();
        // Queued before the window is closed, because the question comes up and is answered within
        // the close.
        window.prompter.next_confirms.push_back(stop_and_quit);

        bool closed = false;
        if (ctrl_q) {
            QApplication::setActiveWindow(&window.app);
            QVERIFY(QTest::qWaitForWindowActive(&window.app));
            QTest::keyClick(&window.app, Qt::Key_Q, Qt::ControlModifier);
            // A key click returns no result, so whether the window closed is read from its
            // visibility; close() below says it itself.
            closed = !window.app.isVisible();
        } else {
            closed = window.app.close();
        }

        QCOMPARE(window.prompter.confirm_messages, QStringList{u"A conversion is running. Stop it and quit?"_s});
        QCOMPARE(closed, stop_and_quit);
        QCOMPARE(job->stop_asked, stop_and_quit);
        QCOMPARE(job->waited, stop_and_quit);  // nothing is left half-written
        // After Keep Running the job is still going, so the test ends it before the window is
        // destroyed.
        if (!stop_and_quit)
            job->report_finished(RunOutcome::success(u"Converted 3 images."_s));
    }

    void closing_without_a_run_asks_nothing()
    {
        Window window(1);
        QVERIFY(window.app.close());
        QVERIFY(window.prompter.confirm_messages.isEmpty());
    }

    void time_left_data()
    {
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        // The cast is needed: a cell's type has to match its column, and a plain 5000 would be an
        // int.
        QTest::newRow("nothing done yet") << qint64(5000) << 0 << 40 << QString();
        QTest::newRow("too early to tell") << qint64(400) << 3 << 40 << QString();
        // 12 files in 10 s leave 28 at the same pace: 10000 / 12 * 28 is about 23333 ms, shown
        // rounded up as 0:24. In the same way 10 in 60 s leave 30 for 180 s, and 1 in an hour
        // leaves 2 for two hours.
        QTest::newRow("seconds") << qint64(10000) << 12 << 40 << u"about 0:24 left"_s;
        QTest::newRow("minutes") << qint64(60000) << 10 << 40 << u"about 3:00 left"_s;
        QTest::newRow("hours") << qint64(3600000) << 1 << 3 << u"about 2:00:00 left"_s;
        QTest::newRow("all done") << qint64(9000) << 40 << 40 << QString();
    }

    void time_left()
    {
        QFETCH(qint64, elapsed_ms);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(ProgressRow::time_left_text(elapsed_ms, done, total), text);
    }
};

// The widgets need the QApplication that this main creates. The .moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRunController)
#include "test_run_controller.moc"
