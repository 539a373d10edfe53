/*
 * Builds the tab for converting images and turns the state of its controls into a ConvertRequest.
 * The constructor lays out the file list, the target menu and the options, has
 * build_more_options() make the folding row, and registers the controls with the run controller.
 * From then on signals keep the row in step: the target menu and the limit box call
 * follow_target(), the size menu show_size_fields(), and the folder button choose_output_folder().
 * run_convert() collects everything through request() and choices(), asks before originals are
 * given up for smaller copies, and starts a ConvertJob.
 */
#include "converting/gui/converting_tab.h"

#include "common/prompter.h"
#include "converting/convert_choices.h"
#include "converting/convert_job.h"
#include "converting/formats.h"
#include "file_list/gui/sortable_file_list.h"
#include "look/style.h"
#include "ui/file_tab.h"
#include "ui/flow_layout.h"
#include "ui/run_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The widest the output menu shows a chosen folder: its middle gives way, its full path is in
// the tooltip and the accessible description.
constexpr int FOLDER_WIDTH = 260;

// A group of the "More options" row that stays together on one line when the row wraps.
QHBoxLayout *option_group(QWidget *row, FlowLayout *flow)
{
    // The flow layout wraps whole widgets, so the controls of a group share one widget. The
    // returned layout belongs to that widget, and adding a control to it also makes the control
    // its child.
    auto *group = new QWidget(row);
    auto *controls = new QHBoxLayout(group);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    flow->addWidget(group);
    return controls;
}

// A number field of the row, in the text fields' look.
QSpinBox *number_field(const QString &object_name, const QString &accessible_name, int lowest, int highest,
                       int value, const QString &suffix, QWidget *parent)
{
    auto *field = new QSpinBox(parent);
    // The range goes before the value: a spin box cuts a value to its current range, which starts
    // as 0 to 99, so a larger starting value would be lost.
    field->setRange(lowest, highest);
    field->setValue(value);
    field->setSuffix(suffix);
    style::make_number_field(field);
    style::name_control(field, object_name, accessible_name);
    // The text inside says the same, whichever of the two a screen reader lands on.
    if (auto *text = field->findChild<QLineEdit *>())
        text->setAccessibleName(accessible_name);
    return field;
}

// A check box of the row, made as "Keep old files" is.
QCheckBox *options_row_check(const QString &caption, const QString &object_name, QChar key, QWidget *parent)
{
    QCheckBox *check = style::check_box(caption, parent);
    check->setCursor(Qt::PointingHandCursor);
    check->setFocusPolicy(Qt::TabFocus);  // as the buttons: the ring shows where Tab got to
    style::name_control(check, object_name, caption);
    style::set_access_key(check, key);
    return check;
}

// The lossy targets, as the tooltips name them: "jpg, jpeg, webp, avif, jxl".
QString lossy_targets()
{
    // Gathered from the format table at each call, so a new lossy target shows up in the tooltips
    // without a second list to keep.
    QStringList lossy;
    for (const QString &target : formats::targets()) {
        if (ConvertChoices::takes_quality(target))
            lossy.append(target);
    }
    return lossy.join(QStringLiteral(", "));
}

} // namespace

// The order is that of the menu: the default target first, then the table's rows, which gives png,
// jpg, jpeg, webp, bmp, ico, tiff, avif, jxl.
QStringList ConvertingTab::target_formats()
{
    return formats::targets();
}

// These carry their dot, unlike the target extensions; add_files_convert() relies on it when it
// builds "*.jpg".
QStringList ConvertingTab::source_extensions()
{
    return formats::source_extensions();
}

