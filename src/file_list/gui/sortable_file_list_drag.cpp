#include "file_list/gui/sortable_file_list.h"

#include <QMouseEvent>

// Reordering rows by dragging them inside the list.

void SortableFileList::_on_drag_start(const QPoint &) {}

void SortableFileList::_on_drag_motion() {}

void SortableFileList::_on_drag_stop() {}

void SortableFileList::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
}

void SortableFileList::mouseMoveEvent(QMouseEvent *event)
{
    update_row_cursor(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void SortableFileList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
}
