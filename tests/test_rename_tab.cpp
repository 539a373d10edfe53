#include "app/app.h"
#include "ui/run_controller.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "renaming/rename_job.h"
#include "renaming/rename_mode.h"
#include "photo_fixtures.h"
#include "scripted_prompter.h"
#include "test_files.h"
#include "killed_rename.h"
#include "look/palette.h"
#include "window_parts.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RunOutcome::Kind)

namespace {

// The "New name" column, "?" for a row without a cell.
QStringList new_names(const RenamingTab *tab)
{
    QStringList names;
    for (int row = 0; row < find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files().size(); ++row) {
        const SortableFileList::ColumnCell *cell = find_part<SortableFileList>(tab, "rename_file_list_frame")->second_column_cell(row);
        names.append(cell ? cell->text : u"?"_s);
    }
    return names;
}

// The window on the screen, once the start-up timer has filled in the tab's defaults.
struct ShownWindow
{
    ScriptedPrompter prompter;
    App app{&prompter};
    RenamingTab *tab = find_part<RenamingTab>(&app);

    bool show()
    {
        app.show();
        return QTest::qWaitForWindowExposed(&app)
            && QTest::qWaitFor([this] { return find_part<QLineEdit>(tab, "rename_start_input")->text() == u"1"_s; });
    }
};

// Chooses mode in the menu as a click on it does.
void choose_mode(RenamingTab *tab, const QString &mode)
{
    find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(mode);
    emit find_part<QComboBox>(tab, "rename_option_menu")->textActivated(mode);
}

// Stays a moment at each box, as a modal box's own event loop does while it waits for the user,
// and notes what the tab shows behind it.
class LingeringPrompter : public ScriptedPrompter
{
public:
    const RenamingTab *tab = nullptr;
    QList<QStringList> lists_behind_boxes;
    QList<QStringList> columns_behind_boxes;

    void show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                      const QString &details = QString()) override
    {
        QTest::qWait(100);
        if (tab) {
            lists_behind_boxes.append(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files());
            columns_behind_boxes.append(new_names(tab));
        }
        ScriptedPrompter::show_message(kind, title, message, details);
    }
};

} // namespace

