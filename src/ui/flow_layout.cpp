/*
 * Wraps items into lines through one routine, arrange(), which both measures and places, so the
 * height given for a width is the height the placing uses. heightForWidth() runs it without moving
 * the items; setGeometry() runs it for real and remembers the width. minimumSize() reads that
 * width back, so the least height follows the last layout. The layout owns its items until
 * takeAt() hands them out.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null past either end, which tells Qt's loops over a layout to stop.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize least;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    const int width = least.width() + margins.left() + margins.right();
    // When laid out narrower than the widest item needs, the lines are measured at that least
    // width instead.
    if (m_laid_out_width > 0)
        least.setHeight(heightForWidth(std::max(m_laid_out_width, width)));
    else
        least.setHeight(least.height() + margins.top() + margins.bottom());
    return {width, least.height()};
}

QSize FlowLayout::sizeHint() const
{
    // All in one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? spacing() : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
    if (rect.width() != m_laid_out_width) {
        // Asking for a new layout only when the height differs keeps a plain width change from
        // setting off another pass.
        const bool lines_changed =
            m_laid_out_width < 0 || heightForWidth(m_laid_out_width) != heightForWidth(rect.width());
        m_laid_out_width = rect.width();
        // The least height follows the lines; the layouts above take it in at their next turn.
        if (lines_changed && parentWidget())
            parentWidget()->updateGeometry();
    }
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int top = area.top();
    qsizetype first = 0;  // the line's first item
    const auto place_line = [&](qsizetype end, int line_height) {
        int left = area.left();
        for (qsizetype i = first; i < end; ++i) {
            QLayoutItem *item = m_items.at(i);
            if (item->isEmpty())
                continue;
            // An item wider than the line is cut to the line, but not below its own minimum: a
            // hint of 300 and a minimum of 120 in a line of 200 give 200.
            const int width = std::min(item->sizeHint().width(), std::max(area.width(), item->minimumSize().width()));
            if (apply)
                item->setGeometry(QRect(left, top, width, line_height));
            left += width + spacing();
        }
    };
    int left = area.left();
    int line_height = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QLayoutItem *item = m_items.at(i);
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence the + 1: in 100 pixels with spacing 10, widths
        // 45 and 45 fit exactly, 45 and 46 wrap. A line's first item stays however wide it is, so
        // no line is left empty.
        if (left > area.left() && left + hint.width() > area.right() + 1) {
            place_line(i, line_height);
            top += line_height + spacing();
            first = i;
            left = area.left();
            line_height = 0;
        }
        left += hint.width() + spacing();
        line_height = std::max(line_height, hint.height());
    }
    place_line(m_items.size(), line_height);
    return top + line_height - rect.top() + contentsMargins().bottom();
}
