#include "file_list/gui/sortable_file_list.h"

#include "common/prompter.h"
#include "look/busy_cursor.h"
#include "look/palette.h"
#include "look/style.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>
#include <QToolTip>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Draws a row: its own background (the highlight of a dragged row, else the selection) under its
// text, where the style sheet's item rule would paint over it, and the text of each column from
// where the list says it starts. A file that is gone has its name dim, which the style sheet's
// item colour would hide as well.
class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(SortableFileList *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && m_list->second_column_enabled()
            && event->pos().x() >= m_list->width() / 2 - m_list->viewport()->x()) {
            const SortableFileList::ColumnCell *cell = m_list->second_column_cell(index.row());
            if (cell && !cell->tooltip.isEmpty()) {
                QToolTip::showText(event->globalPos(), cell->tooltip, view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &given, const QModelIndex &index) const override
    {
        QStyleOptionViewItem option = given;
        const bool selected = option.state & QStyle::State_Selected;
        // The current row of the focused list, which the arrow keys move from: a selection
        // alone does not tell where that is.
        const bool current = option.state & QStyle::State_HasFocus;
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        const QVariant background = index.data(Qt::BackgroundRole);
        QColor fill;
        if (background.canConvert<QColor>())
            fill = background.value<QColor>();
        else if (selected)
            fill = palette::color(palette::SELECTED_ROW);
        const QRectF shape = QRectF(option.rect).adjusted(2, 0, -2, 0);
        if (fill.isValid() || current) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            if (fill.isValid()) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(fill);
                painter->drawRoundedRect(shape, 4, 4);
            }
            if (current) {
                // 2 px, as every focus ring of the window.
                painter->setPen(QPen(palette::color(palette::FOCUS_RING), 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(shape.adjusted(1, 1, -1, -1), 3, 3);
            }
            painter->restore();
        }

        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString name = item.text;
        item.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const QRect row = option.rect;
        // Columns are placed in the list's coordinates; the viewport inside its border moves
        // when the focus ring thickens the border.
        const int shift = row.left() - m_list->viewport()->x();
        const int end = row.right() + 1 - SortableFileList::COLUMN_GAP;
        const int second = m_list->column_text_x(1) + shift;
        const int name_end = m_list->second_column_enabled() ? second - 2 * SortableFileList::COLUMN_GAP : end;
        const QColor name_colour = index.data(FileListModel::MissingRole).toBool() ? palette::color(palette::DIM_TEXT)
                                                                                   : palette::color(palette::WHITE);
        paint_text(painter, option, name, name_colour, m_list->column_text_x(0) + shift, name_end);
        if (!m_list->second_column_enabled())
            return;
        const SortableFileList::ColumnCell *cell = m_list->second_column_cell(index.row());
        if (!cell || cell->text.isEmpty())
            return;
        QColor colour = palette::color(palette::WHITE);
        if (cell->look == SortableFileList::ColumnCell::Look::Dim)
            colour = palette::color(palette::DIM_TEXT);
        else if (cell->look == SortableFileList::ColumnCell::Look::Error)
            colour = palette::color(palette::ERROR_RED);
        else if (cell->look == SortableFileList::ColumnCell::Look::Quiet)
            colour = palette::color(palette::QUIET_TEXT);
        paint_text(painter, option, cell->text, colour, second, end);
    }

private:
    static void paint_text(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                           const QColor &colour, int left, int right)
    {
        if (right <= left || text.isEmpty())
            return;
        const QRect rect(left, option.rect.top(), right - left, option.rect.height());
        painter->save();
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(text, Qt::ElideMiddle, rect.width()));
        painter->restore();
    }

    SortableFileList *m_list;
};

} // namespace

SortableFileList::SortableFileList(const QStringList &allowed_extensions, QWidget *parent)
    : QListView(parent)
    , drag_highlight_color(palette::color(palette::HOVER_GRAY))
    , m_model(new FileListModel(allowed_extensions, this))
{
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    setProperty("ambrelStyle", QStringLiteral("fileList"));
    style::ring_focused_list(this);
    // Uniform rows let the view lay out 100,000 entries without measuring each one.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    _register_drop_targets();
    setDropIndicatorShown(false);
    setDragEnabled(false);
    open_url = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SortableFileList::update_hint_description);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SortableFileList::update_hint_description);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SortableFileList::update_hint_description);
    m_look_timer = new QTimer(this);
    m_look_timer->setInterval(1000);
    connect(m_look_timer, &QTimer::timeout, this, &SortableFileList::check_shown_rows);
}

int SortableFileList::column_text_x(int column) const
{
    if (column == 0)
        return TEXT_INSET;
    // As a box layout splits the width between two equal captions.
    return TEXT_INSET + (width() - 2 * TEXT_INSET - COLUMN_GAP) / 2 + COLUMN_GAP;
}