// "jpg" gives "jpg and jpeg: the same JPEG format, two extensions", and "jxl" gives "jxl: JPEG
// XL". The lookup is exact, so an extension that is no target, or one in capitals, gives an empty
// text. The first form is for exactly two extensions; a format with three would be described by
// the one asked for alone.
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
    // The default entry was selected before the connection below exists, so the first tooltip has
    // to be set by hand.
    describe_choice(convert_option_menu->currentIndex());
    connect(convert_option_menu, &QComboBox::currentIndexChanged, this, describe_choice);

    check_keep_files = style::check_box(QStringLiteral("Keep old files"), this);
    // Access keys must differ within the window, or a key press becomes ambiguous. The tab itself
    // sets k, v and m here, and l, r and f in the folding row.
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

    check_more_options =
        options_row_check(QStringLiteral("More options"), QStringLiteral("check_more_options"), u'm', this);
    check_more_options->setToolTip(QStringLiteral("More options: the size, quality, file size, location and folder "
                                                  "of the new images; unticked, images are converted as they are"));
    parts.options_row->addSpacing(20);
    parts.options_row->addWidget(check_more_options);
    parts.options_row->addStretch(1);
    // Has to come after the target menu and the "More options" box, both of which it connects to
    // and the first of which it reads, and before add_tab(), which is given the row it makes.
    build_more_options();
    // Puts the folding row directly below the options row. indexOf() gives -1 for a layout that is
    // not a direct item of the column, and the row would then land at the very top.
    if (auto *column = qobject_cast<QVBoxLayout *>(layout()))
        column->insertWidget(column->indexOf(parts.options_row) + 1, convert_more_options);

    // The row's controls go with it: a run's options are taken at its start.
    m_run_tab = m_runner->add_tab({parts.button_row, parts.progress, convert_file_list_frame, btn_run_convert,
                                   {btn_add_convert, btn_clear_convert, btn_sort_date_convert, btn_sort_name_convert,
                                    btn_invert_convert, convert_option_menu, check_keep_files, check_more_options,
                                    convert_more_options}});

    connect(btn_add_convert, &QPushButton::clicked, this, &ConvertingTab::add_files_convert);
    connect(btn_clear_convert, &QPushButton::clicked, this, &ConvertingTab::clear_list_convert);
    connect(btn_run_convert, &QPushButton::clicked, this, &ConvertingTab::run_convert);
}

