/*
 * Works a SortableFileList with mouse clicks, keys and menu actions, then checks the row order,
 * the selection, painted pixels and the accessible texts. Before each test init() fills a new list
 * with a.txt to e.txt, so an order can be written as letters, such as "acdbe", and cleanup()
 * deletes the list. The files lie in one temporary directory that outlasts the single tests, which
 * also lets them check that removing a row leaves the disk alone. Tests of the whole window build
 * an App with a ScriptedPrompter and look up its parts by name. The colour checks rely on
 * initTestCase() having applied the application's look first.
 */
#include "app/app.h"
#include "converting/gui/converting_tab.h"
#include "file_list/file_list_model.h"
#include "file_list/gui/sortable_file_list.h"
#include "photo_fixtures.h"
#include "renaming/gui/renaming_tab.h"
#include "scripted_prompter.h"
#include "test_files.h"
#include "look/palette.h"
#include "look/style.h"
#include "window_parts.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <numeric>

using namespace Qt::StringLiterals;

// Selecting, removing and moving rows with the mouse, the keyboard and the row menu; what the
// list tells about itself (count line, empty hint).
class TestFileListActions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Has no parent: init() makes it before each test or data row, and cleanup() deletes it
    // afterwards.
    SortableFileList *m_list = nullptr;

    // Gives the base names in the order of the rows passed in, so rows {2, 0} of the starting list
    // read "ca". Each row must exist, since at() does not allow an index out of range.
    QString letters(const QList<int> &rows) const
    {
        QString text;
        for (int row : rows)
            text += QFileInfo(m_list->get_files().at(row)).baseName();
        return text;
    }
    QString order() const
    {
        // Numbers the rows 0 to n - 1, so five files give {0, 1, 2, 3, 4} and an empty list gives
        // an empty text.
        QList<int> all(m_list->get_files().size());
        std::iota(all.begin(), all.end(), 0);
        return letters(all);
    }
    // Null when no entry has exactly this caption. menu_sorts() relies on that to show that an
    // entry is absent.
    static QAction *action_named(QMenu *menu, const QString &caption)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == caption)
                return action;
        }
        return nullptr;
    }
    // In viewport coordinates, which both the simulated clicks and make_context_menu() are given.
    QPoint row_centre(int row) const { return m_list->visualRect(m_list->list_model()->index(row)).center(); }

    static QString accessible_text(QWidget *widget, QAccessible::Text kind)
    {
        // Qt keeps and owns the interface, so it is not deleted here. A widget without one yields
        // a text of its own that no check expects, so it cannot pass for an empty description.
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget);
        return interface ? interface->text(kind) : u"(not accessible)"_s;
    }

    // The first x from left (inclusive) to right (exclusive) where the image has a lit pixel
    // (text: white, gold or dim grey on the black and dark grey backgrounds) between the lines
    // top and bottom, or -1.
    static int first_lit_x(const QImage &image, int top, int bottom, int left, int right)
    {
        // Goes column by column, so the result is the leftmost lit pixel on whichever line it
        // lies. The caller must keep the bounds inside the image.
        for (int x = left; x < right; ++x) {
            for (int y = top; y <= bottom; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // The brightest channel decides, because gold has little blue: a pixel of 212,
                // 175, 55 counts through its 212, while a grey of 60, 60, 60 does not.
                if (std::max({pixel.red(), pixel.green(), pixel.blue()}) > 110)
                    return x;
            }
        }
        return -1;
    }

    // One step of a script: "click 2", "shift 3", "ctrl 0", "lock", or a key sequence ("Alt+Up").
    void perform(const QString &step)
    {
        // A space marks a mouse step: "shift 3" splits into two words, while "Alt+Up" stays one
        // and is taken as keys.
        const QStringList words = step.split(u' ');
        if (words.size() == 2) {
            // A first word other than "shift" or "ctrl" gives a plain click, which is how "click"
            // itself is handled.
            const Qt::KeyboardModifiers modifiers = words[0] == u"shift"_s  ? Qt::ShiftModifier
                                                    : words[0] == u"ctrl"_s ? Qt::ControlModifier
                                                                            : Qt::NoModifier;
            QTest::mouseClick(m_list->viewport(), Qt::LeftButton, modifiers, row_centre(words[1].toInt()));
        } else if (step == u"lock"_s) {
            m_list->set_locked(true);
        } else {
            // Keys go to the list, which holds the focus, whereas the clicks above go to the
            // viewport, where the rows are.
            QTest::keySequence(m_list, QKeySequence(step));
        }
    }

