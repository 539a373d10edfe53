#pragma once

#include "common/diagnostics.h"
#include "common/folder_drop_mode.h"
#include "file_list/file_list_model.h"

#include <QColor>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class Prompter;
class QMenu;
class QTimer;
class QMimeData;

// The list of files a tab works on: a view over a FileListModel that shows base names, keeps the
// user's order, reorders rows by dragging them with the mouse and takes files and folders dropped
// from the desktop's file manager.
class SortableFileList : public QListView
{
    Q_OBJECT

public:
    explicit SortableFileList(const QStringList &allowed_extensions = {}, QWidget *parent = nullptr);

    FileListModel *list_model() const { return m_model; }
    // Where the folder mode question goes; must be set before drops are handled.
    void set_prompter(Prompter *prompter) { m_prompter = prompter; }

    const QStringList &allowed_extensions() const { return m_model->allowed_extensions(); }
    bool _is_valid_file(const QString &path) const { return m_model->is_valid_file(path); }
    void add_file(const QString &path) { m_model->add_file(path); }
    void clear() { m_model->clear(); }
    const QStringList &get_files() const { return m_model->file_paths(); }
    const QStringList &file_paths() const { return m_model->file_paths(); }
    void repack_items();

    // A second column beside the names, filled by the tab that owns the list (the new names of
    // the renaming tab); see FileListModel::ColumnCell. caption names the column to a screen
    // reader, which hears each row's cell as the row's description.
    using ColumnCell = FileListModel::ColumnCell;
    void set_second_column_enabled(bool enabled, const QString &caption = QStringLiteral("New name"));
    bool second_column_enabled() const { return m_second_column; }
    void set_second_column(QList<ColumnCell> cells);
    // The cell of a row, or nothing while the cells do not match the rows.
    const ColumnCell *second_column_cell(int row) const { return m_model->second_column_cell(row); }

    // Where the text of a column (0 the names, 1 the second column) starts, in the list's own
    // coordinates. It stays put while the focus ring thickens the border or the scroll bar comes
    // and goes, and it lines up with captions above the list set in two equal halves of its
    // width, TEXT_INSET in from its edges and COLUMN_GAP apart.
    static constexpr int TEXT_INSET = 8;
    static constexpr int COLUMN_GAP = 6;
    int column_text_x(int column) const;

    // The border shows that a drag hovering over the list will be taken.
    void set_drop_hover(bool hover);

    // While a run works on the list, nothing may change it: rows are not dragged and drops are
    // refused. Scrolling and looking stay possible.
    void set_locked(bool locked);
    bool is_locked() const { return m_locked; }

    // The selected rows, ascending.
    QList<int> selected_rows() const;
    // Takes the selected rows out of the list, never off the disk; the row after them becomes
    // the current one, so repeated removals walk down the list.
    void remove_selected_rows();
    // Moves the selected rows one place up (-1) or down (+1), as dragging them would.
    void move_selected_rows(int delta);
    // Copies the full paths of the selected rows, one a line, to the clipboard.
    void copy_selected_paths() const;
    // Shows the current row's folder in the desktop's file manager, or says that no program
    // opens folders.
    void open_containing_folder() const;
    // The menu of a row at a viewport position (selecting that row unless it is selected
    // already), or nullptr off the rows. The caller owns it.
    QMenu *make_context_menu(const QPoint &viewport_pos);
    // Where folders are opened, false when nothing could open them; replaceable so that nothing
    // is opened outside the program.
    std::function<bool(const QUrl &)> open_url;
    // The sort keys of "Sort by Date Taken" for paths, one per path in their order (the list
    // knows nothing of photos: the window sets this). Unset, the menu offers no such entry.
    std::function<std::vector<qint64>(const QStringList &)> dates_taken;

    // The dim line shown in the middle of the list while it is empty; a screen reader hears it
    // as the list's description then, and keys_description() once the list has rows.
    void set_empty_hint(const QString &hint);
    const QString &empty_hint() const { return m_empty_hint; }
    // The keys of the list a screen reader is told of: the row menu's and those that move rows.
    static QString keys_description();

public slots:
    void invert_order() { m_model->invert_order(); }
    void sort_by_name() { m_model->sort_by_name(); }
    void sort_by_date() { m_model->sort_by_date(); }
    void sort_naturally() { m_model->sort_naturally(); }
    // Reads the dates through dates_taken, with the busy cursor, and sorts by them.
    void sort_by_date_taken();

public:
    // Reordering rows by dragging them.
    bool dragging = false;
    QPersistentModelIndex drag_source_item;
    int drag_source_index = -1;
    QColor drag_highlight_color;

    void _on_drag_start(const QPoint &viewport_pos);
    void _on_drag_motion();
    void _on_drag_stop();

    // Files and folders dropped from the desktop.
    // Makes the list take drops everywhere on it: viewport, rows, frame and scroll bars.
    void _register_drop_targets();
    // Adds what a drop carries, now: its local files and folders in payload order.
    void _on_drop(const QMimeData *mime);
    void add_path(const QString &path);
    // Adds paths (files and folders, in order) as a drop of them is added: after the caller
    // returns, after the drops before them and, while the list is locked, once it is unlocked.
    void add_paths(const QStringList &paths);
    static bool _folder_has_subfolders(const QString &folder_path);
    std::optional<FolderDropMode> _ask_folder_drop_mode(const QString &folder_path);
    // Whether a drag carries at least one local file; anything else is refused at once.
    static bool accepts_drop(const QMimeData *mime);
    // The local paths a drop carries, in payload order; other links are left out.
    static QStringList dropped_paths(const QMimeData *mime);
    // Answers a drag event arriving at any part of the list; false for other events.
    bool _handle_drop_event(QEvent *event);
    // Where "Drop error: ..." lines go: standard output unless replaced.
    void set_diagnostic_sink(diagnostics::Sink sink) { m_diagnostic_sink = std::move(sink); }

private:
    void _add_dropped_paths(const QStringList &paths);
    void _add_queued_drops();

    diagnostics::Sink m_diagnostic_sink;
    // Drops waiting to be added. A drop is added after its event returns, so the file manager
    // that sent it is not held up while the folder mode dialog waits for an answer.
    std::deque<QStringList> m_queued_drops;
    bool m_adding_drops = false;
    bool m_locked = false;
    bool m_second_column = false;
    QString m_empty_hint;
    QTimer *m_look_timer = nullptr;

protected:
    void dataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right,
                     const QList<int> &roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void update_row_cursor(const QPoint &viewport_pos);
    void show_context_menu(const QPoint &viewport_pos, const QPoint &global_pos);
    // Rows of files deleted or brought back while the list is shown change their look: the rows
    // on screen are looked at every second and when the window comes to the front.
    void check_shown_rows();
    void update_hint_description();
    // Tells a screen reader that the current row's description has changed.
    void tell_current_row_described();
    // The first row whose vertical extent (both edges included) holds a screen height, or -1.
    int row_at_screen_height(int screen_y) const;

    FileListModel *m_model;
    Prompter *m_prompter = nullptr;
};
