#pragma once

#include <QWidget>

class Prompter;
class RunController;
class QComboBox;
class QLineEdit;
class QPushButton;
class SortableFileList;

// The "Renaming" tab: mode menu, start number and value fields, the button row and the list.
class RenamingTab : public QWidget
{
    Q_OBJECT

public:
    // Runs go through runner, which the window shares between its tabs.
    RenamingTab(Prompter *prompter, RunController *runner, QWidget *parent = nullptr);

    QLineEdit *rename_start_input = nullptr;
    QComboBox *rename_option_menu = nullptr;  // its current text is the selected rename mode
    QLineEdit *rename_input = nullptr;
    QPushButton *btn_add_rename = nullptr;
    QPushButton *btn_clear_rename = nullptr;
    QPushButton *btn_run_rename = nullptr;
    QPushButton *btn_sort_date_rename = nullptr;
    QPushButton *btn_sort_name_rename = nullptr;
    QPushButton *btn_invert_rename = nullptr;
    SortableFileList *rename_file_list_frame = nullptr;

    QString rename_option_var() const;

public slots:
    void _on_rename_mode_change(const QString &choice);
    void add_files_rename();
    void clear_list_rename();
    void run_rename();

private:
    Prompter *m_prompter;
    RunController *m_runner;
    int m_run_tab = -1;
};
