#include "file_list/gui/sortable_file_list.h"

#include <QCursor>
#include <QMouseEvent>

// Reordering rows by dragging them inside the list. A press on a row highlights it; while the
// primary button is held the row follows the pointer's height, its path moving with it; the
// release keeps the order reached. This never starts a desktop drag.

void SortableFileList::_on_drag_start(const QPoint &viewport_pos)
{
    dragging = true;
    drag_source_item = QPersistentModelIndex();
    drag_source_index = -1;
    const QModelIndex pressed = indexAt(viewport_pos);
    if (!pressed.isValid())
        return;
    drag_source_item = QPersistentModelIndex(pressed);
    drag_source_index = pressed.row();
    m_model->set_highlight(drag_source_index, drag_highlight_color);
}

int SortableFileList::row_at_screen_height(int screen_y) const
{
    if (m_model->rowCount() == 0)
        return -1;
    // Only the height counts: probe at the horizontal middle of the rows, so the pointer may
    // leave the list sideways.
    const int x = visualRect(m_model->index(0)).center().x();
    const int y = viewport()->mapFromGlobal(QPoint(0, screen_y)).y();
    const QModelIndex under = indexAt(QPoint(x, y));
    if (!under.isValid())
        return -1;
    // A row's lower edge belongs to it as well as to the row below; the upper row wins.
    if (under.row() > 0) {
        const QRect above = visualRect(m_model->index(under.row() - 1));
        if (y == above.y() + above.height())
            return under.row() - 1;
    }
    return under.row();
}

void SortableFileList::_on_drag_motion()
{
    if (!dragging || !drag_source_item.isValid())
        return;
    // The pointer's position now, not the event's: several motion events may be pending.
    const int target = row_at_screen_height(QCursor::pos().y());
    if (target < 0)
        return;
    if (target != drag_source_index) {
        m_model->move_row(drag_source_index, target);
        drag_source_index = target;
        drag_source_item = QPersistentModelIndex(m_model->index(target));
        // The model reports a move as changed rows, so the selection stays on the row numbers:
        // it is put back on the dragged row.
        selectionModel()->setCurrentIndex(drag_source_item, QItemSelectionModel::ClearAndSelect);
    }
}

void SortableFileList::_on_drag_stop()
{
    dragging = false;
    if (drag_source_item.isValid())
        m_model->set_highlight(-1, drag_highlight_color);
    drag_source_item = QPersistentModelIndex();
}

void SortableFileList::mousePressEvent(QMouseEvent *event)
{
    // The view selects as usual (Shift and Ctrl extend, the right button keeps a selection the
    // menu is for); a plain left press then also starts reordering. Selecting is possible
    // while locked, reordering is not.
    setFocus(Qt::MouseFocusReason);
    QListView::mousePressEvent(event);
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (event->button() != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    // The view leaves a press on an already selected row for its release, which never reaches
    // it here, and would select rows under the pointer while the button is held.
    setState(NoState);
    const QModelIndex pressed = indexAt(event->position().toPoint());
    if (pressed.isValid())
        selectionModel()->setCurrentIndex(pressed, QItemSelectionModel::ClearAndSelect);
    if (!m_locked)
        _on_drag_start(event->position().toPoint());
    event->accept();
}

void SortableFileList::mouseMoveEvent(QMouseEvent *event)
{
    if (m_locked) {
        event->accept();
        return;
    }
    update_row_cursor(event->position().toPoint());
    if (event->buttons() & Qt::LeftButton) {
        _on_drag_motion();
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void SortableFileList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _on_drag_stop();
        // A Ctrl press on a selected row unselects it on release.
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            QListView::mouseReleaseEvent(event);
        setState(NoState);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}
