#pragma once

#include "file_list/file_list.h"

#include <QAbstractListModel>
#include <QColor>
#include <QSet>
#include <QStringList>

// The ordered list of files a tab works on, a FileList shown as base names.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FileListModel(const QStringList &allowed_extensions = {}, QObject *parent = nullptr);

    const FileList &list() const { return m_list; }
    const QStringList &allowed_extensions() const { return m_list.allowed_extensions(); }
    bool is_valid_file(const QString &path) const { return m_list.is_valid_file(path); }
    bool takes_name(const QString &path) const { return m_list.takes_name(path); }
    // Appends a path unless it is listed already or is not a valid file. Returns whether it was added.
    // base is the dropped folder the file was found in, empty for a file added itself.
    bool add_file(const QString &path, const QString &base = {});
    void clear();
    // Gives every row the path at its index in paths, where a run moved the files: each row
    // stays in its place, a row of a file gone included. False, changing nothing, unless paths
    // holds one path per row and none twice.
    bool set_row_paths(const QStringList &paths);
    const QStringList &file_paths() const { return m_list.paths(); }
    // The dropped folder each row's file was found in, row for row as file_paths(); empty for a
    // file added itself. What ConvertRequest::bases takes, to rebuild the tree in an output folder.
    QStringList base_folders() const { return m_list.bases(); }
    bool contains(const QString &path) const { return m_list.contains(path); }

    void invert_order();
    // Ascending by lower-cased base name, compared code point by code point; stable.
    void sort_by_name();
    // Ascending by modification time, 0 for a file that is gone; stable.
    void sort_by_date();
    // By name with runs of digits compared as numbers (FileList::natural_order); stable.
    void sort_naturally();
    // Ascending by keys, one per row in row order (the dates taken of "Sort by Date Taken");
    // stable. Keys that do not match the rows in number change nothing.
    void sort_by_keys(const std::vector<qint64> &keys);
    // Moves the entry at from to index to; the entries in between shift by one towards from.
    // Persistent indexes stay on their row numbers.
    void move_row(int from, int to);
    // Takes the entries at the given rows out of the list (the files stay on the disk). Rows may
    // come in any order; repeated and out-of-range rows are ignored.
    void remove_rows(QList<int> rows);
    // Moves the entries at the given rows one place up (delta -1) or down (+1); neighbouring
    // entries move as a block, and a block already at the end stays. Persistent indexes move
    // with their entries.
    void shift_rows(QList<int> rows, int delta);

    // The row drawn with a highlight background (-1 for none), used while a row is dragged.
    void set_highlight(int row, const QColor &color);
    int highlighted_row() const { return m_highlight_row; }

    // Rows whose file was deleted or moved away since it was listed; asked of the disk when
    // check_missing() runs (when the list is shown and before a run) and, for the rows on screen,
    // while it is shown.
    static constexpr int MissingRole = Qt::UserRole + 1;
    // What such a row says, in its tooltip and to a screen reader.
    static inline const QString NO_LONGER_EXISTS = QStringLiteral("This file no longer exists");
    void check_missing();
    // The same for the rows first to last only, reporting just the rows that changed: cheap
    // enough to repeat every second for the rows a view shows.
    void check_missing(int first, int last);
    // The same from a run that looked at the files itself: paths are the listed files found gone.
    void set_missing(const QStringList &paths);
    bool is_missing(int row) const { return !m_missing.isEmpty() && m_missing.contains(m_list.paths().at(row)); }

    // A second column beside the names, filled by the tab that owns the list (the new names of
    // the renaming tab). Cells go by row and count only while they match the rows in number.
    // They are not reported as changed data: the tab computes them from the list's data.
    struct ColumnCell
    {
        enum class Look { Plain, Dim, Error, Quiet };  // Quiet: right, but worth a second look
        QString text;
        Look look = Look::Plain;
        QString tooltip;  // said on a line of its own after the text to a screen reader
    };
    void set_second_column(QList<ColumnCell> cells) { m_second_cells = std::move(cells); }
    // The cell of a row, or nothing while the cells do not match the rows.
    const ColumnCell *second_column_cell(int row) const;
    // What the cells are ("New name"). A screen reader hears a row's cell as its description,
    // "caption: text"; without a caption rows have no description.
    void set_second_column_caption(const QString &caption) { m_second_caption = caption; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void set_missing(QSet<QString> missing);
    QString second_column_description(int row) const;
    // Reorders the list so that entry i becomes old entry order[i].
    void apply_order(const std::vector<int> &order);

    FileList m_list;
    QSet<QString> m_missing;
    int m_highlight_row = -1;
    QColor m_highlight_color;
    QList<ColumnCell> m_second_cells;
    QString m_second_caption;
};