// Each slot is connected, and first called, only after the widgets it reads exist. That is why
// follow_target() comes last for the target menu: it touches the quality and limit fields made
// further up. A control added to one of the slots must be created before that slot's first call.
void ConvertingTab::build_more_options()
{
    convert_more_options = new QWidget(this);
    convert_more_options->setObjectName(QStringLiteral("convert_more_options"));
    // toggled() reports changes only, so the hidden state that goes with an unticked box is set
    // here by hand.
    convert_more_options->setVisible(false);
    auto *flow = new FlowLayout(convert_more_options);
    connect(check_more_options, &QCheckBox::toggled, convert_more_options, &QWidget::setVisible);

    // Size: the menu, then the numbers its mode reads.
    QHBoxLayout *size = option_group(convert_more_options, flow);
    convert_size_menu = new QComboBox(convert_more_options);
    // The mode travels as the entry's data, and show_size_fields() and choices() read it back from
    // there. Entries can thus be reordered or renamed without touching either.
    for (const auto &[mode, caption] : ConvertChoices::size_modes())
        convert_size_menu->addItem(caption, int(mode));
    style::make_gold_option_menu(convert_size_menu);
    style::name_control(convert_size_menu, QStringLiteral("convert_size_menu"), QStringLiteral("Size"));
    convert_size_menu->setToolTip(
        QStringLiteral("Size: how large the new images are; a picture is never enlarged, whatever the numbers ask"));
    const QString px = QStringLiteral(" px");
    convert_longest_side_input =
        number_field(QStringLiteral("convert_longest_side_input"), QStringLiteral("Longest side"), 1,
                     ConvertChoices::MOST_PIXELS, ConvertChoices::DEFAULT_LONGEST_SIDE, px, convert_more_options);
    convert_longest_side_input->setToolTip(
        QStringLiteral("Longest side: the longer side of each new image, in pixels; smaller pictures keep their size"));
    convert_percentage_input =
        number_field(QStringLiteral("convert_percentage_input"), QStringLiteral("Percentage"), 1, 100,
                     ConvertChoices::DEFAULT_PERCENTAGE, QStringLiteral(" %"), convert_more_options);
    convert_percentage_input->setToolTip(
        QStringLiteral("Percentage: each side of the new images as a part of the original's, 1 to 100"));
    convert_width_input =
        number_field(QStringLiteral("convert_width_input"), QStringLiteral("Width"), 1, ConvertChoices::MOST_PIXELS,
                     ConvertChoices::DEFAULT_BOX.width(), px, convert_more_options);
    convert_by_label = new QLabel(QStringLiteral("\u00D7"), convert_more_options);
    convert_by_label->setAccessibleName(convert_by_label->text());
    convert_height_input =
        number_field(QStringLiteral("convert_height_input"), QStringLiteral("Height"), 1, ConvertChoices::MOST_PIXELS,
                     ConvertChoices::DEFAULT_BOX.height(), px, convert_more_options);
    const QString box_tip = QStringLiteral("Fit within W \u00D7 H: each new image as large as fits within this width "
                                           "and height, its proportions kept; smaller pictures keep their size");
    convert_width_input->setToolTip(box_tip);
    convert_height_input->setToolTip(box_tip);
    // The fields of all modes sit in the group side by side; a hidden widget takes no room in the
    // layout, so only those of the chosen mode are seen. The order of this list is the order on
    // screen.
    for (QWidget *control : std::initializer_list<QWidget *>{convert_size_menu, convert_longest_side_input,
                                                             convert_percentage_input, convert_width_input,
                                                             convert_by_label, convert_height_input})
        size->addWidget(control);
    connect(convert_size_menu, &QComboBox::currentIndexChanged, this, &ConvertingTab::show_size_fields);
    // The menu selected its first entry while it was being filled, before the connection, so the
    // fields are matched to it here.
    show_size_fields();

    // Quality: its lowest entry keeps each format's usual setting.
    QHBoxLayout *quality = option_group(convert_more_options, flow);
    auto *quality_label = new QLabel(QStringLiteral("Quality:"), convert_more_options);
    quality_label->setAccessibleName(quality_label->text());
    convert_quality_input = number_field(QStringLiteral("convert_quality_input"), QStringLiteral("Quality"),
                                         ConvertOptions::LOWEST_QUALITY - 1, ConvertOptions::HIGHEST_QUALITY,
                                         ConvertOptions::LOWEST_QUALITY - 1, QString(), convert_more_options);
    // A spin box shows this text in place of its minimum. The minimum is one below the lowest
    // quality, so with a lowest of 1 the value 0 reads "Default", and choices() then leaves the
    // quality unset. Both the range above and the comparison there depend on this extra step.
    convert_quality_input->setSpecialValueText(QStringLiteral("Default"));
    // Room for "Default" and for "100" alike.
    convert_quality_input->setMinimumWidth(
        convert_quality_input->fontMetrics().horizontalAdvance(QStringLiteral("Default")) + 40);
    quality_label->setBuddy(convert_quality_input);
    quality->addWidget(quality_label);
    quality->addWidget(convert_quality_input);

    // Limit file size, in KB of 1024 bytes.
    QHBoxLayout *limit = option_group(convert_more_options, flow);
    check_limit_size = options_row_check(QStringLiteral("Limit file size"), QStringLiteral("check_limit_size"), u'l',
                                         convert_more_options);
    convert_limit_input = number_field(QStringLiteral("convert_limit_input"), QStringLiteral("Limit file size"), 1,
                                       ConvertChoices::MOST_KILOBYTES, ConvertChoices::DEFAULT_MAX_KILOBYTES,
                                       QStringLiteral(" KB"), convert_more_options);
    // Prefix and suffix are display only: the field may read "at most 500 KB" while value() still
    // gives 500.
    convert_limit_input->setPrefix(QStringLiteral("at most "));
    limit->addWidget(check_limit_size);
    limit->addWidget(convert_limit_input);
    // The number beside the box is usable only while the box is ticked, which follow_target()
    // decides together with the target.
    connect(check_limit_size, &QCheckBox::toggled, this, &ConvertingTab::follow_target);

    check_remove_location = options_row_check(QStringLiteral("Remove location"),
                                              QStringLiteral("check_remove_location"), u'r', convert_more_options);
    check_remove_location->setToolTip(QStringLiteral(
        "Remove location: the new files keep no GPS position of the originals' EXIF and XMP, and all else"));
    flow->addWidget(check_remove_location);

    // Output folder: next to each original, or the folder chosen.
    QHBoxLayout *output = option_group(convert_more_options, flow);
    convert_output_menu = new QComboBox(convert_more_options);
    // The empty string as data stands for "no output folder". The tooltip, the folder dialog's
    // starting place and the request all read the data, not the caption.
    convert_output_menu->addItem(QStringLiteral("Next to each original"), QString());
    convert_output_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    style::make_gold_option_menu(convert_output_menu);
    style::name_control(convert_output_menu, QStringLiteral("convert_output_menu"), QStringLiteral("Output folder"));
    btn_output_folder_convert = style::outlined_button(QStringLiteral("Choose Folder\u2026"), convert_more_options);
    btn_output_folder_convert->setObjectName(QStringLiteral("btn_output_folder_convert"));
    style::set_access_key(btn_output_folder_convert, u'f');
    btn_output_folder_convert->setToolTip(
        QStringLiteral("Choose Folder: a folder the new images go into, instead of next to each original"));
    output->addWidget(convert_output_menu);
    output->addWidget(btn_output_folder_convert);
    connect(convert_output_menu, &QComboBox::currentIndexChanged, this, &ConvertingTab::describe_output_folder);
    connect(btn_output_folder_convert, &QPushButton::clicked, this, &ConvertingTab::choose_output_folder);
    describe_output_folder();

    // From here on a change of target updates the lossy-only controls; the call after it does the
    // same for the target already selected.
    connect(convert_option_menu, &QComboBox::currentIndexChanged, this, &ConvertingTab::follow_target);
    follow_target();
}