QList<int> SortableFileList::selected_rows() const
{
    QList<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SortableFileList::remove_selected_rows()
{
    if (m_locked)
        return;
    const QList<int> rows = selected_rows();
    if (rows.isEmpty())
        return;
    // Where the dragged row lands once the rows above it are gone; the model's own reset for
    // many scattered rows would lose it.
    int dragged_row = -1;
    if (dragging && drag_source_item.isValid() && !std::binary_search(rows.cbegin(), rows.cend(), drag_source_index))
        dragged_row = drag_source_index
                      - int(std::lower_bound(rows.cbegin(), rows.cend(), drag_source_index) - rows.cbegin());
    m_model->remove_rows(rows);
    if (dragging) {
        drag_source_index = dragged_row;
        drag_source_item = dragged_row >= 0 ? QPersistentModelIndex(m_model->index(dragged_row))
                                            : QPersistentModelIndex();
    }
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    const QModelIndex next = m_model->index(std::min(rows.first(), count - 1));
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    scrollTo(next);
}

void SortableFileList::move_selected_rows(int delta)
{
    if (m_locked || dragging)
        return;
    m_model->shift_rows(selected_rows(), delta);
    scrollTo(currentIndex());
}

void SortableFileList::copy_selected_paths() const
{
    QStringList paths;
    for (int row : selected_rows())
        paths.append(m_model->file_paths().at(row));
    if (!paths.isEmpty())
        QGuiApplication::clipboard()->setText(paths.join(u'\n'));
}

void SortableFileList::open_containing_folder() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !open_url)
        return;
    const QString folder = QFileInfo(m_model->file_paths().at(current.row())).absolutePath();
    if (open_url(QUrl::fromLocalFile(folder)) || !m_prompter)
        return;
    m_prompter->show_message(RunOutcome::Kind::Warning, u"Open Containing Folder"_s,
                             u"No program is set up to open folders. The file is in:\n%1"_s.arg(
                                 QDir::toNativeSeparators(folder)));
}

QMenu *SortableFileList::make_context_menu(const QPoint &viewport_pos)
{
    const QModelIndex row = indexAt(viewport_pos);
    if (!row.isValid())
        return nullptr;
    if (!selectionModel()->isSelected(row))
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    auto *menu = new QMenu(this);
    QAction *remove = menu->addAction(QStringLiteral("Remove from List"), this, &SortableFileList::remove_selected_rows);
    remove->setEnabled(!m_locked);
    // The key that does the same in the list, shown so that it can be learnt here; while the menu
    // is open it works in the menu as well.
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    remove->setShortcutVisibleInContextMenu(true);
    menu->addAction(QStringLiteral("Open Containing Folder"), this, &SortableFileList::open_containing_folder);
    menu->addAction(QStringLiteral("Copy Path"), this, &SortableFileList::copy_selected_paths);
    // The orders without a button of their own; like the buttons, not while a run has the list.
    menu->addSeparator();
    // Moving rows by the keys of the list, which show beside the entries so that they can be learnt.
    for (const auto &[caption, key, delta] : {std::tuple{QStringLiteral("Move Up"), Qt::Key_Up, -1},
                                              std::tuple{QStringLiteral("Move Down"), Qt::Key_Down, 1}}) {
        QAction *move = menu->addAction(caption, this, [this, delta = delta] { move_selected_rows(delta); });
        move->setEnabled(!m_locked);
        move->setShortcut(QKeySequence(Qt::ALT | key));
        move->setShortcutContext(Qt::WidgetShortcut);
        move->setShortcutVisibleInContextMenu(true);
    }
    QAction *natural = menu->addAction(QStringLiteral("Sort Naturally"), this, &SortableFileList::sort_naturally);
    natural->setEnabled(!m_locked);
    if (dates_taken) {
        QAction *taken = menu->addAction(QStringLiteral("Sort by Date Taken"), this, &SortableFileList::sort_by_date_taken);
        taken->setEnabled(!m_locked);
    }
    return menu;
}

void SortableFileList::sort_by_date_taken()
{
    if (!dates_taken || m_model->rowCount() < 2)
        return;
    // Reading a photo's metadata takes a moment per file on a slow disk.
    const BusyCursor busy;
    m_model->sort_by_keys(dates_taken(m_model->file_paths()));
}

void SortableFileList::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (event->reason() != QContextMenuEvent::Keyboard) {
        show_context_menu(event->pos(), event->globalPos());
        return;
    }
    // From the keyboard the menu is for the current row and opens just below it, leaving its
    // name in sight, wherever the pointer happens to be.
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    scrollTo(current);
    const QRect row = visualRect(current);
    const QPoint below(row.left() + column_text_x(0) - viewport()->x(), row.top() + row.height());
    show_context_menu(row.center(), viewport()->mapToGlobal(below));
}