// "Apply Rename" in the real window: one message box per run, and the list emptied only after
// a run that reached its end.
class TestRenameTab : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts as on a machine where no rename ran before.
    void init() { use_own_state_folder(); }

    void apply_rename_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("remove_second");  // the second file vanishes after being listed
        QTest::addColumn<RunOutcome::Kind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");  // a message ending in "…" is compared up to there
        QTest::addColumn<QStringList>("after");

        using namespace rename_mode;
        const QStringList untouched{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s};
        QTest::newRow("success clears the list")
            << ORDERED_RENAMING << u"Trip-@@@"_s << u"1"_s << false << RunOutcome::Kind::Information
            << u"Success"_s << u"Renamed 3 files."_s
            << QStringList{u"Trip-001.jpg"_s, u"Trip-002.jpg"_s, u"Trip-003.jpg"_s};
        QTest::newRow("error mid-run keeps the list")
            << ORDERED_RENAMING << u"Trip-@@@"_s << u"1"_s << true << RunOutcome::Kind::Error << u"Error"_s
            << u"An error occurred: …"_s << QStringList{u"Trip-001.jpg"_s, u"c.jpg"_s};
        QTest::newRow("X not an integer") << AFTER_X_CHARACTERS << u"3a"_s << u"1"_s << false
                                          << RunOutcome::Kind::Error << u"Error"_s
                                          << u"Value must be an integer for 'X characters'."_s << untouched;
        QTest::newRow("start not an integer") << ORDERED_RENAMING << u"@"_s << u"one"_s << false
                                              << RunOutcome::Kind::Error << u"Error"_s
                                              << u"Start Number must be an integer."_s << untouched;
        QTest::newRow("empty value") << BEFORE_EXPRESSION << QString() << u"1"_s << false
                                     << RunOutcome::Kind::Error << u"Error"_s
                                     << u"Please provide a value (X characters or Expression)."_s << untouched;
        QTest::newRow("separator in the pattern")
            << ORDERED_RENAMING << u"../x-@@"_s << u"1"_s << false << RunOutcome::Kind::Error << u"Error"_s
            << u"An error occurred: …"_s << untouched;
    }

    void apply_rename()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, start);
        QFETCH(bool, remove_second);
        QFETCH(RunOutcome::Kind, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, after);

        QTemporaryDir tmp;
        QDir dir(tmp.path());
        QStringList listed;
        for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            listed.append(dir.filePath(name));
        }

        LingeringPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        prompter.tab = tab;
        // Let the start-up timer fill in its defaults first, so they cannot overwrite ours.
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);
        for (const QString &path : listed)
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
        if (remove_second)
            QVERIFY(dir.remove(u"b.jpg"_s));
        find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(mode);
        tab->_on_rename_mode_change(mode);
        find_part<QLineEdit>(tab, "rename_input")->setText(value);
        find_part<QLineEdit>(tab, "rename_start_input")->setText(start);

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_rename"), Qt::LeftButton);

        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads

        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.front().kind, kind);
        QCOMPARE(prompter.messages.front().title, title);
        if (message.endsWith(u'…'))
            QVERIFY2(prompter.messages.front().message.startsWith(message.chopped(1)),
                     qPrintable(prompter.messages.front().message));
        else
            QCOMPARE(prompter.messages.front().message, message);
        // After an error the list still holds every file in its place, under the path it has now.
        QStringList listed_now = listed;
        if (remove_second) {
            listed_now.first() = dir.filePath(u"Trip-001.jpg"_s);
            QVERIFY2(prompter.messages.front().message.endsWith(
                         u"\n1 file was renamed before this. Undo Rename gives it its old name back."_s),
                     qPrintable(prompter.messages.front().message));
        }
        QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files(),
                 kind == RunOutcome::Kind::Information ? QStringList() : listed_now);
        // The file gone before the run shows so; the one the run renamed does not.
        if (remove_second) {
            const FileListModel *model = find_part<SortableFileList>(tab, "rename_file_list_frame")->list_model();
            QVERIFY(!model->is_missing(0));
            QVERIFY(model->is_missing(1));
            // The "New name" column behind the box was worked out from the folder as the run
            // left it, as it is once the box has gone.
            QTest::qWait(50);
            QCOMPARE(prompter.columns_behind_boxes.first(), new_names(tab));
            // Undo gives the first file its name back, and the list shows it present again.
            find_part<QPushButton>(tab, "btn_undo_rename")->click();
            QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
            QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files().first(), listed.first());
            for (int row = 0; row < model->rowCount(); ++row)
                QVERIFY2(!model->is_missing(row), qPrintable(model->index(row).data().toString()));
            return;
        }
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), after);
    }

    // Typing shows the new names, the run gives exactly those, and Undo gives the old ones back
    // and lists the files again.
    void preview_run_and_undo()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QStringList files;
        for (const QString &name : {u"b.jpg"_s, u"a.jpg"_s, u"Trip-2.jpg"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
            files.append(dir.filePath(name));
        }
        LingeringPrompter prompter;
        App app(&prompter);
        RenamingTab *tab = find_part<RenamingTab>(&app);
        prompter.tab = tab;
        for (const QString &path : files)
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
        tab->_on_rename_mode_change(rename_mode::ORDERED_RENAMING);
        find_part<QLineEdit>(tab, "rename_input")->clear();
        QTest::keyClicks(find_part<QLineEdit>(tab, "rename_input"), u"Trip-@"_s);

        QTRY_COMPARE(new_names(tab), (QStringList{u"Trip-1.jpg"_s, u"Trip-2_1.jpg"_s, u"Trip-3.jpg"_s}));
        const QStringList preview = new_names(tab);

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_rename"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        for (int row = 0; row < files.size(); ++row) {
            QFile renamed(dir.filePath(preview.at(row)));
            QVERIFY(renamed.open(QIODevice::ReadOnly));
            QCOMPARE(renamed.readAll(), files.at(row).section(u'/', -1).toUtf8());
        }
        QTRY_VERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));

        find_part<QPushButton>(tab, "btn_undo_rename")->click();
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(prompter.messages.last().message, u"Undid 3 renames."_s);
        QCOMPARE(prompter.lists_behind_boxes.last(), files);  // never an empty list behind the box
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"Trip-2.jpg"_s, u"a.jpg"_s, u"b.jpg"_s}));
        QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files(), files);
        QVERIFY(!find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));
    }

    // Undo Rename goes back run by run, past a run that renamed nothing, and says in its tooltip
    // and to a screen reader which run it takes back.
    void successive_undos()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList first = {dir.filePath(u"a.jpg"_s), dir.filePath(u"b.jpg"_s)};
        for (const QString &path : first) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ScriptedPrompter prompter;
        App app(&prompter);
        RenamingTab *tab = find_part<RenamingTab>(&app);
        const auto run = [&](const QStringList &files, const QString &mode, const QString &value) {
            find_part<SortableFileList>(tab, "rename_file_list_frame")->clear();
            for (const QString &path : files)
                find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
            find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(mode);
            tab->_on_rename_mode_change(mode);
            find_part<QLineEdit>(tab, "rename_input")->setText(value);
            tab->run_rename();
            QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        };
        run(first, rename_mode::ORDERED_RENAMING, u"R-@"_s);
        const QStringList second = {dir.filePath(u"R-1.jpg"_s), dir.filePath(u"R-2.jpg"_s)};
        run(second, rename_mode::ORDERED_RENAMING, u"S-@"_s);
        const QStringList third = {dir.filePath(u"S-1.jpg"_s), dir.filePath(u"S-2.jpg"_s)};
        run(third, rename_mode::REMOVE_EXPRESSION, u"zzz"_s);  // renames nothing

        const QString folder = dir.dirName() + QDir::separator();
        QTRY_VERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));
        QVERIFY2(find_part<QPushButton>(tab, "btn_undo_rename")->toolTip().startsWith(u"Undo renaming of 2 files in %1, today "_s.arg(folder)),
                 qPrintable(find_part<QPushButton>(tab, "btn_undo_rename")->toolTip()));
        QCOMPARE(QAccessible::queryAccessibleInterface(find_part<QPushButton>(tab, "btn_undo_rename"))->text(QAccessible::Description),
                 find_part<QPushButton>(tab, "btn_undo_rename")->toolTip());
        // Its shortcut is shown with it.
        QVERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->toolTip().endsWith(
            u" (%1)"_s.arg(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText))));
        find_part<QPushButton>(tab, "btn_undo_rename")->click();
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(prompter.messages.last().message, u"Undid 2 renames."_s);
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"R-1.jpg"_s, u"R-2.jpg"_s}));
        QTRY_VERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));
        find_part<QPushButton>(tab, "btn_undo_rename")->click();
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"a.jpg"_s, u"b.jpg"_s}));
        QTest::qWait(100);
        QVERIFY(!find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));
    }

    // A run another program made while the window was open is offered once the window is
    // active again.
    void run_made_elsewhere_is_offered_on_return()
    {
        QTemporaryDir tmp;
        const QString file = tmp.filePath(u"a.jpg"_s);
        {
            QFile created(file);
            QVERIFY(created.open(QIODevice::WriteOnly));
        }
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QTest::qWait(100);
        QVERIFY(!find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));

        RenameJob elsewhere({{file}, rename_mode::ORDERED_RENAMING, u"R-@"_s, u"1"_s});
        QSignalSpy finished(&elsewhere, &BatchJob::finished);
        elsewhere.start();
        QVERIFY(finished.wait(60000));
        QEvent back(QEvent::ActivationChange);
        QCoreApplication::sendEvent(tab, &back);
        QTRY_VERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));
        QVERIFY2(find_part<QPushButton>(tab, "btn_undo_rename")->toolTip().startsWith(u"Undo renaming of 1 file in "_s),
                 qPrintable(find_part<QPushButton>(tab, "btn_undo_rename")->toolTip()));
    }

    // Dates in the pattern: the column shows the day each photo was taken, a photo without one
    // its modification day in the quiet colour with the reason, for the eye and for a screen
    // reader; the run names the files so, and Undo takes it back.
    void dates_in_the_pattern()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList files{
            write_test_file(dir.filePath(u"b.jpg"_s), photo_fixtures::jpeg_with(photo_fixtures::exif_block("2024:05:03 09:00:00"))),
            write_test_file(dir.filePath(u"a.jpg"_s), photo_fixtures::plain_jpeg()),
            write_test_file(dir.filePath(u"c.jpg"_s), photo_fixtures::jpeg_with(photo_fixtures::exif_block("2024:05:02 18:00:00")))};
        for (const QString &path : files)
            photo_fixtures::set_modified(path, QDateTime(QDate(2021, 3, 4), QTime(12, 0), Qt::LocalTime));
        const QByteArray b_bytes = read_test_file(files.at(0));
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);
        for (const QString &path : files)
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
        find_part<QLineEdit>(tab, "rename_input")->clear();
        QTest::keyClicks(find_part<QLineEdit>(tab, "rename_input"), u"{taken}_@@@"_s);

        const QStringList expected{u"2024-05-03_001.jpg"_s, u"2021-03-04_002.jpg"_s, u"2024-05-02_003.jpg"_s};
        QTRY_COMPARE(new_names(tab), expected);
        using Look = SortableFileList::ColumnCell::Look;
        const SortableFileList *list = find_part<SortableFileList>(tab, "rename_file_list_frame");
        QCOMPARE(list->second_column_cell(0)->look, Look::Plain);
        QCOMPARE(list->second_column_cell(1)->look, Look::Quiet);
        const QString reason = u"No date taken in this file: its modification date is used"_s;
        QCOMPARE(list->second_column_cell(1)->tooltip, reason);
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(find_part<SortableFileList>(tab, "rename_file_list_frame"));
        QVERIFY(rows && rows->childCount() == 3);
        QCOMPARE(rows->child(1)->text(QAccessible::Description), u"New name: 2021-03-04_002.jpg\n"_s + reason);
        QCOMPARE(rows->child(0)->text(QAccessible::Description), u"New name: 2024-05-03_001.jpg"_s);

        // Without {taken} nothing is a guess.
        find_part<QLineEdit>(tab, "rename_input")->setText(u"Trip-{name}"_s);
        QTRY_COMPARE(new_names(tab), (QStringList{u"Trip-b.jpg"_s, u"Trip-a.jpg"_s, u"Trip-c.jpg"_s}));
        QCOMPARE(list->second_column_cell(1)->look, Look::Plain);

        find_part<QLineEdit>(tab, "rename_input")->setText(u"{taken}_@@@"_s);
        QTRY_COMPARE(new_names(tab), expected);
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_rename"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
                 (QStringList{u"2021-03-04_002.jpg"_s, u"2024-05-02_003.jpg"_s, u"2024-05-03_001.jpg"_s}));
        QCOMPARE(read_test_file(dir.filePath(expected.at(0))), b_bytes);
        find_part<QPushButton>(tab, "btn_undo_rename")->click();
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}));
    }

    // Camera names to lower case, extension too, then to the day taken with numbers counted apart
    // for each day: the column shows each run's names before it, and two Undos give the camera's
    // names back.
    void change_case_then_count_each_day_apart()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList camera{u"IMG_1234.JPG"_s, u"IMG_1235.JPG"_s, u"IMG_1300.JPG"_s};
        const QByteArray days[] = {"2024:05:03 14:30:00", "2024:05:03 16:00:00", "2024:05:04 09:15:00"};
        for (int i = 0; i < 3; ++i)
            write_test_file(dir.filePath(camera.at(i)), photo_fixtures::jpeg_with(photo_fixtures::exif_block(days[i])));
        ShownWindow window;
        QVERIFY(window.show());
        RenamingTab *tab = window.tab;
        const auto run = [&](const QStringList &names, const QString &mode, const QStringList &expected) {
            for (const QString &name : names)
                find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(dir.filePath(name));
            choose_mode(tab, mode);
            QTRY_COMPARE(new_names(tab), expected);
            QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_rename"), Qt::LeftButton);
            QTRY_VERIFY(!find_part<RunController>(&window.app)->is_running());
            QCOMPARE(window.prompter.messages.last().title, u"Success"_s);
            QStringList sorted = expected;
            sorted.sort();
            QCOMPARE(dir.entryList(QDir::Files, QDir::Name), sorted);
        };

        const QStringList lower{u"img_1234.jpg"_s, u"img_1235.jpg"_s, u"img_1300.jpg"_s};
        find_part<QComboBox>(tab, "rename_case_menu")->setCurrentText(u"lower case"_s);
        find_part<QCheckBox>(tab, "rename_extension_check")->click();
        run(camera, u"Change case"_s, lower);

        find_part<QLineEdit>(tab, "rename_input")->setText(u"{taken:yyyy-MM-dd}_@@@"_s);
        find_part<QCheckBox>(tab, "rename_count_apart_check")->click();
        run(lower, u"Ordered renaming"_s, {u"2024-05-03_001.jpg"_s, u"2024-05-03_002.jpg"_s, u"2024-05-04_001.jpg"_s});

        for (const QStringList &back : {lower, camera}) {
            QTRY_VERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisible());
            find_part<QPushButton>(tab, "btn_undo_rename")->click();
            QTRY_VERIFY(!find_part<RunController>(&window.app)->is_running());
            QCOMPARE(dir.entryList(QDir::Files, QDir::Name), back);
        }
    }

    // A regular expression that cannot be read: the reason under the options row in red, no new
    // names, and Apply Rename says the same and renames nothing. A good one fills the column.
    void invalid_expression()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList names{u"IMG_1234.JPG"_s, u"IMG_1235.JPG"_s};
        ShownWindow window;
        QVERIFY(window.show());
        RenamingTab *tab = window.tab;
        for (const QString &name : names)
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(write_test_file(dir.filePath(name), QByteArray()));
        choose_mode(tab, rename_mode::REPLACE);
        find_part<QCheckBox>(tab, "rename_regex_check")->click();
        find_part<QLineEdit>(tab, "rename_input")->setText(u"IMG_(12"_s);
        find_part<QLineEdit>(tab, "rename_replace_input")->setText(u"x"_s);

        const QString reason = u"The expression is not valid: missing closing parenthesis at 7."_s;
        QLabel *shown = find_part<QLabel>(tab, "rename_field_error");
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(shown->text(), reason);
        QCOMPARE(shown->palette().color(shown->foregroundRole()), palette::color(palette::ERROR_RED));
        QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->toolTip(), reason);
        for (const QString &name : new_names(tab))
            QVERIFY2(name.isEmpty() || name == u"?"_s, qPrintable(name));

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_rename"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&window.app)->is_running());
        QCOMPARE(window.prompter.messages.size(), 1);
        QCOMPARE(window.prompter.messages.front().kind, RunOutcome::Kind::Error);
        QCOMPARE(window.prompter.messages.front().title, u"Error"_s);
        QCOMPARE(window.prompter.messages.front().message, reason);
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), names);

        // Groups in the replacement, and letters of either case found with Match case off.
        find_part<QCheckBox>(tab, "rename_match_case_check")->click();
        find_part<QLineEdit>(tab, "rename_input")->setText(u"img_(\\d+)"_s);
        find_part<QLineEdit>(tab, "rename_replace_input")->setText(u"photo-$1"_s);
        QTRY_VERIFY(!shown->isVisible());
        QTRY_COMPARE(new_names(tab), (QStringList{u"photo-1234.JPG"_s, u"photo-1235.JPG"_s}));
    }

    // A folder of 200 photos from several days, one in ten without a date taken: the column
    // fills batch by batch, and the run names every file as the column said, in list order.
    void two_hundred_photos_by_the_day_taken()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QStringList files;
        QStringList expected;
        QList<bool> undated;
        for (int i = 0; i < 200; ++i) {
            const int day = 3 + i / 50;
            const bool without = i % 10 == 7;
            const QByteArray taken = "2024:05:0" + QByteArray::number(day) + " 12:00:00";
            files.append(write_test_file(dir.filePath(u"IMG_%1.JPG"_s.arg(i, 4, 10, QLatin1Char('0'))),
                                         photo_fixtures::jpeg_with(without ? QByteArray() : photo_fixtures::exif_block(taken))));
            photo_fixtures::set_modified(files.last(), QDateTime(QDate(2023, 1, 1), QTime(8, 0), Qt::LocalTime));
            expected.append((without ? u"2023-01-01"_s : u"2024-05-0%1"_s.arg(day)) + u"_%1.JPG"_s.arg(i + 1, 3, 10, QLatin1Char('0')));
            undated.append(without);
        }
        ScriptedPrompter prompter;
        App app(&prompter);
        RenamingTab *tab = find_part<RenamingTab>(&app);
        tab->_on_rename_mode_change(rename_mode::ORDERED_RENAMING);
        for (const QString &path : files)
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
        find_part<QLineEdit>(tab, "rename_input")->setText(u"{taken:yyyy-MM-dd}_@@@"_s);

        QTRY_COMPARE(new_names(tab), expected);
        const SortableFileList *list = find_part<SortableFileList>(tab, "rename_file_list_frame");
        for (int row = 0; row < 200; ++row) {
            QCOMPARE(list->second_column_cell(row)->look == SortableFileList::ColumnCell::Look::Quiet,
                     undated.at(row));
        }
        tab->run_rename();
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QStringList on_disk = dir.entryList(QDir::Files, QDir::Name);
        expected.sort();
        QCOMPARE(on_disk, expected);
    }

    // After a run, Ctrl+Z in a text field takes back the typing there and leaves the files as
    // they are; elsewhere in the window it is Undo Rename.
    void ctrl_z_in_a_field_undoes_typing()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QStringList files;
        for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            files.append(dir.filePath(name));
        }
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);  // after the start-up timer
        for (const QString &path : files)
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
        find_part<QLineEdit>(tab, "rename_input")->setText(u"N-@"_s);
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_rename"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QVERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisible());
        const QStringList renamed{u"N-1.jpg"_s, u"N-2.jpg"_s};
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), renamed);

        for (QLineEdit *field : {find_part<QLineEdit>(tab, "rename_input"), find_part<QLineEdit>(tab, "rename_start_input")}) {
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            const QString before = field->text();
            QTest::keyClicks(field, u"abc"_s);
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(field->text(), before);
        }
        QTest::qWait(50);
        QVERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), renamed);
        QVERIFY(find_part<QPushButton>(tab, "btn_undo_rename")->isVisible());

        find_part<SortableFileList>(tab, "rename_file_list_frame")->setFocus();
        QTRY_VERIFY(find_part<SortableFileList>(tab, "rename_file_list_frame")->hasFocus());
        QTest::keyClick(find_part<SortableFileList>(tab, "rename_file_list_frame"), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(prompter.messages.size(), 2);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());
        QCOMPARE(prompter.messages.last().message, u"Undid 2 renames."_s);
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"a.jpg"_s, u"b.jpg"_s}));
    }

    void field_error_shows_as_text_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("field");  // the field the run would refuse
        QTest::addColumn<QString>("reason");
        QTest::newRow("X not an integer") << rename_mode::AFTER_X_CHARACTERS << u"3a"_s << u"1"_s
                                          << u"rename_input"_s << u"Value must be an integer for 'X characters'."_s;
        QTest::newRow("start not an integer") << rename_mode::ORDERED_RENAMING << u"@"_s << u"one"_s
                                              << u"rename_start_input"_s << u"Start Number must be an integer."_s;
        QTest::newRow("start out of range")
            << rename_mode::ORDERED_RENAMING << u"@"_s << u"9223372036854775808"_s << u"rename_start_input"_s
            << u"Start Number must be an integer from -9223372036854775808 to 9223372036854775807."_s;
        // The run takes the pattern but stops at the first name: the pattern is what to change.
        QTest::newRow("separator in the pattern") << rename_mode::ORDERED_RENAMING << u"a/@"_s << u"1"_s
                                                  << u"rename_input"_s << u"A name cannot contain \"/\"."_s;
    }

    // A value the run would refuse says why in words under the options row, in the error colour,
    // to the eye and to a screen reader; a good value takes the words away again.
    void field_error_shows_as_text()
    {
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, start);
        QFETCH(QString, field);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        QFile file(QDir(tmp.path()).filePath(u"a.jpg"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);  // after the start-up timer
        find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(file.fileName());
        find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(mode);
        tab->_on_rename_mode_change(mode);
        const QString tip = tab->findChild<QLineEdit *>(field)->toolTip();
        find_part<QLineEdit>(tab, "rename_input")->setText(value);
        find_part<QLineEdit>(tab, "rename_start_input")->setText(start);

        QLabel *shown = nullptr;
        QTRY_VERIFY((shown = tab->findChild<QLabel *>(u"rename_field_error"_s)) && shown->isVisible());
        QCOMPARE(shown->text(), reason);
        QCOMPARE(shown->palette().color(shown->foregroundRole()), palette::color(palette::ERROR_RED));
        // Under the options row, above the buttons.
        const QLineEdit *wrong = tab->findChild<QLineEdit *>(field);
        QVERIFY(shown->mapTo(tab, QPoint()).y() >= wrong->mapTo(tab, QPoint(0, wrong->height())).y());
        QVERIFY(shown->mapTo(tab, QPoint(0, shown->height())).y() <= find_part<QPushButton>(tab, "btn_add_rename")->mapTo(tab, QPoint()).y());
        QAccessibleInterface *label = QAccessible::queryAccessibleInterface(shown);
        QVERIFY(label);
        QCOMPARE(label->text(QAccessible::Name), reason);
        QVERIFY(label->text(QAccessible::Description).contains(wrong->accessibleName()));
        QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLineEdit *>(wrong))->text(QAccessible::Description),
                 reason);
        QCOMPARE(wrong->toolTip(), reason);
        // The field is labelled by the reason, which a screen reader finds from the field.
        const auto labels_of = [](const QLineEdit *edit) {
            QList<QObject *> labels;
            const auto relations = QAccessible::queryAccessibleInterface(const_cast<QLineEdit *>(edit))->relations(QAccessible::Label);
            for (const auto &relation : relations)
                labels.append(relation.first->object());
            return labels;
        };
        QCOMPARE(labels_of(wrong), QList<QObject *>{shown});

        // A value the run takes: no words, and the field's own tip again.
        find_part<QLineEdit>(tab, "rename_input")->setText(u"2"_s);
        find_part<QLineEdit>(tab, "rename_start_input")->setText(u"1"_s);
        QTRY_VERIFY(!shown->isVisible());
        QCOMPARE(wrong->toolTip(), tip);
        QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLineEdit *>(wrong))->text(QAccessible::Description),
                 tip);
        QVERIFY(labels_of(wrong).isEmpty());
    }