// Shows the fields that the chosen size mode reads and hides the rest. Values of hidden fields are
// kept, so switching to another mode and back brings the earlier numbers up again.
void ConvertingTab::show_size_fields()
{
    const ConvertChoices::SizeFields fields =
        ConvertChoices::size_fields(ResizeSpec::Mode(convert_size_menu->currentData().toInt()));
    // Width, the times sign and height share one flag, so they come and go together.
    const std::pair<QWidget *, bool> shown[] = {
        {convert_longest_side_input, fields.longest_side}, {convert_percentage_input, fields.percentage},
        {convert_width_input, fields.box}, {convert_by_label, fields.box}, {convert_height_input, fields.box}};
    for (const auto &[field, visible] : shown) {
        // The focus of a field that goes stays by the menu just chosen from.
        if (!visible && field->hasFocus())
            convert_size_menu->setFocus(Qt::OtherFocusReason);
        // The focus has to be moved before this: when a focused widget is hidden, Qt passes the
        // focus on to the next one in the tab order.
        field->setVisible(visible);
    }
}

// Enables the quality and limit controls for lossy targets and explains in their tooltips why they
// are off for others. Disabling changes no value or tick, so going from jpg to png and back
// restores what was entered. choices() reads these controls even while they are disabled; the
// target is given to options_for() along with them.
void ConvertingTab::follow_target()
{
    const QString target = convert_format_var().toLower();
    const bool lossy = ConvertChoices::takes_quality(target);
    convert_quality_input->setEnabled(lossy);
    check_limit_size->setEnabled(lossy);
    // Needs both conditions, since this runs on a change of target as well as on a tick of the
    // limit box. Testing the box alone would open the number for a lossless target.
    convert_limit_input->setEnabled(lossy && check_limit_size->isChecked());
    if (lossy) {
        convert_quality_input->setToolTip(
            QStringLiteral("Quality: 1 to 100, higher keeps more detail in more bytes; Default keeps the "
                           "format's usual setting"));
        check_limit_size->setToolTip(QStringLiteral(
            "Limit file size: the quality is lowered as far as each new file needs to take at most so many KB "
            "(1 KB is 1024 bytes)"));
    } else {
        // For png the quality tooltip reads "Quality applies to the lossy formats only (jpg, jpeg,
        // webp, avif, jxl); png is lossless".
        const QString lossy_only = QStringLiteral("%1 applies to the lossy formats only (%2); %3 is lossless");
        convert_quality_input->setToolTip(lossy_only.arg(QStringLiteral("Quality"), lossy_targets(), target));
        check_limit_size->setToolTip(lossy_only.arg(QStringLiteral("Limit file size"), lossy_targets(), target));
    }
    // Copied after both branches, so the number field explains itself in the same words as its
    // box.
    convert_limit_input->setToolTip(check_limit_size->toolTip());
}

