/*
 * Presents a FileList to Qt views and pairs its changes with the model signals that keep those
 * views in step. The sorts, the inversion and the one-step shift each build a permutation and hand
 * it to apply_order, which carries the highlight and the persistent indexes along; dragging and
 * removal adjust the highlight themselves. Missing files are remembered by path rather than by
 * row, so a reorder leaves that set alone. data() puts the names, the missing state, the highlight
 * and the second column's text together when a view asks.
 */
#include "file_list/file_list_model.h"

#include "common/paths.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

FileListModel::FileListModel(const QStringList &allowed_extensions, QObject *parent)
    : QAbstractListModel(parent), m_list(allowed_extensions)
{
}

bool FileListModel::add_file(const QString &path, const QString &base)
{
    // Taken before the add, because the new entry lands at the old size. The hook runs only once
    // the list has accepted the path, so a refused path announces no row, and beginInsertRows
    // still comes before the list grows, as Qt requires.
    const int row = int(m_list.size());
    if (!m_list.add(path, [this, row] { beginInsertRows(QModelIndex(), row, row); }, base))
        return false;
    endInsertRows();
    return true;
}

void FileListModel::clear()
{
    if (m_list.isEmpty())
        return;
    beginResetModel();
    m_list.clear();
    m_missing.clear();
    m_highlight_row = -1;
    endResetModel();
}

bool FileListModel::set_row_paths(const QStringList &paths)
{
    if (!m_list.replace_paths(paths))
        return false;
    // An empty list has no last row to name. No roles are given, which tells views that anything
    // about the rows may have changed.
    if (!m_list.isEmpty())
        emit dataChanged(index(0), index(int(m_list.size()) - 1));
    return true;
}

void FileListModel::invert_order()
{
    std::vector<int> order(size_t(m_list.size()));
    // Filling from the back gives the descending order: four entries yield {3, 2, 1, 0}.
    std::iota(order.rbegin(), order.rend(), 0);
    apply_order(order);
}

void FileListModel::sort_by_name()
{
    if (!m_list.isEmpty())
        apply_order(m_list.name_order());
}

void FileListModel::sort_by_date()
{
    if (!m_list.isEmpty())
        apply_order(m_list.date_order());
}

void FileListModel::sort_naturally()
{
    if (!m_list.isEmpty())
        apply_order(m_list.natural_order());
}

void FileListModel::sort_by_keys(const std::vector<qint64> &keys)
{
    // A wrong number of keys comes back as an empty order, which apply_order ignores as too short.
    apply_order(m_list.order_by(keys));
}

void FileListModel::move_row(int from, int to)
{
    const int n = int(m_list.size());
    if (from == to || from < 0 || to < 0 || from >= n || to >= n)
        return;
    // Reported as changed contents of the rows in between rather than as a row move: the row
    // count and heights stay the same, so a view of 100,000 rows repaints what it shows instead
    // of laying every row out again on each step of a drag.
    m_list.move(from, to);
    // The highlight follows its entry. Moving 1 to 4 pulls rows 2 to 4 back by one, so a highlight
    // on 3 becomes 2; moving 4 to 1 pushes rows 1 to 3 on, so it becomes 4.
    if (m_highlight_row == from)
        m_highlight_row = to;
    else if (m_highlight_row >= 0) {
        if (from < m_highlight_row && m_highlight_row <= to)
            --m_highlight_row;
        else if (to <= m_highlight_row && m_highlight_row < from)
            ++m_highlight_row;
    }
    emit dataChanged(index(std::min(from, to)), index(std::max(from, to)), {Qt::DisplayRole, Qt::ToolTipRole});
}

