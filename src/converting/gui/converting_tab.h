#pragma once

#include <QWidget>

class Prompter;
class RunController;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class SortableFileList;
struct ConvertChoices;
struct ConvertRequest;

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

    // What the "More options" row asks for as it is now: the defaults while it is closed, so that
    // options out of sight never change a run.
    ConvertChoices choices() const;
    // What the controls ask for as they are now; a run takes it at its start.
    ConvertRequest request() const;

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
    // "More options" shows the row under the first one, which wraps under itself where the
    // window is too narrow for it.
    QCheckBox *check_more_options = nullptr;
    QWidget *convert_more_options = nullptr;
    QComboBox *convert_size_menu = nullptr;  // its current entry's data is a ResizeSpec::Mode
    QSpinBox *convert_longest_side_input = nullptr;
    QSpinBox *convert_percentage_input = nullptr;
    QSpinBox *convert_width_input = nullptr;
    QLabel *convert_by_label = nullptr;  // between the width and the height
    QSpinBox *convert_height_input = nullptr;
    QSpinBox *convert_quality_input = nullptr;  // its lowest entry is "Default"
    QCheckBox *check_limit_size = nullptr;
    QSpinBox *convert_limit_input = nullptr;
    QCheckBox *check_remove_location = nullptr;
    QComboBox *convert_output_menu = nullptr;  // its current entry's data is the folder, or empty
    QPushButton *btn_output_folder_convert = nullptr;

    void build_more_options();
    // Shows the number fields the size mode reads.
    void show_size_fields();
    // The quality and the size limit are offered for the lossy targets only.
    void follow_target();
    void choose_output_folder();
    void describe_output_folder();

    Prompter *m_prompter;
    RunController *m_runner;
    int m_run_tab = -1;
};