// Entry 0 stays "Next to each original" and entry 1 holds the chosen folder. A second choice
// overwrites entry 1 instead of adding another, so the menu never grows beyond two entries here.
void ConvertingTab::choose_output_folder()
{
    // The dialog is given the current folder to begin with, or an empty string while "Next to each
    // original" is selected.
    const QString chosen = m_prompter->choose_folder(QStringLiteral("Choose Folder"),
                                                     convert_output_menu->currentData().toString());
    // An empty answer leaves the menu and the earlier folder as they were.
    if (chosen.isEmpty())
        return;
    // Two spellings are kept apart: the cleaned path with forward slashes is the data a run uses,
    // and the one with the platform's separators is for display.
    const QString folder = QDir::cleanPath(chosen);
    // One chosen folder at a time, after "Next to each original".
    if (convert_output_menu->count() < 2)
        convert_output_menu->addItem(QString());
    const QString shown = QDir::toNativeSeparators(folder);
    // Only the caption is shortened to the width allowed. It must not be read back as a path,
    // since its middle may be missing.
    convert_output_menu->setItemText(
        1, convert_output_menu->fontMetrics().elidedText(shown, Qt::ElideMiddle, FOLDER_WIDTH));
    convert_output_menu->setItemData(1, folder);
    convert_output_menu->setItemData(1, shown, Qt::ToolTipRole);
    convert_output_menu->setItemData(1, shown, Qt::AccessibleDescriptionRole);
    convert_output_menu->setCurrentIndex(1);
    // Needed although the menu's signal leads to the same slot: when entry 1 was already current,
    // setCurrentIndex() changes nothing and emits nothing, and the tooltip would still name the
    // previous folder.
    describe_output_folder();
}

// Describes the menu as a whole from the current entry, for the mouse and for a screen reader
// alike; the caption may be shortened, so the full path comes from the data.
void ConvertingTab::describe_output_folder()
{
    const QString folder = convert_output_menu->currentData().toString();
    const QString description = folder.isEmpty()
        ? QStringLiteral("Next to each original: each new image goes into the folder of its original")
        : QDir::toNativeSeparators(folder);
    convert_output_menu->setToolTip(description);
    convert_output_menu->setAccessibleDescription(description);
}

// Reads the folding row into plain values. With "More options" unticked it returns the defaults,
// even when the hidden controls still hold other settings: folding the row switches its options
// off but does not forget them.
ConvertChoices ConvertingTab::choices() const
{
    ConvertChoices choices;
    if (!check_more_options->isChecked())
        return choices;
    choices.size_mode = ResizeSpec::Mode(convert_size_menu->currentData().toInt());
    // The numbers of all modes are copied, whichever is chosen; size_mode tells which of them
    // count.
    choices.longest_side = convert_longest_side_input->value();
    choices.percentage = convert_percentage_input->value();
    choices.box = QSize(convert_width_input->value(), convert_height_input->value());
    // The "Default" step lies below the lowest quality and fails this test, so no number is set
    // and the format's usual one applies.
    if (convert_quality_input->value() >= ConvertOptions::LOWEST_QUALITY)
        choices.quality = convert_quality_input->value();
    if (check_limit_size->isChecked())
        choices.max_kilobytes = convert_limit_input->value();
    choices.strip_location = check_remove_location->isChecked();
    choices.output_folder = convert_output_menu->currentData().toString();
    return choices;
}

// Takes a snapshot by value, so that later changes to the controls do not alter a request already
// made. Without an output folder bases stays empty, which convert_files() reads as an empty base
// for each file. With one, the two lists are paired by index, so base_folders() has to give its
// entries in the row order of get_files().
ConvertRequest ConvertingTab::request() const
{
    const QString target = convert_format_var().toLower();
    ConvertRequest asked{convert_file_list_frame->get_files(), target, keep_old_files_var(),
                         choices().options_for(target)};
    // The folders the rows were found under, so that an output folder rebuilds their trees.
    if (!asked.options.output_folder.isEmpty())
        asked.bases = convert_file_list_frame->list_model()->base_folders();
    return asked;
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
    // Builds a filter of the form "Images (*.jpg *.jpeg *.png ...)", the patterns separated by
    // spaces as Qt's file dialogs expect.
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

// The request is read once, before the question, so what the user agrees to and what the job gets
// are the same settings. The question comes up only when sources are not kept, the options shrink
// the images and the list has files. Declining returns before a job exists.
void ConvertingTab::run_convert()
{
    const ConvertRequest asked = request();
    // A smaller copy is not the whole picture: the originals go only once the user has said so,
    // before any file is touched.
    if (!asked.keep_old && asked.options.shrinks() && !asked.files.isEmpty()
        && !m_prompter->confirm(QStringLiteral("Convert All"),
                                QStringLiteral("The originals will be moved to the trash and only the smaller "
                                               "copies kept. Go on?"),
                                QStringLiteral("Go On"), QStringLiteral("Cancel")))
        return;
    // An empty list skips the question but still gets here, so the answer to it is left to the
    // job.
    m_runner->run(m_run_tab, std::make_unique<ConvertJob>(asked));
}
