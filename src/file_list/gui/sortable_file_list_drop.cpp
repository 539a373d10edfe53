#include "file_list/gui/sortable_file_list.h"

#include <QDropEvent>
#include <QMimeData>

// Files and folders dropped from the desktop's file manager.

bool SortableFileList::accepts_drop(const QMimeData *) { return false; }

void SortableFileList::_on_drop(const QMimeData *) {}

void SortableFileList::add_path(const QString &path) { add_file(path); }

bool SortableFileList::_folder_has_subfolders(const QString &) { return false; }

std::optional<FolderDropMode> SortableFileList::_ask_folder_drop_mode() { return std::nullopt; }

void SortableFileList::dragEnterEvent(QDragEnterEvent *event) { event->ignore(); }

void SortableFileList::dragMoveEvent(QDragMoveEvent *event) { event->ignore(); }

void SortableFileList::dropEvent(QDropEvent *event) { event->ignore(); }