#ifdef Q_OS_UNIX
    // A run killed at a random instant, as a crash stops it; the window started afterwards offers
    // Undo Rename, which gives every renamed file its name back, and its box says what it did.
    // AMBREL_KILL_ROUNDS and AMBREL_KILL_FILES make the test longer by hand (10 rounds of 10,000).
    void killed_run_is_offered_for_undo_after_a_restart()
    {
        const int rounds = qEnvironmentVariableIntValue("AMBREL_KILL_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("AMBREL_KILL_ROUNDS") : 1;
        const int count = qEnvironmentVariableIntValue("AMBREL_KILL_FILES") > 0
            ? qEnvironmentVariableIntValue("AMBREL_KILL_FILES") : 3000;
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir tmp;
            const QString folder = tmp.filePath(u"files"_s);
            const QString state = tmp.filePath(u"state"_s);
            QVERIFY(QDir().mkpath(folder));
            qputenv("XDG_STATE_HOME", QFile::encodeName(state));
            const QStringList names = make_named_files(folder, count);
            // The whole run takes about 1 ms per 100 files here; the kill may also come after it.
            const KilledRename killed =
                rename_and_kill(folder, names, state, u"IMG-@@@@@"_s, random, std::max(20, count / 80));
            const QString context = u"seed %1, round %2: killed after %3 renames%4"_s.arg(seed).arg(round).arg(
                killed.renamed).arg(killed.finished ? u" (the run was over)"_s : QString());
            qInfo("%s", qPrintable(context));

            ScriptedPrompter prompter;
            App app(&prompter);
            RenamingTab *tab = find_part<RenamingTab>(&app);
            if (killed.renamed == 0) {
                QTest::qWait(200);
                QVERIFY2(!find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab), qPrintable(context));
                QCOMPARE(names_not_back(folder, names), QStringList());
                continue;
            }
            QTRY_VERIFY2(find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab), qPrintable(context));
            find_part<QPushButton>(tab, "btn_undo_rename")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!find_part<RunController>(&app)->is_running() && prompter.messages.size() == 1, 120000);
            const QString said = prompter.messages.first().message;
            QCOMPARE(names_not_back(folder, names), QStringList());
            QVERIFY2(said.contains(killed.renamed == 1 ? u"Undid 1 rename."_s : u"Undid %1 renames."_s.arg(killed.renamed)), qPrintable(context + u": "_s + said));
            QVERIFY2(killed.finished || said.startsWith(u"The rename run did not reach its end."_s), qPrintable(said));
            // The files given back are listed again, and Undo is not offered twice.
            QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files().size(), killed.renamed);
            QVERIFY(!find_part<QPushButton>(tab, "btn_undo_rename")->isVisibleTo(tab));
        }
    }
#endif

    void empty_list_warns()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTest::mouseClick(find_part<QPushButton>(&app, "btn_run_rename"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.front().kind, RunOutcome::Kind::Warning);
        QCOMPARE(prompter.messages.front().title, u"Warning"_s);
        QCOMPARE(prompter.messages.front().message, u"No files selected."_s);
    }
};

QTEST_MAIN(TestRenameTab)
#include "test_rename_tab.moc"
