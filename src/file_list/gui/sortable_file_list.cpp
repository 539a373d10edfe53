#include "file_list/gui/sortable_file_list.h"

#include "ui/palette.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws a row's own background (the highlight of a dragged row) under its text: the style
// sheet's item rule would otherwise paint over it. With a second column, the name takes the left
// half and the column's cell the right.
class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(SortableFileList *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    static QRect right_half(const QRect &row) { return row.adjusted(row.width() / 2, 0, 0, 0); }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && m_list->second_column_enabled()
            && right_half(option.rect).contains(event->pos())) {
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
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QColor>()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(background.value<QColor>());
            painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 0, -2, 0), 4, 4);
            painter->restore();
        }
        if (!m_list->second_column_enabled()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect row = option.rect;
        option.rect = row.adjusted(0, 0, -row.width() / 2, 0);
        QStyledItemDelegate::paint(painter, option, index);
        const SortableFileList::ColumnCell *cell = m_list->second_column_cell(index.row());
        if (!cell || cell->text.isEmpty())
            return;
        QColor colour = palette::color(palette::WHITE);
        if (cell->look == SortableFileList::ColumnCell::Look::Dim)
            colour = palette::color(palette::DIM_TEXT);
        else if (cell->look == SortableFileList::ColumnCell::Look::Error)
            colour = palette::color(palette::ERROR_RED);
        const QRect text_rect = right_half(row).adjusted(6, 0, -6, 0);
        painter->save();
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(cell->text, Qt::ElideMiddle, text_rect.width()));
        painter->restore();
    }

private:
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
    // Uniform rows let the view lay out 100,000 entries without measuring each one.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    _register_drop_targets();
    setDropIndicatorShown(false);
    setDragEnabled(false);
}

void SortableFileList::set_second_column_enabled(bool enabled)
{
    m_second_column = enabled;
    viewport()->update();
}

void SortableFileList::set_second_column(QList<ColumnCell> cells)
{
    m_second_cells = std::move(cells);
    viewport()->update();
}

const SortableFileList::ColumnCell *SortableFileList::second_column_cell(int row) const
{
    if (m_second_cells.size() != m_model->rowCount() || row < 0 || row >= m_second_cells.size())
        return nullptr;
    return &m_second_cells.at(row);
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
}

void SortableFileList::update_row_cursor(const QPoint &viewport_pos)
{
    if (indexAt(viewport_pos).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}
