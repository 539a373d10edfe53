#include "renaming/gui/renaming_tab.h"

#include "common/prompter.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_job.h"
#include "ui/file_tab.h"
#include "ui/run_controller.h"
#include "ui/style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
const QString VALUE_PLACEHOLDER = QStringLiteral("Value (X or Expression)");
const QString PATTERN_PLACEHOLDER = QStringLiteral("Pattern (e.g. File-@@@@@)");
} // namespace

RenamingTab::RenamingTab(Prompter *prompter, RunController *runner, QWidget *parent)
    : QWidget(parent)
    , m_prompter(prompter)
    , m_runner(runner)
{
    const FileTabParts parts = build_file_tab(this, QStringLiteral("rename"), QStringLiteral("Apply Rename"),
                                              {}, QStringLiteral("Files to rename"));
    btn_add_rename = parts.add;
    btn_clear_rename = parts.clear;
    btn_run_rename = parts.run;
    btn_sort_date_rename = parts.sort_date;
    btn_sort_name_rename = parts.sort_name;
    btn_invert_rename = parts.invert;
    rename_file_list_frame = parts.list;
    rename_file_list_frame->set_prompter(prompter);

    rename_start_input = new QLineEdit(this);
    rename_start_input->setPlaceholderText(QStringLiteral("Start #"));
    style::name_control(rename_start_input, QStringLiteral("rename_start_input"), QStringLiteral("Start #"));
    rename_start_input->setFixedWidth(60);
    rename_start_input->setVisible(false);

    rename_option_menu = new QComboBox(this);
    rename_option_menu->addItems(rename_mode::captions());
    rename_option_menu->setCurrentText(rename_mode::ORDERED_RENAMING);
    style::make_gold_option_menu(rename_option_menu);
    style::name_control(rename_option_menu, QStringLiteral("rename_option_menu"), QStringLiteral("Rename mode"));
    connect(rename_option_menu, &QComboBox::textActivated, this, &RenamingTab::_on_rename_mode_change);

    rename_input = new QLineEdit(this);
    rename_input->setPlaceholderText(VALUE_PLACEHOLDER);
    style::name_control(rename_input, QStringLiteral("rename_input"), VALUE_PLACEHOLDER);

    m_run_tab = m_runner->add_tab({parts.button_row, parts.progress, rename_file_list_frame, btn_run_rename,
                                   {btn_add_rename, btn_clear_rename, btn_sort_date_rename, btn_sort_name_rename,
                                    btn_invert_rename, rename_option_menu, rename_start_input, rename_input}});

    parts.options_row->addWidget(rename_option_menu);
    parts.options_row->addWidget(rename_start_input);
    parts.options_row->addWidget(rename_input, 1);

    // Shortly after start the options switch to the ordered layout, with its defaults filled in.
    QTimer::singleShot(100, this, [this] { _on_rename_mode_change(rename_option_var()); });

    connect(btn_add_rename, &QPushButton::clicked, this, &RenamingTab::add_files_rename);
    connect(btn_clear_rename, &QPushButton::clicked, this, &RenamingTab::clear_list_rename);
    connect(btn_run_rename, &QPushButton::clicked, this, &RenamingTab::run_rename);
}

QString RenamingTab::rename_option_var() const
{
    return rename_option_menu->currentText();
}

void RenamingTab::_on_rename_mode_change(const QString &choice)
{
    if (choice == rename_mode::ORDERED_RENAMING) {
        rename_start_input->setVisible(true);
        rename_input->setPlaceholderText(PATTERN_PLACEHOLDER);
        rename_input->setAccessibleName(PATTERN_PLACEHOLDER);
        if (rename_input->text().isEmpty())
            rename_input->setText(QStringLiteral("@@@@@"));
        if (rename_start_input->text().isEmpty())
            rename_start_input->setText(QStringLiteral("1"));
    } else {
        rename_start_input->setVisible(false);
        rename_input->setPlaceholderText(VALUE_PLACEHOLDER);
        rename_input->setAccessibleName(VALUE_PLACEHOLDER);
    }
}

void RenamingTab::add_files_rename()
{
    const QStringList chosen = m_prompter->open_files(QStringLiteral("Select files to rename"), QString());
    for (const QString &path : chosen)
        rename_file_list_frame->add_file(path);
}

void RenamingTab::clear_list_rename()
{
    rename_file_list_frame->clear();
}

void RenamingTab::run_rename()
{
    const RenameRequest request{rename_file_list_frame->get_files(), rename_option_var(),
                                rename_input->text(), rename_start_input->text()};
    m_runner->run(m_run_tab, std::make_unique<RenameJob>(request));
}