void FileListModel::remove_rows(QList<int> rows)
{
    const int n = int(m_list.size());
    // Sorting comes first because std::unique drops only neighbouring repeats. The range building,
    // the binary search and remove_sorted below all rely on ascending, distinct, valid rows.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([n](int row) { return row < 0 || row >= n; });
    if (rows.isEmpty())
        return;
    std::vector<std::pair<int, int>> ranges;
    // Joins neighbouring rows into inclusive ranges: 2, 3, 4, 7 become (2, 4) and (7, 7).
    for (int row : std::as_const(rows)) {
        if (!ranges.empty() && ranges.back().second + 1 == row)
            ranges.back().second = row;
        else
            ranges.emplace_back(row, row);
    }
    if (m_highlight_row >= 0) {
        // Counts the removed rows before the highlight. With 2, 3 and 9 removed, a highlight on 7
        // finds 9 at position 2 and becomes 5; if its own row is removed, it is cleared.
        const auto at_or_after = std::lower_bound(rows.cbegin(), rows.cend(), m_highlight_row);
        if (at_or_after != rows.cend() && *at_or_after == m_highlight_row)
            m_highlight_row = -1;
        else
            m_highlight_row -= int(at_or_after - rows.cbegin());
    }
    // A few ranges are reported one by one, so views keep their selection and scroll position
    // cheaply. Many scattered rows would cost a view a pass over all rows for each range: the
    // list is rebuilt once instead.
    constexpr size_t most_ranges_reported = 16;
    if (ranges.size() <= most_ranges_reported) {
        // Goes from the last range to the first, so that a removal does not shift the row numbers
        // of the ranges still to come.
        for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
            const auto [first, last] = *range;
            beginRemoveRows(QModelIndex(), first, last);
            m_list.remove_range(first, last);
            endRemoveRows();
        }
        return;
    }
    beginResetModel();
    m_list.remove_sorted(rows);
    endResetModel();
}

void FileListModel::shift_rows(QList<int> rows, int delta)
{
    const int n = int(m_list.size());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([n](int row) { return row < 0 || row >= n; });
    if (rows.isEmpty() || (delta != -1 && delta != 1))
        return;
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // A row that cannot move (at the end, or behind one that cannot) blocks the one after it.
    int blocked = delta < 0 ? -1 : n;
    bool moved = false;
    // With five entries, rows 0, 1, 3 and delta -1, row 0 is stopped by the edge and row 1 by row
    // 0, while row 3 swaps with row 2, giving {0, 1, 3, 2, 4}.
    const auto step = [&](int row) {
        if (row + delta == blocked) {
            blocked = row;
            return;
        }
        std::swap(order[size_t(row + delta)], order[size_t(row)]);
        moved = true;
    };
    // The row nearest the target end goes first, so a block stays together: moving 1 and 2 up
    // gives {1, 2, 0}. The other way round, the swaps would give {2, 0, 1} and split it.
    if (delta < 0)
        std::for_each(rows.cbegin(), rows.cend(), step);
    else
        std::for_each(rows.crbegin(), rows.crend(), step);
    if (moved)
        apply_order(order);
}

void FileListModel::set_highlight(int row, const QColor &color)
{
    const int previous = m_highlight_row;
    m_highlight_row = row;
    m_highlight_color = color;
    // Both the row losing the highlight and the one gaining it need repainting; -1 or a row past
    // the end has nothing to repaint.
    for (int r : {previous, row}) {
        if (r >= 0 && r < m_list.size())
            emit dataChanged(index(r), index(r), {Qt::BackgroundRole});
    }
}

