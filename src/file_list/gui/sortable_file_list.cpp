#include "file_list/gui/sortable_file_list.h"

#include "ui/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws a row's own background (the highlight of a dragged row) under its text: the style
// sheet's item rule would otherwise paint over it.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QColor>()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(background.value<QColor>());
            painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 0, -2, 0), 4, 4);
            painter->restore();
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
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
