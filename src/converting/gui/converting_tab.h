#pragma once

#include <QWidget>

class Prompter;
class RunController;
class QCheckBox;
class QComboBox;
class QPushButton;
class SortableFileList;

// The "Converting" tab: target format, "Keep old files", the button row and the image list.
class ConvertingTab : public QWidget
{
    Q_OBJECT

public:
    // Runs go through runner, which the window shares between its tabs.
    ConvertingTab(Prompter *prompter, RunController *runner, QWidget *parent = nullptr);

    QString convert_format_var() const;
    bool keep_old_files_var() const;

    static QStringList target_formats();
    static QStringList source_extensions();
    // What the format menu says of a target extension: "jxl: JPEG XL", "jpg and jpeg: the same
    // JPEG format, two extensions".
    static QString format_description(const QString &extension);

public slots:
    void add_files_convert();
    void clear_list_convert();
    void run_convert();

private:
    // The controls, named for automation and screen readers by these same names
    // (style::name_control), which is how anything outside the tab finds them.
    QComboBox *convert_option_menu = nullptr;  // its current text is the target format
    QCheckBox *check_keep_files = nullptr;     // its state is whether old files are kept
    QPushButton *btn_add_convert = nullptr;
    QPushButton *btn_clear_convert = nullptr;
    QPushButton *btn_run_convert = nullptr;
    QPushButton *btn_sort_date_convert = nullptr;
    QPushButton *btn_sort_name_convert = nullptr;
    QPushButton *btn_invert_convert = nullptr;
    SortableFileList *convert_file_list_frame = nullptr;

    Prompter *m_prompter;
    RunController *m_runner;
    int m_run_tab = -1;
};
