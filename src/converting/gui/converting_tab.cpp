#include "converting/gui/converting_tab.h"

#include "common/prompter.h"
#include "converting/convert_job.h"
#include "converting/formats.h"
#include "file_list/gui/sortable_file_list.h"
#include "look/style.h"
#include "ui/file_tab.h"
#include "ui/run_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QStringList ConvertingTab::target_formats()
{
    return formats::targets();
}

QStringList ConvertingTab::source_extensions()
{
    return formats::source_extensions();
}

QString ConvertingTab::format_description(const QString &extension)
{
    const std::optional<ImageFormat> format = formats::for_target_extension(extension);
    if (!format)
        return {};
    const formats::Traits &traits = formats::traits(*format);
    if (traits.target_extensions.size() == 2) {
        return QStringLiteral("%1 and %2: the same %3 format, two extensions")
            .arg(traits.target_extensions.at(0), traits.target_extensions.at(1), traits.name);
    }
    return QStringLiteral("%1: %2").arg(extension, traits.name);
}

ConvertingTab::ConvertingTab(Prompter *prompter, RunController *runner, QWidget *parent)
    : QWidget(parent)
    , m_prompter(prompter)
    , m_runner(runner)
{
    const FileTabParts parts = build_file_tab(this, QStringLiteral("convert"), QStringLiteral("Convert All"),
                                              source_extensions(), QStringLiteral("Images to convert"));
    btn_add_convert = parts.add;
    btn_clear_convert = parts.clear;
    btn_run_convert = parts.run;
    btn_sort_date_convert = parts.sort_date;
    btn_sort_name_convert = parts.sort_name;
    btn_invert_convert = parts.invert;
    convert_file_list_frame = parts.list;
    convert_file_list_frame->set_prompter(prompter);
    convert_file_list_frame->set_empty_hint(QStringLiteral("Drop images or folders here"));

    auto *label = new QLabel(QStringLiteral("Convert images to:"), this);
    label->setAccessibleName(label->text());

    convert_option_menu = new QComboBox(this);
    convert_option_menu->addItems(target_formats());
    // Each entry names its format, which its extension only abbreviates, to the eye and to a
    // screen reader.
    for (int i = 0; i < convert_option_menu->count(); ++i) {
        const QString described = format_description(convert_option_menu->itemText(i));
        convert_option_menu->setItemData(i, described, Qt::ToolTipRole);
        convert_option_menu->setItemData(i, described, Qt::AccessibleDescriptionRole);
    }
    convert_option_menu->setCurrentText(formats::traits(formats::DEFAULT_TARGET).target_extensions.first());
    convert_option_menu->setMinimumWidth(110);
    style::make_gold_option_menu(convert_option_menu);
    style::name_control(convert_option_menu, QStringLiteral("convert_option_menu"), QStringLiteral("Convert images to:"));
    label->setBuddy(convert_option_menu);
    const auto describe_choice = [this](int index) {
        convert_option_menu->setToolTip(
            QStringLiteral("Convert images to: the format every image of the list is written in (%1)")
                .arg(format_description(convert_option_menu->itemText(index))));
    };
    describe_choice(convert_option_menu->currentIndex());
    connect(convert_option_menu, &QComboBox::currentIndexChanged, this, describe_choice);

    check_keep_files = style::check_box(QStringLiteral("Keep old files"), this);
    style::set_access_key(check_keep_files, u'k');
    style::set_access_key(btn_run_convert, u'v');
    check_keep_files->setCursor(Qt::PointingHandCursor);
    check_keep_files->setFocusPolicy(Qt::TabFocus);  // as the buttons: the ring shows where Tab got to
    style::name_control(check_keep_files, QStringLiteral("check_keep_files"), QStringLiteral("Keep old files"));
    check_keep_files->setToolTip(
        QStringLiteral("Keep old files: unticked, the originals go to the trash after a successful conversion"));
    btn_run_convert->setToolTip(QStringLiteral("Convert All: converts every image of the list to the format chosen"));

    parts.options_row->addWidget(label);
    parts.options_row->addWidget(convert_option_menu);
    parts.options_row->addSpacing(20);
    parts.options_row->addWidget(check_keep_files);
    parts.options_row->addStretch(1);

    m_run_tab = m_runner->add_tab({parts.button_row, parts.progress, convert_file_list_frame, btn_run_convert,
                                   {btn_add_convert, btn_clear_convert, btn_sort_date_convert, btn_sort_name_convert,
                                    btn_invert_convert, convert_option_menu, check_keep_files}});

    connect(btn_add_convert, &QPushButton::clicked, this, &ConvertingTab::add_files_convert);
    connect(btn_clear_convert, &QPushButton::clicked, this, &ConvertingTab::clear_list_convert);
    connect(btn_run_convert, &QPushButton::clicked, this, &ConvertingTab::run_convert);
}

QString ConvertingTab::convert_format_var() const
{
    return convert_option_menu->currentText();
}

bool ConvertingTab::keep_old_files_var() const
{
    return check_keep_files->isChecked();
}

void ConvertingTab::add_files_convert()
{
    QStringList patterns;
    for (const QString &extension : source_extensions())
        patterns.append(QLatin1Char('*') + extension);
    const QString filter = QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QStringList chosen = m_prompter->open_files(QStringLiteral("Select images to convert"), filter);
    for (const QString &path : chosen)
        convert_file_list_frame->add_file(path);
}

void ConvertingTab::clear_list_convert()
{
    convert_file_list_frame->clear();
}

void ConvertingTab::run_convert()
{
    const ConvertRequest request{convert_file_list_frame->get_files(), convert_format_var().toLower(),
                                 keep_old_files_var()};
    m_runner->run(m_run_tab, std::make_unique<ConvertJob>(request));
}
