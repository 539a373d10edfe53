// Drags a row through a list of 100,000 rows: 1,000 motion steps, each moving the row to the row
// under the pointer and letting the view repaint. Prints the time per step.
#include "file_list/gui/sortable_file_list.h"
#include "look/style.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

// Measures a reorder drag by sending made-up mouse events straight to the list's viewport. The
// rows are added first and the view is scrolled to its middle and laid out, because the row height
// and the visible rows are read from that layout. A loop that only repaints runs before the button
// press, which gives a figure to set beside the motion steps. Press, moves and release keep that
// order, since each move reports the left button as held.
int main(int argc, char *argv[])
{
    // QApplication chooses its platform plugin while it is constructed, so this must be set before
    // it.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    style::apply_application_look(application);
    const int count = 100000;
    const int steps = 1000;

    QTemporaryDir tmp;
    SortableFileList list;
    list.resize(860, 500);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(tmp.path()).filePath(u"row %1.jpg"_s.arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        list.add_file(path);
    }
    list.show();
    list.scrollTo(list.list_model()->index(count / 2), QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();

    QWidget *viewport = list.viewport();
    const int x = 40;
    const auto send = [&](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint global = viewport->mapToGlobal(QPoint(x, y));
        // The cursor moves too, so code that asks QCursor for the position gets the point the
        // event carries.
        QCursor::setPos(global);
        QMouseEvent event(type, QPointF(x, y), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    const int row_height = list.visualRect(list.list_model()->index(count / 2)).height();
    // Whole rows only: 490 pixels with rows of 24 give 20. The sweep takes remainders by
    // visible_rows - 1, so at least two rows must fit.
    const int visible_rows = viewport->height() / row_height;
    // What repainting the visible rows alone costs, for comparison.
    QElapsedTimer paint_timer;
    paint_timer.start();
    for (int step = 0; step < steps; ++step) {
        viewport->repaint();
        QCoreApplication::processEvents();
    }
    const double paint_ms = double(paint_timer.nsecsElapsed()) / 1e6 / steps;

    // With rows of 24 pixels the press lands at y 12 and the first motion, to row 1, at y 36.
    send(QEvent::MouseButtonPress, row_height / 2, Qt::LeftButton, Qt::LeftButton);

    QElapsedTimer timer;
    timer.start();
    for (int step = 0; step < steps; ++step) {
        // Sweep up and down over the visible rows so that every step moves the row.
        const int row = (step % (2 * visible_rows - 2)) < visible_rows - 1 ? step % (visible_rows - 1) + 1
                                                                         : visible_rows - 1 - step % (visible_rows - 1);
        send(QEvent::MouseMove, row * row_height + row_height / 2, Qt::NoButton, Qt::LeftButton);
        viewport->repaint();
        QCoreApplication::processEvents();
    }
    const double per_step_ms = double(timer.nsecsElapsed()) / 1e6 / steps;
    send(QEvent::MouseButtonRelease, row_height / 2, Qt::LeftButton, Qt::NoButton);

    std::printf("drag reorder, %d rows, %d motion steps (each moves the row, with repaint)\n", count, steps);
    std::printf("  per step %.3f ms (goal < 1 ms)\n", per_step_ms);
    std::printf("  of which repainting the %d visible rows alone %.3f ms\n", visible_rows, paint_ms);
    return 0;
}