// Expects a permutation of all rows, each value being an old row number. Orders of fewer than two
// entries cannot change anything and send no signals.
void FileListModel::apply_order(const std::vector<int> &order)
{
    if (order.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_list.reorder(order);
    // Turns the order round, from old row to new: {2, 0, 1} becomes {1, 2, 0}. The highlight and
    // the persistent indexes hold old rows, so they need this direction.
    std::vector<int> new_row_of(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        new_row_of[size_t(order[i])] = int(i);
    if (m_highlight_row >= 0)
        m_highlight_row = new_row_of[size_t(m_highlight_row)];
    // Read after layoutAboutToBeChanged, since views may create persistent indexes in answer to
    // it. Both lists must match position by position.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex &old_index : persistent)
        moved.append(index(new_row_of[size_t(old_index.row())]));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_list.size());
}

namespace {

bool is_gone(const QString &path)
{
    // An existing file may carry the time 0, so 0 alone does not prove it gone. The second look at
    // the disk is made only in that case.
    return modification_time_ns(path) == 0 && !QFileInfo::exists(path);
}

} // namespace

void FileListModel::check_missing()
{
    QSet<QString> missing;
    for (const QString &path : m_list.paths()) {
        if (is_gone(path))
            missing.insert(path);
    }
    set_missing(std::move(missing));
}

void FileListModel::check_missing(int first, int last)
{
    // Clamped, so a caller may pass a range reaching past the list; on an empty list the loop does
    // not run.
    first = std::max(first, 0);
    last = std::min(last, int(m_list.size()) - 1);
    int first_changed = -1;
    int last_changed = -1;
    for (int row = first; row <= last; ++row) {
        const QString &path = m_list.paths().at(row);
        const bool gone = is_gone(path);
        if (gone == m_missing.contains(path))
            continue;
        if (gone)
            m_missing.insert(path);
        else
            m_missing.remove(path);
        if (first_changed < 0)
            first_changed = row;
        last_changed = row;
    }
    // One signal spans the first to the last changed row: if 3 and 8 changed, 3 to 8 are reported.
    if (first_changed >= 0)
        emit dataChanged(index(first_changed), index(last_changed), {Qt::ForegroundRole, Qt::ToolTipRole, MissingRole});
}

void FileListModel::set_missing(const QStringList &paths)
{
    set_missing(QSet<QString>(paths.cbegin(), paths.cend()));
}

void FileListModel::set_missing(QSet<QString> missing)
{
    // An unchanged set sends no signal, so repeating a check costs views no repaint.
    if (missing == m_missing)
        return;
    m_missing = std::move(missing);
    if (!m_list.isEmpty())
        emit dataChanged(index(0), index(int(m_list.size()) - 1), {Qt::ForegroundRole, Qt::ToolTipRole, MissingRole});
}

// The pointer leads into the stored cells, so it must not be kept once set_second_column replaces
// them.
const FileListModel::ColumnCell *FileListModel::second_column_cell(int row) const
{
    if (m_second_cells.size() != m_list.size() || row < 0 || row >= m_second_cells.size())
        return nullptr;
    return &m_second_cells.at(row);
}

QString FileListModel::second_column_description(int row) const
{
    // A cell with only a tooltip still gets a description: with the caption "New name" it reads
    // "New name: none", then the tooltip on the next line.
    const ColumnCell *cell = second_column_cell(row);
    if (!cell || m_second_caption.isEmpty() || (cell->text.isEmpty() && cell->tooltip.isEmpty()))
        return {};
    // An empty cell is said as "none", so that the reason on the next line is not taken for the
    // cell's text by a reader that joins the lines.
    QString description = m_second_caption + u": "_s + (cell->text.isEmpty() ? u"none"_s : cell->text);
    if (!cell->tooltip.isEmpty())
        description += u'\n' + cell->tooltip;
    return description;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return paths::base_name(m_list.paths().at(index.row()));
    case Qt::AccessibleDescriptionRole: {
        // A gone row says so to a screen reader as its tooltip does to the eye, on a line of its
        // own unless the second column already gives it as its reason.
        const QString description = second_column_description(index.row());
        if (!is_missing(index.row()) || description.contains(NO_LONGER_EXISTS))
            return description;
        return description.isEmpty() ? NO_LONGER_EXISTS : description + u'\n' + NO_LONGER_EXISTS;
    }
    case Qt::ToolTipRole:
        // For a missing row the notice takes the place of the full path.
        if (is_missing(index.row()))
            return NO_LONGER_EXISTS;
        return m_list.paths().at(index.row());
    case MissingRole:
        return is_missing(index.row());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (index.row() == m_highlight_row && m_highlight_color.isValid())
            return m_highlight_color;
        return {};
    default:
        return {};
    }
}
