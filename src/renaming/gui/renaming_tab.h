#pragma once

#include <QHash>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>

#include "renaming/gui/rename_mode_tips.h"
#include "renaming/photo_dates.h"
#include "renaming/rename_preview.h"
#include "renaming/rename_journal.h"

class Prompter;
class RunController;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class SortableFileList;

// The "Renaming" tab: mode menu, start number and value fields, the options of the mode chosen,
// the button row and the list.
class RenamingTab : public QWidget
{
    Q_OBJECT

public:
    // Runs go through runner, which the window shares between its tabs.
    RenamingTab(Prompter *prompter, RunController *runner, QWidget *parent = nullptr);
    ~RenamingTab() override;

    // Lists longer than this get their preview worked out off the window's thread.
    static constexpr int PREVIEW_IN_BACKGROUND_ROWS = 20000;
    // The words of a row whose {taken} is the file's modification date.
    static inline const QString NO_DATE_TAKEN =
        QStringLiteral("No date taken in this file: its modification date is used");

    QString rename_option_var() const;

public slots:
    void _on_rename_mode_change(const QString &choice);
    void add_files_rename();
    void clear_list_rename();
    void run_rename();
    void undo_rename();
    // Works the "New name" column out again from the options and the list as they are now.
    void update_preview();

protected:
    // Coming back to the window, Undo Rename offers what other programs left to take back: a run
    // of the command line, or a name freed since a partial Undo.
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The controls, named for automation and screen readers by these same names
    // (style::name_control), which is how anything outside the tab finds them.
    QLineEdit *rename_start_input = nullptr;
    QComboBox *rename_option_menu = nullptr;  // its current text is the selected rename mode
    QLineEdit *rename_input = nullptr;
    // The options of one mode each, shown in that mode only.
    QCheckBox *rename_count_apart_check = nullptr;  // "Ordered renaming"
    QLineEdit *rename_replace_input = nullptr;      // "Replace", as the next two
    QCheckBox *rename_regex_check = nullptr;
    QCheckBox *rename_match_case_check = nullptr;
    QComboBox *rename_case_menu = nullptr;          // "Change case": its current text is the letter case
    QCheckBox *rename_extension_check = nullptr;    // "Change case"
    // The options of "Ordered renaming" and "Replace", beside the value field, or in a row of their
    // own under the options row while the window is too narrow for them there.
    QWidget *rename_mode_options = nullptr;
    QHBoxLayout *m_options_row = nullptr;
    QHBoxLayout *m_wrapped_options_row = nullptr;
    QPushButton *btn_add_rename = nullptr;
    QPushButton *btn_clear_rename = nullptr;
    QPushButton *btn_run_rename = nullptr;
    QPushButton *btn_sort_date_rename = nullptr;
    QPushButton *btn_sort_name_rename = nullptr;
    QPushButton *btn_invert_rename = nullptr;
    SortableFileList *rename_file_list_frame = nullptr;
    QPushButton *btn_undo_rename = nullptr;  // shown while the last run can be taken back
    QWidget *rename_list_header = nullptr;   // "Name" and "New name" above the list
    QLabel *rename_field_error = nullptr;    // why the run would refuse a field; hidden while none

    // What the controls ask for as they are now: the run and the preview both start from it, so
    // that the column never shows other names than the run gives.
    RenameRequest request() const;
    // Puts the mode's options beside the value field where the row has room for them whole, and
    // under it where not.
    void place_mode_options();
    // Reads off the window's thread which run Undo Rename would take back, and offers it.
    void look_for_undo();
    void offer_undo(const std::optional<rename_journal::UndoableRun> &run, int busy = 0);
    void schedule_preview();
    void show_preview(const RenamePreview &preview);
    void forget_listing();
    // Starts reading the dates of the listed files the pattern needs and that are not read yet;
    // they come in batches to take_dates().
    void read_missing_dates(const QStringList &files, bool with_taken);
    void take_dates(quint64 generation, const QStringList &files, const QList<photo_dates::FileDates> &dates,
                    bool last);
    void forget_dates();

    Prompter *m_prompter;
    RunController *m_runner;
    RenameModeTips m_tips;  // of the mode chosen; a field that is not wrong shows its own
    int m_run_tab = -1;
    QString m_undo_journal;  // of the run Undo Rename takes back; empty while none
    quint64 m_runs = 0;      // runs and Undos started here
    std::shared_ptr<const FolderListing> m_listing;  // the folders as last read
    QTimer *m_preview_timer = nullptr;
    quint64 m_preview_generation = 0;
    // The dates of the listed files by path, as far as read; read again once the rows change or
    // a run ends, from the memory of photo_dates for files that stayed the same.
    QHash<QString, photo_dates::FileDates> m_dates;
    bool m_dates_with_taken = false;
    quint64 m_dates_generation = 0;
    bool m_dates_reading = false;  // a reading of this generation is under way
    std::shared_ptr<std::atomic<bool>> m_dates_stop;
    QThreadPool m_dates_pool;  // waits for the reading in the works before the rest goes
    QThreadPool m_preview_pool;  // last member: waits for a preview in the works before the rest goes
};
