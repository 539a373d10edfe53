/*
 * Replays mouse drags on a file list and checks that rows move with the pointer, one step at a
 * time. Before a test, init() builds a list of five files, a.txt to e.txt, and the helpers turn a
 * row number into a screen point and send press, move and release events to the list's viewport.
 * Results are read back as a short string of base names, so "cabde" means c was dragged to the
 * top. One test drags inside the real window instead and then runs a rename, to check that the
 * numbering follows the dragged order. The helpers act on whichever list m_list points to at that
 * moment.
 */
#include "app/app.h"
#include "ui/run_controller.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "scripted_prompter.h"
#include "test_files.h"
#include "window_parts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDragReorder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Created in init() and deleted in cleanup(). Pointing it at another list redirects the
    // helpers there, but the fixture's own list has to be back in place before cleanup() runs.
    SortableFileList *m_list = nullptr;

    // Joins the base names in list order. It reads clearly because the fixture's names are one
    // letter long.
    QString names() const
    {
        QString order;
        for (const QString &path : m_list->get_files())
            order += QFileInfo(path).baseName();
        return order;
    }

    // Screen point at the vertical middle of a row, at a chosen horizontal screen position.
    QPoint screen_point(int row, int screen_x) const
    {
        // The row is a position at the time of the call, not a file: after a move, the same number
        // can stand for another file.
        const QRect rect = m_list->visualRect(m_list->list_model()->index(row));
        return QPoint(screen_x, m_list->viewport()->mapToGlobal(rect.center()).y());
    }

    void send(QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The real cursor moves too, so code reading QCursor::pos() and code reading the event see
        // the same point.
        QCursor::setPos(global);
        QWidget *viewport = m_list->viewport();
        QMouseEvent event(type, QPointF(viewport->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        // Delivered synchronously, so the list has handled the event by the time this returns and
        // a test can check its state on the next line.
        QApplication::sendEvent(viewport, &event);
    }

    void press(const QPoint &global) { send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton); }
    // A move is caused by no button, yet the left one is still held; a release is the reverse,
    // with the left button as cause and none held any more.
    void move(const QPoint &global) { send(QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton); }
    void release(const QPoint &global) { send(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }

    int inside_x() const { return m_list->viewport()->mapToGlobal(QPoint(20, 0)).x(); }

private slots:
    void initTestCase() { use_own_state_folder(); }

    void init()
    {
        m_list = new SortableFileList;
        m_list->resize(300, 400);
        for (QChar c : u"abcde"_s) {
            const QString path = QDir(m_tmp.path()).filePath(QString(c) + u".txt"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            m_list->add_file(path);
        }
        // Shown before any test runs, because screen_point() needs the rows laid out and the
        // window placed on the screen.
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list));
    }

    void cleanup() { delete m_list; }

    void drag_data()
    {
        QTest::addColumn<int>("from");
        // Rows the pointer visits in turn. From row 1, {4, 0} takes abcde to acdeb and then to
        // bacde.
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<bool>("sideways");
        QTest::addColumn<QString>("order");
        QTest::newRow("third row to the top") << 2 << QList<int>{1, 0} << false << u"cabde"_s;
        QTest::newRow("one long move down") << 0 << QList<int>{3} << false << u"bcdae"_s;
        QTest::newRow("down then back up") << 1 << QList<int>{4, 0} << false << u"bacde"_s;
        QTest::newRow("press and release only") << 2 << QList<int>{} << false << u"abcde"_s;
        QTest::newRow("pointer left the list sideways") << 4 << QList<int>{1} << true << u"aebcd"_s;
    }

    void drag()
    {
        QFETCH(int, from);
        QFETCH(QList<int>, steps);
        QFETCH(bool, sideways);
        QFETCH(QString, order);
        FileListModel *model = m_list->list_model();
        // Already sorted, since init() adds a to e in that order; this is why it can be compared
        // with the sorted list at the end.
        const QStringList paths_before = m_list->get_files();

        press(screen_point(from, inside_x()));
        QVERIFY(m_list->dragging);
        QCOMPARE(model->highlighted_row(), from);
        QCOMPARE(model->index(from).data(Qt::BackgroundRole).value<QColor>(), QColor(u"#333333"_s));
        // 400 px past the list's right edge. Only the height of the pointer should choose the row.
        const int outside_x = m_list->mapToGlobal(QPoint(m_list->width() + 400, 0)).x();
        for (int row : steps) {
            move(screen_point(row, sideways ? outside_x : inside_x()));
            QCOMPARE(model->highlighted_row(), row);  // the highlight travels with the row
            QCOMPARE(m_list->drag_source_index, row);
        }
        release(screen_point(steps.isEmpty() ? from : steps.last(), inside_x()));

        QVERIFY(!m_list->dragging);
        QCOMPARE(model->highlighted_row(), -1);
        QCOMPARE(names(), order);
        // Each path moved with its row: the list holds the same paths, reordered.
        QStringList sorted_after = m_list->get_files();
        sorted_after.sort();
        QCOMPARE(sorted_after, paths_before);
    }

    void nothing_happens_off_the_rows()
    {
        press(screen_point(1, inside_x()));
        const QRect last = m_list->visualRect(m_list->list_model()->index(4));
        // Below all rows, and above the list.
        move(QPoint(inside_x(), m_list->viewport()->mapToGlobal(last.bottomLeft()).y() + 40));
        move(QPoint(inside_x(), m_list->mapToGlobal(QPoint(0, 0)).y() - 40));
        // Released on the row it was pressed on, so a changed order could only come from the two
        // moves off the rows.
        release(screen_point(1, inside_x()));
        QCOMPARE(names(), u"abcde"_s);
    }

    void press_outside_rows_drags_nothing()
    {
        const QRect last = m_list->visualRect(m_list->list_model()->index(4));
        press(QPoint(inside_x(), m_list->viewport()->mapToGlobal(last.bottomLeft()).y() + 40));
        QVERIFY(!m_list->drag_source_item.isValid());
        move(screen_point(0, inside_x()));
        release(screen_point(0, inside_x()));
        QCOMPARE(names(), u"abcde"_s);
    }

    void rename_numbers_in_the_dragged_order()
    {
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Kept so that cleanup() deletes the fixture's list and not the one belonging to the
        // window.
        SortableFileList *own_list = m_list;
        m_list = find_part<SortableFileList>(&app, "rename_file_list_frame");
        for (const QString &name : {u"a.jpg"_s, u"b.png"_s, u"c.txt"_s}) {
            QFile file(QDir(tmp.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            m_list->add_file(file.fileName());
        }
        press(screen_point(2, inside_x()));
        move(screen_point(0, inside_x()));
        release(screen_point(0, inside_x()));
        m_list = own_list;

        // Waits for the field's initial pattern before replacing it.
        QTRY_COMPARE(find_part<QLineEdit>(&app, "rename_input")->text(), u"@@@@@"_s);
        find_part<QLineEdit>(&app, "rename_input")->setText(u"File-@@"_s);
        QTest::mouseClick(find_part<QPushButton>(&app, "btn_run_rename"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.first().message, u"Renamed 3 files."_s);
        QDir dir(tmp.path());
        // c was dragged above a and b, so c.txt becomes File-01, a.jpg File-02 and b.png File-03,
        // each keeping its extension.
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
                 (QStringList{u"File-01.txt"_s, u"File-02.jpg"_s, u"File-03.png"_s}));
    }

    void removing_rows_during_a_drag_data()
    {
        // Positions count in the order after the first move, adbce: 0 is a, 4 is e and 1 is d
        // itself.
        QTest::addColumn<QList<int>>("removed");  // rows removed while row 3 ("d") is held on row 1
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("highlight");
        QTest::newRow("a row above") << QList<int>{0} << u"bced"_s << 3;
        QTest::newRow("a row below") << QList<int>{4} << u"abcd"_s << 3;
        QTest::newRow("the dragged row itself") << QList<int>{1} << u"abce"_s << -1;
    }

    void removing_rows_during_a_drag()
    {
        QFETCH(QList<int>, removed);
        QFETCH(QString, order);
        QFETCH(int, highlight);
        press(screen_point(3, inside_x()));
        move(screen_point(1, inside_x()));
        QCOMPARE(names(), u"adbce"_s);
        QItemSelection selection;
        for (int row : removed)
            selection.select(m_list->list_model()->index(row), m_list->list_model()->index(row));
        // Replaces the selection rather than adding to it, so Delete takes just the rows under
        // test and not a row selected by the press.
        m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(m_list, Qt::Key_Delete);
        // The held row goes on following the pointer, from where the removal left it.
        move(screen_point(3, inside_x()));
        // With a removed, dbce becomes bced as d follows the pointer to row 3. With d itself
        // removed, nothing is held, so the highlight is -1 and the move changes nothing.
        QCOMPARE(m_list->list_model()->highlighted_row(), highlight);
        release(screen_point(3, inside_x()));
        QCOMPARE(names(), order);
        QCOMPARE(m_list->list_model()->highlighted_row(), -1);
        // After the drag the dropped row is the selected one and goes with Delete.
        if (highlight >= 0) {
            QTest::keyClick(m_list, Qt::Key_Delete);
            QCOMPARE(names(), QString(order).remove(u'd'));
        }
    }

    void row_edges_are_inclusive()
    {
        // On the boundary pixel between two rows the upper row is the one under the pointer.
        press(screen_point(4, inside_x()));
        const QRect first = m_list->visualRect(m_list->list_model()->index(0));
        // QRect covers y to y + height - 1, so this is the first pixel past row 0: for a row 20 px
        // high at 0, pixel 20. Counting it as row 1 would give aebcd instead of eabcd.
        move(QPoint(inside_x(), m_list->viewport()->mapToGlobal(QPoint(0, first.y() + first.height())).y()));
        release(screen_point(0, inside_x()));
        QCOMPARE(names(), u"eabcd"_s);
    }
};

QTEST_MAIN(TestDragReorder)
#include "test_drag_reorder.moc"
