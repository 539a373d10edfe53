#pragma once

#include <QString>
#include <QStringList>

class ProgressRow;
class QHBoxLayout;
class QPushButton;
class QWidget;
class SortableFileList;

// The frame both tabs share: an options row, a button row (Add Files, Clear List on the left;
// Invert, Sort Name, Sort Date and the run button on the right), the progress row that takes the
// button row's place during a run, and the file list, which takes all spare height. The
// ordering buttons are wired to the list.
struct FileTabParts
{
    QHBoxLayout *options_row = nullptr;
    QPushButton *add = nullptr;
    QPushButton *clear = nullptr;
    QPushButton *run = nullptr;
    QPushButton *sort_date = nullptr;
    QPushButton *sort_name = nullptr;
    QPushButton *invert = nullptr;
    QWidget *button_row = nullptr;      // the buttons, hidden while the progress row shows
    ProgressRow *progress = nullptr;   // in the button row's place while a run lasts
    SortableFileList *list = nullptr;
};

// suffix names the tab in object names ("rename" gives btn_add_rename, rename_file_list_frame).
FileTabParts build_file_tab(QWidget *page, const QString &suffix, const QString &run_caption,
                            const QStringList &allowed_extensions, const QString &list_accessible_name);

// Makes Tab go through the page's controls in reading order, which is the order of its layout:
// the options row left to right, the button row (or the progress row) left to right, then the
// list. Call it once the tab has put all its controls in place; they may have been made in any
// order.
void set_reading_tab_order(QWidget *page);