void SortableFileList::show_context_menu(const QPoint &viewport_pos, const QPoint &global_pos)
{
    QMenu *menu = make_context_menu(viewport_pos);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global_pos);
}

void SortableFileList::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && modifiers == Qt::NoModifier) {
        remove_selected_rows();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && modifiers == Qt::AltModifier) {
        move_selected_rows(key == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    }
    // The other key that opens a context menu; only the Menu key comes as a menu event.
    if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        QContextMenuEvent menu_event(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
        contextMenuEvent(&menu_event);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void SortableFileList::set_empty_hint(const QString &hint)
{
    m_empty_hint = hint;
    update_hint_description();
    viewport()->update();
}

QString SortableFileList::keys_description()
{
    const auto key = [](QKeyCombination combination) {
        return QKeySequence(combination).toString(QKeySequence::NativeText);
    };
    return QStringLiteral("%1 or the Menu key opens the current row's menu; %2 and %3 move the selected rows.")
        .arg(key(Qt::SHIFT | Qt::Key_F10), key(Qt::ALT | Qt::Key_Up), key(Qt::ALT | Qt::Key_Down));
}

void SortableFileList::update_hint_description()
{
    // Called for every added row: a comparison, unless the list just stopped being empty. The
    // list's keys are no use while it is empty, when the hint says how to fill it.
    const QString description = m_model->rowCount() == 0 ? m_empty_hint : keys_description();
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void SortableFileList::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (m_empty_hint.isEmpty() || m_model->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette::color(palette::DIM_TEXT));
    painter.drawText(viewport()->rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, m_empty_hint);
}

void SortableFileList::set_second_column_enabled(bool enabled, const QString &caption)
{
    m_second_column = enabled;
    m_model->set_second_column_caption(enabled ? caption : QString());
    viewport()->update();
}

void SortableFileList::set_second_column(QList<ColumnCell> cells)
{
    m_model->set_second_column(std::move(cells));
    viewport()->update();
    // The cells are no data change of the model (the tab that fills them watches those), so a
    // screen reader is told of the new description of the row it is on here.
    tell_current_row_described();
}

void SortableFileList::tell_current_row_described()
{
#if QT_CONFIG(accessibility)
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !current.isValid())
        return;
    if (QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this)) {
        if (QAccessibleTableInterface *table = list->tableInterface()) {
            if (QAccessibleInterface *cell = table->cellAt(current.row(), 0)) {
                QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
#endif
}

void SortableFileList::showEvent(QShowEvent *event)
{
    m_model->check_missing();
    m_look_timer->start();
    QListView::showEvent(event);
}

void SortableFileList::hideEvent(QHideEvent *event)
{
    m_look_timer->stop();
    QListView::hideEvent(event);
}

void SortableFileList::changeEvent(QEvent *event)
{
    // Coming back to the window from the file manager, where files may have just been deleted.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        check_shown_rows();
    QListView::changeEvent(event);
}

void SortableFileList::check_shown_rows()
{
    // Only the rows on screen: a few dozen look-ups a second, however long the list. Rows
    // scrolled into view are looked at on the next tick.
    if (!isVisible() || window()->isMinimized() || m_model->rowCount() == 0)
        return;
    const int x = visualRect(m_model->index(0)).center().x();
    const QModelIndex first = indexAt(QPoint(x, 0));
    if (!first.isValid())
        return;
    const QModelIndex last = indexAt(QPoint(x, viewport()->height() - 1));
    m_model->check_missing(first.row(), last.isValid() ? last.row() : m_model->rowCount() - 1);
}

void SortableFileList::set_drop_hover(bool hover)
{
    if (property("dropHover").toBool() == hover)
        return;
    setProperty("dropHover", hover);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void SortableFileList::repack_items()
{
    // The view lays rows out from the model on its own; this only asks for a fresh layout.
    scheduleDelayedItemsLayout();
}

void SortableFileList::dataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right,
                                   const QList<int> &roles)
{
    // QListView lays every row out again on any change of data, which costs milliseconds per
    // change at 100,000 rows. Rows here all have one height and a changed path cannot change it,
    // so repainting the changed rows is enough.
    QAbstractItemView::dataChanged(top_left, bottom_right, roles);
    // A file found gone or back changes its row's description, which a screen reader on that
    // row is told of: the change of data alone it does not read out.
    const int current = currentIndex().row();
    if (roles.contains(FileListModel::MissingRole) && current >= top_left.row() && current <= bottom_right.row())
        tell_current_row_described();
}

void SortableFileList::update_row_cursor(const QPoint &viewport_pos)
{
    if (indexAt(viewport_pos).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}