private slots:
    // The program's own look: what is checked here is drawn on its black.
    void initTestCase() { style::apply_application_look(*qApp); }

    // Runs before each data row as well, and writes the files anew, so one that a test deleted is
    // back for the next.
    void init()
    {
        m_list = new SortableFileList;
        // High enough for all five rows, so each can be clicked without scrolling.
        m_list->resize(300, 400);
        for (QChar c : u"abcde"_s)
            m_list->add_file(write_test_file(QDir(m_tmp.path()).filePath(QString(c) + u".txt"_s)));
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list));
    }

    void cleanup() { delete m_list; }

    // "order" lists all rows from the top, "selected" only the selected ones, and "current" is the
    // row the keys start from. An empty text means none.
    void keys_and_clicks_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("current");
        QTest::newRow("click selects one row") << QStringList{u"click 1"_s, u"click 2"_s} << u"abcde"_s << u"c"_s << u"c"_s;
        QTest::newRow("shift+click extends") << QStringList{u"click 1"_s, u"shift 3"_s} << u"abcde"_s << u"bcd"_s << u"d"_s;
        // The range grows from the first click at d; the current row is the end that moved, a.
        QTest::newRow("shift+click upwards") << QStringList{u"click 3"_s, u"shift 0"_s} << u"abcde"_s << u"abcd"_s << u"a"_s;
        // The selection goes a, ac, ace, then c is taken away again. The current row is still c,
        // the last one clicked, although it is no longer selected.
        QTest::newRow("ctrl+click adds and takes away")
            << QStringList{u"click 0"_s, u"ctrl 2"_s, u"ctrl 4"_s, u"ctrl 2"_s} << u"abcde"_s << u"ae"_s << u"c"_s;
        // Selecting everything leaves the current row where the click put it.
        QTest::newRow("ctrl+A") << QStringList{u"click 1"_s, u"Ctrl+A"_s} << u"abcde"_s << u"abcde"_s << u"b"_s;
        // The first Del removes b and selects c, which moved up into its place; the second removes
        // c and selects d. Repeated presses thus need no new click.
        QTest::newRow("delete walks down the list")
            << QStringList{u"click 1"_s, u"Del"_s, u"Del"_s} << u"ade"_s << u"d"_s << u"d"_s;
        // No row follows the removed one, so the selection falls back to the new last row.
        QTest::newRow("backspace on the last row") << QStringList{u"click 4"_s, u"Backspace"_s} << u"abcd"_s << u"d"_s << u"d"_s;
        QTest::newRow("delete a range") << QStringList{u"click 1"_s, u"shift 3"_s, u"Del"_s} << u"ae"_s << u"e"_s << u"e"_s;
        // The selection goes to the row now at the first removed index: here index 0, which is b.
        // In the range above it was index 1, which is e.
        QTest::newRow("delete scattered rows")
            << QStringList{u"click 0"_s, u"ctrl 2"_s, u"ctrl 3"_s, u"Del"_s} << u"be"_s << u"b"_s << u"b"_s;
        QTest::newRow("delete everything") << QStringList{u"Ctrl+A"_s, u"Del"_s} << u""_s << u""_s << u""_s;
        // Row a is current but not selected, and Del goes by the selection.
        QTest::newRow("delete without a selection") << QStringList{u"Del"_s} << u"abcde"_s << u""_s << u"a"_s;
        // Locking stops changes to the rows, not selecting: the click still takes effect, Del and
        // Alt+Up do not.
        QTest::newRow("locked list keeps its rows")
            << QStringList{u"lock"_s, u"click 1"_s, u"Del"_s, u"Alt+Up"_s} << u"abcde"_s << u"b"_s << u"b"_s;
        QTest::newRow("arrows") << QStringList{u"click 0"_s, u"Down"_s, u"Down"_s, u"Up"_s} << u"abcde"_s << u"b"_s << u"b"_s;
        QTest::newRow("end and home") << QStringList{u"click 2"_s, u"End"_s} << u"abcde"_s << u"e"_s << u"e"_s;
        QTest::newRow("home") << QStringList{u"click 2"_s, u"Home"_s} << u"abcde"_s << u"a"_s << u"a"_s;
        // All the rows fit in the view, so one page down reaches the last row.
        QTest::newRow("page down") << QStringList{u"click 1"_s, u"PgDown"_s} << u"abcde"_s << u"e"_s << u"e"_s;
        QTest::newRow("shift+down extends") << QStringList{u"click 1"_s, u"Shift+Down"_s} << u"abcde"_s << u"bc"_s << u"c"_s;
        // c and d pass b together and stay selected, and the current row goes along with its file
        // d.
        QTest::newRow("alt+up moves a block")
            << QStringList{u"click 2"_s, u"shift 3"_s, u"Alt+Up"_s} << u"acdbe"_s << u"cd"_s << u"d"_s;
        // a cannot go higher and stays, but c still moves past b, so one blocked row does not hold
        // back the others.
        QTest::newRow("alt+up at the top stays")
            << QStringList{u"click 0"_s, u"ctrl 2"_s, u"Alt+Up"_s} << u"acbde"_s << u"ac"_s << u"c"_s;
        // Each selected row changes places with the one below it: a with b, and c with d.
        QTest::newRow("alt+down moves scattered rows")
            << QStringList{u"click 0"_s, u"ctrl 2"_s, u"Alt+Down"_s} << u"badce"_s << u"ac"_s << u"c"_s;
        // e is blocked at the bottom, and d must not jump over it, since that would reverse the
        // two selected rows.
        QTest::newRow("alt+down at the bottom stays")
            << QStringList{u"click 3"_s, u"shift 4"_s, u"Alt+Down"_s} << u"abcde"_s << u"de"_s << u"e"_s;
    }

    void keys_and_clicks()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, order);
        QFETCH(QString, selected);
        QFETCH(QString, current);
        for (const QString &step : steps)
            perform(step);
        // The fetched column hides the method of the same name, hence this->.
        QCOMPARE(this->order(), order);
        QCOMPARE(letters(m_list->selected_rows()), selected);
        const QModelIndex current_index = m_list->currentIndex();
        // After everything is deleted there is no current row, and an invalid index must not reach
        // letters().
        QCOMPARE(current_index.isValid() ? letters({current_index.row()}) : QString(), current);
        // -1 means no row is highlighted: keys and clicks must not set the highlight that belongs
        // to dragging.
        QCOMPARE(m_list->list_model()->highlighted_row(), -1);
        QCOMPARE(m_tmp.path().isEmpty() ? 0 : QDir(m_tmp.path()).entryList(QDir::Files).size(), 5);  // disk untouched
    }

    void selection_look_differs_from_the_drag_highlight()
    {
        perform(u"click 1"_s);
        QVERIFY(m_list->hasFocus());
        const QImage image = m_list->viewport()->grab().toImage();
        // Inside the current row's 2 px ring.
        const QPoint left_of_text(m_list->visualRect(m_list->list_model()->index(1)).left() + 5, row_centre(1).y());
        // The grabbed image is measured in device pixels: at a ratio of 2 the point (5, 30) is
        // read at (10, 60).
        const QColor fill = image.pixelColor(left_of_text * image.devicePixelRatio());
        QCOMPARE(fill.name(), palette::color(palette::SELECTED_ROW).name());
    }

    void context_menu_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("menu_row");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("remaining");
        // The menu works on the row under the pointer: d is copied and removed although b was
        // selected when the menu was asked for.
        QTest::newRow("on an unselected row") << QStringList{u"click 1"_s} << 3 << u"d"_s << u"abce"_s;
        // Here the row under the pointer is part of the selection, so the actions take both files,
        // with one path per line.
        QTest::newRow("on a selected row keeps the selection")
            << QStringList{u"click 0"_s, u"ctrl 3"_s} << 3 << u"a\nd"_s << u"bce"_s;
    }

    void context_menu()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, menu_row);
        QFETCH(QString, copied);
        QFETCH(QString, remaining);
        for (const QString &step : steps)
            perform(step);
        QList<QUrl> opened;
        // Replaces the opening of folders, so the test records the URL and no file manager starts;
        // true reports success.
        m_list->open_url = [&opened](const QUrl &url) {
            opened.append(url);
            return true;
        };
        // The caller owns the menu. It is never shown here: its actions are triggered directly.
        const std::unique_ptr<QMenu> menu(m_list->make_context_menu(row_centre(menu_row)));
        QVERIFY(menu);
        QStringList captions;
        for (QAction *action : menu->actions())
            captions.append(action->text());
        // The positions matter, because the tests below fetch entries by index. The empty caption
        // at index 3 is the separator, so Move Up is 4 and Move Down is 5.
        QCOMPARE(captions, (QStringList{u"Remove from List"_s, u"Open Containing Folder"_s, u"Copy Path"_s, QString(),
                                        u"Move Up"_s, u"Move Down"_s, u"Sort Naturally"_s}));
        // The list's own keys for removing and moving show beside the entries.
        for (const auto &[entry, key] : {std::pair{0, QKeySequence(QKeySequence::Delete)},
                                         std::pair{4, QKeySequence(Qt::ALT | Qt::Key_Up)},
                                         std::pair{5, QKeySequence(Qt::ALT | Qt::Key_Down)}}) {
            QCOMPARE(menu->actions().at(entry)->shortcut(), key);
            // Some platforms hide shortcuts in context menus by default, so having the key set is
            // not enough for it to be seen.
            QVERIFY(menu->actions().at(entry)->isShortcutVisibleInContextMenu());
        }

        // Copying and opening come before removing, because they need the rows that the last
        // action takes off the list.
        menu->actions().at(2)->trigger();
        QString expected;
        // Turns "a\nd" into two full paths with one line break between them and none at the end.
        for (const QString &letter : copied.split(u'\n'))
            expected += (expected.isEmpty() ? u""_s : u"\n"_s) + QDir(m_tmp.path()).filePath(letter + u".txt"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        menu->actions().at(1)->trigger();
        // The folder is opened once, even when two selected files lie in it.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_tmp.path())});

        menu->actions().at(0)->trigger();
        QCOMPARE(order(), remaining);
        // The rows are gone from the list, but all five files are still on the disk.
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::Files).size(), 5);
    }

    void open_folder_without_a_program_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("a program opens it: nothing to say") << true;
        QTest::newRow("nothing opens folders: a box says so") << false;
    }

    void open_folder_without_a_program()
    {
        QFETCH(bool, opens);
        ScriptedPrompter prompter;
        m_list->set_prompter(&prompter);
        // Stands in for the system's answer: false means that no program could open the folder.
        m_list->open_url = [opens](const QUrl &) { return opens; };
        const std::unique_ptr<QMenu> menu(m_list->make_context_menu(row_centre(2)));
        menu->actions().at(1)->trigger();
        // One message on failure and none on success, since an opened folder speaks for itself.
        QCOMPARE(prompter.messages.size(), opens ? 0 : 1);
        if (!opens) {
            QCOMPARE(prompter.messages.front().kind, RunOutcome::Kind::Warning);
            // The user sees the folder in the platform's own spelling, with backslashes on
            // Windows, so the expected text is converted too.
            QVERIFY(prompter.messages.front().message.contains(QDir::toNativeSeparators(m_tmp.path())));
        }
    }

    void keyboard_menu_data()
    {
        QTest::addColumn<bool>("shift_f10");
        QTest::newRow("Menu key") << false;
        QTest::newRow("Shift+F10") << true;
    }

    // From the keyboard the menu belongs to the current row and opens below it, not at the
    // pointer.
    void keyboard_menu()
    {
        QFETCH(bool, shift_f10);
        // The keys move the current row to 2 while the last click was on row 0, so a menu that
        // followed the mouse would belong to the wrong row.
        for (const QString &step : {u"click 0"_s, u"Down"_s, u"Down"_s})
            perform(step);
        if (shift_f10) {
            QTest::keyClick(m_list, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // What the platform sends for the Menu key: a keyboard menu event at the pointer.
            const QPoint pointer(5, m_list->height() - 5);
            QContextMenuEvent event(QContextMenuEvent::Keyboard, pointer, m_list->mapToGlobal(pointer));
            QApplication::sendEvent(m_list, &event);
        }
        // The key event has returned with the menu still open, so it can be fetched as the active
        // popup.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 7);
        QCOMPARE(menu->actions().at(0)->text(), u"Remove from List"_s);
        const QRect row = m_list->visualRect(m_list->list_model()->index(2));
        // bottomLeft() lies on the row's last line, so one more is the first line below: a row
        // from 40 to 59 puts the menu at 60.
        QCOMPARE(menu->pos().y(), m_list->viewport()->mapToGlobal(row.bottomLeft()).y() + 1);
        menu->close();
        QCOMPARE(letters(m_list->selected_rows()), u"c"_s);
    }

    void no_menu_off_the_rows()
    {
        const QRect last = m_list->visualRect(m_list->list_model()->index(4));
        // The point is in the empty part of the list, 40 px under the last row; null tells the
        // caller that there is no menu to show.
        QVERIFY(!m_list->make_context_menu(last.bottomLeft() + QPoint(0, 40)));
    }

    void locked_menu_cannot_remove()
    {
        m_list->set_locked(true);
        const std::unique_ptr<QMenu> menu(m_list->make_context_menu(row_centre(0)));
        // A locked list still offers what leaves its rows alone: removing is disabled, copying the
        // path is not.
        QVERIFY(!menu->actions().at(0)->isEnabled());
        QVERIFY(menu->actions().at(2)->isEnabled());
        // Without this function the menu has no entry for the date taken. It returns one zero per
        // path, since only the state of the entries counts here, and the menu is built anew to
        // include it.
        m_list->dates_taken = [](const QStringList &paths) { return std::vector<qint64>(size_t(paths.size())); };
        const std::unique_ptr<QMenu> sorting(m_list->make_context_menu(row_centre(0)));
        for (const QString &caption : {u"Sort Naturally"_s, u"Sort by Date Taken"_s, u"Move Up"_s, u"Move Down"_s})
            QVERIFY(!action_named(sorting.get(), caption)->isEnabled());
    }

    // The menu's moves do what Alt+Up and Alt+Down do in the list.
    void menu_moves_rows()
    {
        // With b and c selected, Move Down gives "adbce". Two moves up then lead through "abcde"
        // to "bcade".
        for (const QString &step : {u"click 1"_s, u"shift 2"_s})
            perform(step);
        std::unique_ptr<QMenu> menu(m_list->make_context_menu(row_centre(2)));
        action_named(menu.get(), u"Move Down"_s)->trigger();
        QCOMPARE(order(), u"adbce"_s);
        // Row 2 now holds b, which is selected, so asking for the menu there keeps both rows
        // selected.
        menu.reset(m_list->make_context_menu(row_centre(2)));
        action_named(menu.get(), u"Move Up"_s)->trigger();
        // The same menu is used twice: its action works on the rows as they are when triggered,
        // not as they were when it was built.
        action_named(menu.get(), u"Move Up"_s)->trigger();
        QCOMPARE(order(), u"bcade"_s);
        QCOMPARE(letters(m_list->selected_rows()), u"bc"_s);
    }

    // The menu's orders move the rows, and the selection goes with its files, as after the
    // buttons; the dates taken are read under the busy cursor.
    void menu_sorts()
    {
        m_list->selectionModel()->setCurrentIndex(m_list->list_model()->index(1), QItemSelectionModel::ClearAndSelect);
        std::unique_ptr<QMenu> menu(m_list->make_context_menu(row_centre(1)));
        QVERIFY(!action_named(menu.get(), u"Sort by Date Taken"_s));  // no dates without the window
        m_list->dates_taken = [](const QStringList &paths) {
            const bool busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            std::vector<qint64> keys(size_t(paths.size()));
            // The lowest key comes first: 'z' minus the letter makes 25 for a and 21 for e, so the
            // order is reversed. Without the busy cursor each key is 0, nothing tells the files
            // apart and the expected order fails.
            for (qsizetype i = 0; i < paths.size(); ++i)  // e, d, c, b, a under the busy cursor only
                keys[size_t(i)] = busy ? 'z' - QFileInfo(paths.at(i)).baseName().at(0).unicode() : 0;
            return keys;
        };
        // A new menu is needed, because whether the date entry exists is decided when the menu is
        // built.
        menu.reset(m_list->make_context_menu(row_centre(1)));
        action_named(menu.get(), u"Sort by Date Taken"_s)->trigger();
        QCOMPARE(order(), u"edcba"_s);
        QCOMPARE(letters(m_list->selected_rows()), u"b"_s);
        // The busy cursor must be taken off again after the sort, or the whole application would
        // keep it.
        QVERIFY(!QApplication::overrideCursor());

        // Natural order, in each tab of the window, which reads the dates of photos.
        ScriptedPrompter prompter;
        // The prompter is declared before the window that uses it, so it is destroyed after it.
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QDir dir(m_tmp.path());
        using namespace photo_fixtures;
        // The files are added as x10, x9, X1. By number they run X1, x9, x10, and by date x10
        // (2020), X1 (2022), x9 (2024), so neither sort can pass by leaving the rows alone. The
        // capital X shows that case does not affect the natural order.
        const QString x10 = write_test_file(dir.filePath(u"x10.jpg"_s), jpeg_with(exif_block("2020:01:01 00:00:00")));
        const QString x9 = write_test_file(dir.filePath(u"x9.jpg"_s), jpeg_with(exif_block("2024:01:01 00:00:00")));
        const QString x1 = write_test_file(dir.filePath(u"X1.jpg"_s), jpeg_with(exif_block("2022:01:01 00:00:00")));
        auto *tabs = find_part<QTabWidget>(&app, "tabview");
        for (const char *name : {"rename_file_list_frame", "convert_file_list_frame"}) {
            auto *list = find_part<SortableFileList>(&app, name);
            // The page must be the shown one before its rows are measured; each list's parent is
            // its page in the tab widget.
            tabs->setCurrentWidget(list->parentWidget());
            for (const QString &path : {x10, x9, x1})
                list->add_file(path);
            // Taken once and used for both menus: it stays the centre of the top row, whichever
            // file is there.
            const QPoint first = list->visualRect(list->list_model()->index(0)).center();
            const std::unique_ptr<QMenu> natural(list->make_context_menu(first));
            action_named(natural.get(), u"Sort Naturally"_s)->trigger();
            QCOMPARE(list->get_files(), (QStringList{x1, x9, x10}));
            // The menu was asked for on x10 at the top, which selected it, and the selection
            // followed that file down to row 2.
            QCOMPARE(list->selected_rows(), QList<int>{2});
            const std::unique_ptr<QMenu> taken(list->make_context_menu(first));
            action_named(taken.get(), u"Sort by Date Taken"_s)->trigger();
            QCOMPARE(list->get_files(), (QStringList{x10, x1, x9}));
        }
    }

    void count_line_and_empty_hint()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        struct Tab
        {
            SortableFileList *list;
            const char *count_name;
            QString hint;
        };
        // The two hints differ, so each tab is checked against its own wording.
        const Tab tabs[] = {
            {find_part<SortableFileList>(&app, "rename_file_list_frame"), "rename_file_count", u"Drop files or folders here"_s},
            {find_part<SortableFileList>(&app, "convert_file_list_frame"), "convert_file_count", u"Drop images or folders here"_s},
        };
        for (const Tab &tab : tabs) {
            find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(tab.list->parentWidget());
            auto *count = app.findChild<QLabel *>(QLatin1StringView(tab.count_name));
            QVERIFY(count);
            QCOMPARE(tab.list->empty_hint(), tab.hint);
            // What a screen reader hears: the count line's text, and the hint while it shows.
            const auto counted = [count](const QString &text) {
                return count->text() == text && accessible_text(count, QAccessible::Name) == text;
            };
            // Asked afresh at each call, because the description has to switch between the hint
            // and the keys as rows come and go.
            const auto hint_heard = [&tab] { return accessible_text(tab.list, QAccessible::Description); };
            QVERIFY(counted(u"No files"_s));
            QCOMPARE(hint_heard(), tab.hint);
            for (const char *name : {"p.png", "q.png", "r.png"})
                tab.list->add_file(write_test_file(QDir(m_tmp.path()).filePath(QLatin1StringView(name))));
            QVERIFY(counted(u"3 files"_s));
            // Once there are rows, the keys that work them.
            QCOMPARE(hint_heard(), SortableFileList::keys_description());
            // The key is written in the platform's own spelling, as a user would read it.
            QVERIFY(hint_heard().contains(QKeySequence(Qt::SHIFT | Qt::Key_F10).toString(QKeySequence::NativeText)));
            // Selects the first and third rows, leaving one between them, so the count must drop
            // from three to one and use the singular.
            tab.list->selectionModel()->select(tab.list->list_model()->index(0), QItemSelectionModel::Select);
            tab.list->selectionModel()->select(tab.list->list_model()->index(2), QItemSelectionModel::Select);
            tab.list->remove_selected_rows();
            QVERIFY(counted(u"1 file"_s));
            // Clearing must bring back both the count line and the hint of a list that never had
            // files.
            tab.list->clear();
            QVERIFY(counted(u"No files"_s));
            QCOMPARE(hint_heard(), tab.hint);
        }
    }

    void hint_is_painted_only_while_empty()
    {
        // Paints the viewport with the given hint and returns the picture, so two hints can be
        // compared without knowing font or position.
        const auto looks_with_hint = [this](const QString &hint) {
            m_list->set_empty_hint(hint);
            return m_list->viewport()->grab().toImage();
        };
        // With rows present the hint must change no pixel; once the list is empty, the same
        // comparison must differ.
        QCOMPARE(looks_with_hint(u"Drop files or folders here"_s), looks_with_hint(QString()));
        m_list->clear();
        QVERIFY(looks_with_hint(u"Drop files or folders here"_s) != looks_with_hint(QString()));
    }

    void ctrl_o_adds_files_on_the_shown_tab()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Shortcuts reach only an active window, so being visible is not enough for the key press
        // below.
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        const QString image = write_test_file(QDir(m_tmp.path()).filePath(u"x.png"_s));
        for (QWidget *tab : {static_cast<QWidget *>(find_part<ConvertingTab>(&app)), static_cast<QWidget *>(find_part<RenamingTab>(&app))}) {
            find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(tab);
            // The answer to the file question is queued before the key press, since the question
            // is asked while the key is handled.
            prompter.next_files.push_back({image});
            QTest::keySequence(&app, QKeySequence::Open);
        }
        // One entry in each list shows that the key added to the shown tab only; adding to both
        // would be a different behaviour that this pass over two tabs must not hide.
        QCOMPARE(find_part<SortableFileList>(&app, "convert_file_list_frame")->get_files(), QStringList{image});
        QCOMPARE(find_part<SortableFileList>(&app, "rename_file_list_frame")->get_files(), QStringList{image});
    }

    // A file gone since it was listed is found as soon as the list is shown.
    void missing_files_show_dim_with_a_tooltip()
    {
        QTemporaryDir tmp;
        SortableFileList list;
        const QString kept = write_test_file(tmp.filePath(u"kept.jpg"_s));
        const QString gone = write_test_file(tmp.filePath(u"gone.jpg"_s));
        list.add_file(kept);
        list.add_file(gone);
        // Deleted after it was added, so the list has so far seen the file only while it existed.
        QVERIFY(QFile::remove(gone));
        const FileListModel *model = list.list_model();
        QCOMPARE(model->data(model->index(1), Qt::ToolTipRole).toString(), gone);  // not asked yet

        // Being shown triggers the look at the disk. No event loop runs before the checks below,
        // so the result has to be ready when show() returns.
        list.show();

        QVERIFY(!model->data(model->index(0), FileListModel::MissingRole).toBool());
        QCOMPARE(model->data(model->index(0), Qt::ToolTipRole).toString(), kept);
        QVERIFY(model->data(model->index(1), FileListModel::MissingRole).toBool());
        QCOMPARE(model->data(model->index(1), Qt::ToolTipRole).toString(), u"This file no longer exists"_s);
    }

    void files_gone_or_back_while_shown_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted: dims") << true;
        QTest::newRow("brought back: bright again") << false;
    }

    // Without a tab switch, a run or a click: the rows on screen are looked at while shown.
    void files_gone_or_back_while_shown()
    {
        QFETCH(bool, deleted);
        const QString path = m_list->get_files().at(2);
        // To be brought back, the file must first be known as missing: it is deleted, and hiding
        // and showing the list makes it look. Only then is the file written again.
        if (!deleted) {
            QVERIFY(QFile::remove(path));
            m_list->hide();
            m_list->show();
            QVERIFY(m_list->list_model()->is_missing(2));
            write_test_file(path);
        } else {
            QVERIFY(QFile::remove(path));
        }
        // Nothing touches the list from here on, so it has to notice the change by itself within
        // two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_list->list_model()->is_missing(2), deleted, 2000);
        // The neighbouring file still exists and must not be marked along with the other.
        QVERIFY(!m_list->list_model()->is_missing(1));
    }

    // A 1-px ring round the current row of the focused list: where the arrow keys move from.
    void current_row_is_marked_while_focused()
    {
        // The click puts the current row at 0 and the key moves it to 1, so the ring is also
        // checked to have left row 0.
        perform(u"click 0"_s);
        perform(u"Down"_s);
        const auto ring_at = [this](int row) {
            const QImage image = m_list->viewport()->grab().toImage();
            // Two pixels in from the row's left edge, at half its height, which is on the ring;
            // the selection test reads 5 px in to be past it.
            const QPoint edge(m_list->visualRect(m_list->list_model()->index(row)).left() + 2, row_centre(row).y());
            return image.pixelColor(edge * image.devicePixelRatio()).name() == palette::color(palette::FOCUS_RING).name();
        };
        QVERIFY(ring_at(1));
        QVERIFY(!ring_at(0));
        QVERIFY(!ring_at(2));
        // The row stays current but loses its ring, because without the focus the arrow keys do
        // not work this list.
        m_list->clearFocus();
        QVERIFY(!ring_at(1));
    }

    // The name of a gone file dims in place, and no name moves when the focus ring thickens
    // the list's border.
    void names_start_at_one_x()
    {
        SortableFileList list;
        list.resize(300, 200);
        QTemporaryDir tmp;
        // Both names begin with N, so their first lit pixels belong to the same letter and can be
        // compared between the rows.
        list.add_file(write_test_file(tmp.filePath(u"Nab.txt"_s)));
        list.add_file(write_test_file(tmp.filePath(u"Nxy.txt"_s)));
        // The second name is drawn dim, so the comparison also covers a missing file.
        QVERIFY(QFile::remove(list.get_files().at(1)));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.list_model()->is_missing(1));
        const auto text_x = [&list](int row) {
            const QImage image = list.grab().toImage();
            // The whole list is grabbed, border included, so the row's rectangle is moved from
            // viewport to list coordinates.
            const QRect rect = list.visualRect(list.list_model()->index(row)).translated(list.viewport()->pos());
            // Past the border and the current row's ring, up to the middle.
            return first_lit_x(image, rect.top() + 2, rect.bottom() - 2, 6, list.width() / 2);
        };
        const int x = text_x(0);
        // first_lit_x() gives -1 when it finds nothing, and two failed searches would otherwise
        // compare as equal.
        QVERIFY(x > 0);
        QCOMPARE(text_x(1), x);
        // The focus thickens the border; measuring both rows again shows that the text stayed
        // where it was.
        list.setFocus();
        QVERIFY(list.hasFocus());
        QCOMPARE(text_x(0), x);
        QCOMPARE(text_x(1), x);
    }

    void captions_line_up_with_the_columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("files");
        // An odd width cannot be halved exactly, so captions and columns must round the same way.
        // Sixty files bring up the scroll bar, which narrows the rows but not the header.
        QTest::newRow("even width, a few rows") << 900 << 3;
        QTest::newRow("odd width, a few rows") << 901 << 3;
        QTest::newRow("with the scroll bar") << 900 << 60;
        QTest::newRow("odd width, with the scroll bar") << 901 << 60;
    }

    // "Name" and "New name" above the renaming list start where the names and new names do.
    void captions_line_up_with_the_columns()
    {
        QFETCH(int, width);
        QFETCH(int, files);
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        app.resize(width, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        // Waits until the tab has its starting values before anything is typed into it.
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);
        SortableFileList *list = find_part<SortableFileList>(tab, "rename_file_list_frame");
        // The number is padded to two digits, so the names run from Name_00.jpg upwards.
        for (int i = 0; i < files; ++i)
            list->add_file(write_test_file(tmp.filePath(u"Name_%1.jpg"_s.arg(i, 2, 10, QChar(u'0')))));
        // Names and new names then start with the letters their captions start with.
        find_part<QLineEdit>(tab, "rename_input")->setText(u"New-@@"_s);
        // The new names arrive some time after the typing, and until then the cell may be null.
        // The two @ signs become a two-digit counter that starts at 1, hence New-01.jpg.
        QTRY_VERIFY(list->second_column_cell(0) && list->second_column_cell(0)->text == u"New-01.jpg"_s);
        // Makes sure that the rows with 60 files really test the scroll bar, and those with 3 the
        // list without it.
        QCOMPARE(list->verticalScrollBar()->isVisible(), files > 20);

        // band, from and to are in the widget's own coordinates, but the result is in the
        // window's, so what is found in the header can be compared with what is found in the list.
        const auto lit_x = [&app](QWidget *widget, const QRect &band, int from, int to) {
            const QImage image = app.grab().toImage();
            const QRect area = QRect(widget->mapTo(&app, band.topLeft()), band.size());
            const int left = widget->mapTo(&app, QPoint(from, 0)).x();
            const int right = widget->mapTo(&app, QPoint(to, 0)).x();
            return first_lit_x(image, area.top(), area.bottom(), left, right);
        };
        QWidget *header = find_part<QWidget>(tab, "rename_list_header");
        // Splits the search between the columns a little left of the centre: a list 900 wide gives
        // 446. The second column's text must start to the right of it.
        const int middle = list->width() / 2 - 4;
        const int caption_name = lit_x(header, header->rect(), 3, middle);
        const int caption_new = lit_x(header, header->rect(), middle, list->width() - 3);
        // Rules out -1 for a caption that was not found, and one text being taken for both.
        QVERIFY(caption_name > 0 && caption_new > caption_name);
        const auto check_rows = [&] {
            const QRect row = list->visualRect(list->list_model()->index(0)).translated(list->viewport()->pos());
            // Leaves out two lines at the top and bottom, where the current row's ring would count
            // as lit.
            const QRect band = row.adjusted(0, 2, 0, -2);
            QCOMPARE(lit_x(list, band, 6, middle), caption_name);
            QCOMPARE(lit_x(list, band, middle, list->viewport()->geometry().right()), caption_new);
        };
        check_rows();
        list->setFocus();
        QVERIFY(list->hasFocus());
        // Repeated with the focus on the list, whose thicker border must not shift the names away
        // from the captions.
        check_rows();
    }

    void drop_hover_shows_on_the_border_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("files: taken") << true;
        QTest::newRow("text: refused") << false;
    }

    void drop_hover_shows_on_the_border()
    {
        QFETCH(bool, files);
        QTemporaryDir tmp;
        SortableFileList list;
        list.resize(300, 200);
        list.show();
        QMimeData mime;
        if (files)
            mime.setUrls({QUrl::fromLocalFile(write_test_file(tmp.filePath(u"a.jpg"_s)))});
        else
            mime.setText(u"just text"_s);
        // Sent to the viewport, because that is the part of a scrolling list that receives drags.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &enter);
        // The property is on only for a payload the list would take, so text passing over it gives
        // no false promise.
        QCOMPARE(list.property("dropHover").toBool(), files);

        QDragLeaveEvent leave;
        // The mark must go when the drag leaves without a drop, or the border would stay lit.
        QApplication::sendEvent(list.viewport(), &leave);
        QVERIFY(!list.property("dropHover").toBool());
    }
};

// The generated main() runs initTestCase() once before everything else, and init() and cleanup()
// around each test and data row.
QTEST_MAIN(TestFileListActions)
#include "test_file_list_actions.moc"
