/*
 * Builds the common frame of a file tab and puts its Tab order in reading order. build_file_tab()
 * stacks an options row, the buttons, a hidden progress row, the file list and a file count on the
 * page, and returns the parts for the caller to use. The ordering buttons, the count and Ctrl+O
 * are connected here; the options row is returned empty. set_reading_tab_order() walks the
 * finished layout, so it has to run after the options have been added.
 */
#include "ui/file_tab.h"

#include "file_list/gui/sortable_file_list.h"
#include "look/style.h"
#include "ui/progress_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QList>
#include <QPushButton>
#include <QVBoxLayout>

FileTabParts build_file_tab(QWidget *page, const QString &suffix, const QString &run_caption,
                            const QStringList &allowed_extensions, const QString &list_accessible_name)
{
    FileTabParts parts;
    page->setObjectName(QStringLiteral("tabPage"));
    // A plain QWidget needs this attribute to paint a background set by a style sheet.
    page->setAttribute(Qt::WA_StyledBackground, true);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    parts.options_row = new QHBoxLayout;
    parts.options_row->setSpacing(10);
    column->addLayout(parts.options_row);

    parts.button_row = new QWidget(page);
    parts.button_row->setObjectName(suffix + QStringLiteral("_button_row"));
    auto *buttons = new QHBoxLayout(parts.button_row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    // Buttons carry the suffix at the end, rows at the front: with the suffix "x" the names are
    // "btn_add_x" and "x_button_row".
    const auto name = [&suffix](const char *prefix) {
        return QLatin1StringView(prefix) + suffix;
    };
    parts.add = style::primary_button(QStringLiteral("Add Files"), page);
    parts.add->setObjectName(name("btn_add_"));
    parts.clear = style::outlined_button(QStringLiteral("Clear List"), page);
    parts.clear->setObjectName(name("btn_clear_"));
    parts.run = style::primary_button(run_caption, page);
    parts.run->setObjectName(name("btn_run_"));
    parts.sort_date = style::outlined_button(QStringLiteral("Sort Date"), page, 80);
    parts.sort_date->setObjectName(name("btn_sort_date_"));
    parts.sort_name = style::outlined_button(QStringLiteral("Sort Name"), page, 80);
    parts.sort_name->setObjectName(name("btn_sort_name_"));
    parts.invert = style::outlined_button(QStringLiteral("Invert"), page, 60);
    parts.invert->setObjectName(name("btn_invert_"));
    // Alt and the underlined letter press a button; the run button's letter is its tab's choice.
    style::set_access_key(parts.add, u'a');
    style::set_access_key(parts.clear, u'c');
    style::set_access_key(parts.invert, u'i');
    style::set_access_key(parts.sort_name, u'n');
    style::set_access_key(parts.sort_date, u'd');
    parts.add->setToolTip(QStringLiteral("Add Files (%1)").arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));
    // What the ordering buttons do, which their captions only hint at.
    parts.sort_date->setToolTip(QStringLiteral("Sort Date: orders the list by modification date, oldest first"));
    parts.invert->setToolTip(QStringLiteral("Invert: turns the order of the list around"));
    // Adding a button to this layout makes button_row its parent instead of the page. The order
    // here is the one seen and the one set_reading_tab_order() follows, not the order of creation
    // above.
    buttons->addWidget(parts.add);
    buttons->addWidget(parts.clear);
    buttons->addStretch(1);
    buttons->addWidget(parts.invert);
    buttons->addWidget(parts.sort_name);
    buttons->addWidget(parts.sort_date);
    buttons->addWidget(parts.run);
    column->addWidget(parts.button_row);

    parts.progress = new ProgressRow(page);
    parts.progress->setObjectName(suffix + QStringLiteral("_progress_row"));
    // Hidden explicitly, so that showing the page does not show it; while hidden it takes no room
    // in the column.
    parts.progress->hide();
    column->addWidget(parts.progress);

    parts.list = new SortableFileList(allowed_extensions, page);
    style::name_control(parts.list, suffix + QStringLiteral("_file_list_frame"), list_accessible_name);
    // Last in the Tab order, after the buttons; its arrow and page keys scroll it.
    parts.list->setFocusPolicy(Qt::TabFocus);
    // Room for a few rows in the smallest window.
    parts.list->setMinimumHeight(120);
    // The only stretch factor in the column, so the list takes the spare height when the window
    // grows.
    column->addWidget(parts.list, 1);

    auto *count = new QLabel(page);
    count->setObjectName(suffix + QStringLiteral("_file_count"));
    count->setProperty("ambrelStyle", QStringLiteral("fileCount"));
    // Reads the row count afresh instead of adding up changes, so one slot serves all three model
    // signals whatever their arguments: 0 gives "No files", 1 "1 file", 2 "2 files".
    const auto show_count = [count, model = parts.list->list_model()] {
        const int n = model->rowCount();
        const QString text = n == 0 ? QStringLiteral("No files")
                             : n == 1 ? QStringLiteral("1 file")
                                      : QStringLiteral("%1 files").arg(n);
        count->setText(text);
        count->setAccessibleName(text);
    };
    FileListModel *model = parts.list->list_model();
    // The label is the context object of these connections, so they end with it and the lambda is
    // not called with a dangling label.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, count, show_count);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, count, show_count);
    // A reset replaces the rows without rowsInserted or rowsRemoved, so it needs a connection of
    // its own.
    QObject::connect(model, &QAbstractItemModel::modelReset, count, show_count);
    // The model signals changes only; without this call the label would stay blank until the first
    // one.
    show_count();
    // Close under the list, as its caption, and taking no more height than its text.
    column->addSpacing(-8);
    column->addWidget(count);

    // A shortcut of the page: only the shown tab's page is visible, so Ctrl+O reaches the
    // "Add Files" of the tab in front.
    auto *add_shortcut = new QShortcut(QKeySequence::Open, page);
    // click() does nothing on a disabled button, so the shortcut is off whenever "Add Files" is.
    QObject::connect(add_shortcut, &QShortcut::activated, parts.add, &QPushButton::click);

    QObject::connect(parts.sort_date, &QPushButton::clicked, parts.list, &SortableFileList::sort_by_date);
    QObject::connect(parts.sort_name, &QPushButton::clicked, parts.list, &SortableFileList::sort_by_name);
    QObject::connect(parts.invert, &QPushButton::clicked, parts.list, &SortableFileList::invert_order);
    return parts;
}

namespace {

// Appends the controls that Tab can reach, depth first in layout order. A widget that takes Tab
// focus is added whole and its own layout is not entered; spacers and widgets with neither Tab
// focus nor a layout are passed over. Hidden widgets are not left out.
void collect_in_layout_order(const QLayout *layout, QList<QWidget *> &controls)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (const QLayout *inner = item->layout()) {
            collect_in_layout_order(inner, controls);
        } else if (QWidget *widget = item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus)
                controls.append(widget);
            else if (widget->layout())  // a row of controls of its own
                collect_in_layout_order(widget->layout(), controls);
        }
    }
}

} // namespace

void set_reading_tab_order(QWidget *page)
{
    QList<QWidget *> controls;
    if (page->layout())
        collect_in_layout_order(page->layout(), controls);
    // Links each control to the one before: for A, B, C it sets A to B, then B to C. Each link
    // builds on the last, so the order of the calls matters. With fewer than two controls nothing
    // is set.
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls.at(i - 1), controls.at(i));
}
