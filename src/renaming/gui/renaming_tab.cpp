#include "renaming/gui/renaming_tab.h"

#include "common/paths.h"
#include "common/prompter.h"
#include "file_list/gui/sortable_file_list.h"
#include "look/palette.h"
#include "look/style.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_job.h"
#include "renaming/rename_journal.h"
#include "renaming/request_dates.h"
#include "ui/file_tab.h"
#include "ui/run_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QTimer>

#include <utility>

namespace {
const QString VALUE_PLACEHOLDER = QStringLiteral("Value (X or Expression)");
const QString PATTERN_PLACEHOLDER = QStringLiteral("Pattern (e.g. File-@@@@@)");
const QString FIND_PLACEHOLDER = QStringLiteral("Find");
const QString REPLACE_PLACEHOLDER = QStringLiteral("Replace with");

// A check box of the options row, made as "Keep old files" on the other tab is.
QCheckBox *option_check(const QString &caption, const QString &object_name, bool checked, QWidget *parent)
{
    QCheckBox *check = style::check_box(caption, parent);
    check->setChecked(checked);
    check->setCursor(Qt::PointingHandCursor);
    check->setFocusPolicy(Qt::TabFocus);  // as the buttons: the ring shows where Tab got to
    check->setVisible(false);             // until its mode is chosen
    style::name_control(check, object_name, caption);
    return check;
}

// The first path separator the preview's refused rows would put into a name; none when no row
// holds one.
QChar separator_in_names(const RenamePreview &preview)
{
    for (const PreviewRow &row : preview.rows) {
        if (row.state != PreviewRow::State::Refused)
            continue;
        for (const QChar separator : paths::native_separators()) {
            if (row.new_name.contains(separator))
                return separator;
        }
    }
    return {};
}

// Options that go under the options row when it is too narrow for them: they ask the row for no
// room of their own, so that the window's smallest width stays that of the row without them.
class WrappingOptions : public QWidget
{
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }
};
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
    rename_file_list_frame->set_empty_hint(QStringLiteral("Drop files or folders here"));

    rename_start_input = new QLineEdit(this);
    rename_start_input->setPlaceholderText(QStringLiteral("Start #"));
    style::name_control(rename_start_input, QStringLiteral("rename_start_input"), QStringLiteral("Start #"));
    // Room for its placeholder, border and padding included; 60 px cut it.
    rename_start_input->setFixedWidth(rename_start_input->fontMetrics().horizontalAdvance(QStringLiteral("Start #")) + 30);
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

    rename_count_apart_check = option_check(QStringLiteral("Count each name apart"),
                                            QStringLiteral("rename_count_apart_check"), false, this);
    for (QLineEdit *field : {rename_start_input, rename_input})
        style::ring_focused_field(field);
    // Access keys apart from the button row's (file_tab.cpp) and Stop's.
    style::set_access_key(btn_run_rename, u'r');
    style::set_access_key(rename_count_apart_check, u'o');

    rename_replace_input = new QLineEdit(this);
    rename_replace_input->setPlaceholderText(REPLACE_PLACEHOLDER);
    style::name_control(rename_replace_input, QStringLiteral("rename_replace_input"), REPLACE_PLACEHOLDER);
    rename_replace_input->setMinimumWidth(rename_replace_input->fontMetrics().horizontalAdvance(REPLACE_PLACEHOLDER) + 30);
    rename_replace_input->setVisible(false);
    style::ring_focused_field(rename_replace_input);
    rename_regex_check = option_check(QStringLiteral("Regular expression"), QStringLiteral("rename_regex_check"), false,
                                      this);
    rename_match_case_check = option_check(QStringLiteral("Match case"), QStringLiteral("rename_match_case_check"),
                                           true, this);
    style::set_access_key(rename_regex_check, u'x');
    style::set_access_key(rename_match_case_check, u'm');

    rename_case_menu = new QComboBox(this);
    rename_case_menu->addItems(rename_mode::letter_cases());
    style::make_gold_option_menu(rename_case_menu);
    style::name_control(rename_case_menu, QStringLiteral("rename_case_menu"), QStringLiteral("Letter case"));
    rename_case_menu->setVisible(false);
    rename_extension_check = option_check(QStringLiteral("Extension too"), QStringLiteral("rename_extension_check"),
                                          false, this);
    style::set_access_key(rename_extension_check, u'e');

    // The reason under the options row, in words: a red border alone says nothing to a screen
    // reader, nor to anyone who cannot tell red from gold.
    rename_field_error = new QLabel(this);
    rename_field_error->setObjectName(QStringLiteral("rename_field_error"));
    rename_field_error->setWordWrap(true);
    rename_field_error->setStyleSheet(QStringLiteral("color: %1;").arg(palette::ERROR_RED));
    rename_field_error->setVisible(false);
    if (auto *column = qobject_cast<QVBoxLayout *>(layout()))
        column->insertWidget(column->indexOf(parts.button_row), rename_field_error);

    m_run_tab = m_runner->add_tab({parts.button_row, parts.progress, rename_file_list_frame, btn_run_rename,
                                   {btn_add_rename, btn_clear_rename, btn_sort_date_rename, btn_sort_name_rename,
                                    btn_invert_rename, rename_option_menu, rename_start_input, rename_input,
                                    rename_count_apart_check, rename_replace_input, rename_regex_check,
                                    rename_match_case_check, rename_case_menu, rename_extension_check}});

    rename_mode_options = new WrappingOptions(this);
    rename_mode_options->setObjectName(QStringLiteral("rename_mode_options"));
    rename_mode_options->setVisible(false);
    auto *mode_options = new QHBoxLayout(rename_mode_options);
    mode_options->setContentsMargins(0, 0, 0, 0);
    mode_options->setSpacing(parts.options_row->spacing());
    mode_options->addWidget(rename_count_apart_check);
    mode_options->addWidget(rename_replace_input, 1);
    mode_options->addWidget(rename_regex_check);
    mode_options->addWidget(rename_match_case_check);
    mode_options->addStretch();  // "Count each name apart" alone stays on the left
    m_options_row = parts.options_row;
    m_wrapped_options_row = new QHBoxLayout;
    if (auto *column = qobject_cast<QVBoxLayout *>(layout()))
        column->insertLayout(column->indexOf(parts.options_row) + 1, m_wrapped_options_row);

    parts.options_row->addWidget(rename_option_menu);
    parts.options_row->addWidget(rename_start_input);
    parts.options_row->addWidget(rename_input, 1);
    parts.options_row->addWidget(rename_mode_options);
    parts.options_row->addWidget(rename_case_menu);
    parts.options_row->addWidget(rename_extension_check);
    // Takes the room the fields leave in "Change case", which has none; a field's stretch keeps
    // it empty in the other modes.
    parts.options_row->addStretch();

    btn_undo_rename = style::outlined_button(QStringLiteral("Undo Rename"), this);
    style::name_control(btn_undo_rename, QStringLiteral("btn_undo_rename"), QStringLiteral("Undo Rename"));
    style::set_access_key(btn_undo_rename, u'u');
    btn_undo_rename->setVisible(false);
    if (auto *buttons = qobject_cast<QHBoxLayout *>(parts.button_row->layout()))
        buttons->insertWidget(buttons->indexOf(btn_clear_rename) + 1, btn_undo_rename);
    connect(btn_undo_rename, &QPushButton::clicked, this, &RenamingTab::undo_rename);
    // Ctrl+Z anywhere in the window but in a text field, which takes it to undo its own typing
    // before any shortcut sees it.
    auto *undo_shortcut = new QShortcut(QKeySequence::Undo, this);
    undo_shortcut->setContext(Qt::WindowShortcut);
    connect(undo_shortcut, &QShortcut::activated, this, [this] {
        if (isVisible() && btn_undo_rename->isVisible() && btn_undo_rename->isEnabled())
            undo_rename();
    });

    // The new names beside the current ones.
    rename_list_header = new QWidget(this);
    rename_list_header->setObjectName(QStringLiteral("rename_list_header"));
    auto *header = new QHBoxLayout(rename_list_header);
    header->setContentsMargins(8, 0, 8, 0);
    for (const QString &caption : {QStringLiteral("Name"), QStringLiteral("New name")}) {
        auto *label = new QLabel(caption, rename_list_header);
        label->setAccessibleName(caption);
        header->addWidget(label, 1);
    }
    if (auto *column = qobject_cast<QVBoxLayout *>(layout()))
        column->insertWidget(column->indexOf(rename_file_list_frame), rename_list_header);
    rename_file_list_frame->set_second_column_enabled(true);

    m_preview_pool.setMaxThreadCount(1);
    m_dates_pool.setMaxThreadCount(1);
    m_preview_timer = new QTimer(this);
    m_preview_timer->setSingleShot(true);
    connect(m_preview_timer, &QTimer::timeout, this, &RenamingTab::update_preview);
    connect(rename_option_menu, &QComboBox::currentTextChanged, this, &RenamingTab::schedule_preview);
    connect(rename_input, &QLineEdit::textChanged, this, &RenamingTab::schedule_preview);
    connect(rename_start_input, &QLineEdit::textChanged, this, &RenamingTab::schedule_preview);
    connect(rename_replace_input, &QLineEdit::textChanged, this, &RenamingTab::schedule_preview);
    connect(rename_case_menu, &QComboBox::currentTextChanged, this, &RenamingTab::schedule_preview);
    for (QCheckBox *check : {rename_count_apart_check, rename_regex_check, rename_match_case_check,
                             rename_extension_check})
        connect(check, &QCheckBox::toggled, this, &RenamingTab::schedule_preview);
    const FileListModel *model = rename_file_list_frame->list_model();
    // Rows that come or go may live in folders not read yet; a new order needs no new reading.
    connect(model, &QAbstractItemModel::rowsInserted, this, &RenamingTab::forget_listing);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RenamingTab::forget_listing);
    connect(model, &QAbstractItemModel::modelReset, this, &RenamingTab::forget_listing);
    connect(model, &QAbstractItemModel::rowsMoved, this, &RenamingTab::schedule_preview);
    connect(model, &QAbstractItemModel::layoutChanged, this, &RenamingTab::schedule_preview);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // A file found gone leaves its folder's names as last read out of date: the row
                // shows at once that the run would stop there.
                if (roles.contains(FileListModel::MissingRole))
                    m_listing.reset();
                schedule_preview();
            });
    // After a run the folders hold other names.
    connect(m_runner, &RunController::run_finished, this, &RenamingTab::forget_listing);

    // The last run, also one of an earlier start or of the command line, or one a crash cut
    // short, can be taken back: its journal is read off the window's thread.
    look_for_undo();

    // Shortly after start the options switch to the ordered layout, with its defaults filled in.
    QTimer::singleShot(100, this, [this] { _on_rename_mode_change(rename_option_var()); });

    connect(btn_add_rename, &QPushButton::clicked, this, &RenamingTab::add_files_rename);
    connect(btn_clear_rename, &QPushButton::clicked, this, &RenamingTab::clear_list_rename);
    connect(btn_run_rename, &QPushButton::clicked, this, &RenamingTab::run_rename);
}

RenamingTab::~RenamingTab()
{
    // A reading of thousands of files need not end before the window does.
    if (m_dates_stop)
        m_dates_stop->store(true);
}

QString RenamingTab::rename_option_var() const
{
    return rename_option_menu->currentText();
}

void RenamingTab::_on_rename_mode_change(const QString &choice)
{
    const bool ordered = choice == rename_mode::ORDERED_RENAMING;
    const bool replace = choice == rename_mode::REPLACE;
    const bool change_case = choice == rename_mode::CHANGE_CASE;
    // "Change case" takes its value from the letter case menu instead of the value field.
    const std::pair<QWidget *, bool> shown[] = {
        {rename_start_input, ordered},      {rename_input, !change_case},
        {rename_count_apart_check, ordered}, {rename_replace_input, replace},
        {rename_regex_check, replace},      {rename_match_case_check, replace},
        {rename_mode_options, ordered || replace},
        {rename_case_menu, change_case},    {rename_extension_check, change_case}};
    for (const auto &[option, visible] : shown) {
        // The focus of a field that goes stays by the menu just chosen from, rather than jumping
        // on to the buttons with its ring.
        if (!visible && option->hasFocus())
            rename_option_menu->setFocus(Qt::OtherFocusReason);
        option->setVisible(visible);
    }
    const QString &placeholder = ordered ? PATTERN_PLACEHOLDER : replace ? FIND_PLACEHOLDER : VALUE_PLACEHOLDER;
    rename_input->setPlaceholderText(placeholder);
    rename_input->setAccessibleName(placeholder);
    // Room for the placeholder, border and padding included, however small the window: the
    // window grows instead. The text to find gets as much room as its replacement.
    rename_input->setMinimumWidth(
        rename_input->fontMetrics().horizontalAdvance(replace ? REPLACE_PLACEHOLDER : placeholder) + 30);
    place_mode_options();
    if (ordered) {
        if (rename_input->text().isEmpty())
            rename_input->setText(QStringLiteral("@@@@@"));
        if (rename_start_input->text().isEmpty())
            rename_start_input->setText(QStringLiteral("1"));
    }
    // A field the run would refuse shows the reason instead, once the preview has looked.
    m_tips = rename_mode_tips(choice);
    rename_option_menu->setToolTip(m_tips.mode);
    rename_input->setToolTip(m_tips.value);
    rename_start_input->setToolTip(m_tips.start);
    rename_count_apart_check->setToolTip(m_tips.count_apart);
    rename_replace_input->setToolTip(m_tips.replace_with);
    rename_regex_check->setToolTip(m_tips.regular_expression);
    rename_match_case_check->setToolTip(m_tips.match_case);
    rename_case_menu->setToolTip(m_tips.letter_case);
    rename_extension_check->setToolTip(m_tips.extension_too);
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

RenameRequest RenamingTab::request() const
{
    const QString mode = rename_option_var();
    // The start number counts in "Ordered renaming" alone, and the options of a mode in it alone:
    // the rule reads no more of the request than its mode takes.
    RenameRequest request{rename_file_list_frame->get_files(), mode,
                          mode == rename_mode::CHANGE_CASE ? rename_case_menu->currentText() : rename_input->text(),
                          rename_start_input->text()};
    request.count_each_name_apart = rename_count_apart_check->isChecked();
    request.replace_with = rename_replace_input->text();
    request.regular_expression = rename_regex_check->isChecked();
    request.match_case = rename_match_case_check->isChecked();
    request.extension_too = rename_extension_check->isChecked();
    return request;
}

void RenamingTab::run_rename()
{
    ++m_runs;
    offer_undo({});
    auto job = std::make_unique<RenameJob>(request());
    connect(job.get(), &RenameJob::finished, this, &RenamingTab::look_for_undo);
    m_runner->run(m_run_tab, std::move(job));
}

void RenamingTab::undo_rename()
{
    if (m_undo_journal.isEmpty() || m_runner->is_running())
        return;
    ++m_runs;
    offer_undo({});
    std::unique_ptr<UndoJob> job = UndoJob::newest_run(rename_file_list_frame->get_files());
    // Then the run before it, as an editor's undo goes back step by step.
    connect(job.get(), &UndoJob::finished, this, &RenamingTab::look_for_undo);
    m_runner->run(m_run_tab, std::move(job));
}

void RenamingTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_runner->is_running())
        look_for_undo();
}

void RenamingTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_mode_options();
}

void RenamingTab::place_mode_options()
{
    const bool beside = m_options_row->indexOf(rename_mode_options) >= 0;
    // The row counts the options as nothing but the spacing before them (WrappingOptions).
    m_options_row->invalidate();
    rename_mode_options->layout()->invalidate();
    const int needed = m_options_row->minimumSize().width() + (beside ? 0 : m_options_row->spacing())
        + rename_mode_options->layout()->minimumSize().width();
    const QMargins margins = layout()->contentsMargins();
    const bool fits = width() - margins.left() - margins.right() >= needed;
    if (fits == beside)
        return;
    // Under the row they read next, as Tab reaches them, and take its whole width. Beside the
    // value field they keep the width they ask for and the value field takes the rest: the
    // fields give up room alike (Find and "Replace with" are as wide at their smallest), so
    // that the options are whole wherever the row is as wide as needed.
    (beside ? m_options_row : m_wrapped_options_row)->removeWidget(rename_mode_options);
    if (fits)
        m_options_row->insertWidget(m_options_row->indexOf(rename_input) + 1, rename_mode_options);
    else
        m_wrapped_options_row->addWidget(rename_mode_options, 1);
}

void RenamingTab::look_for_undo()
{
    const quint64 runs = m_runs;
    m_preview_pool.start([this, runs] {
        const rename_journal::UndoHistory history = rename_journal::undo_history();
        QMetaObject::invokeMethod(
            this,
            [this, runs, history] {
                // A run or an Undo started here meanwhile looks again when it ends.
                if (runs != m_runs)
                    return;
                offer_undo(history.runs.isEmpty() ? std::optional<rename_journal::UndoableRun>()
                                                  : history.runs.first(),
                           history.busy);
            },
            Qt::QueuedConnection);
    });
}

void RenamingTab::offer_undo(const std::optional<rename_journal::UndoableRun> &run, int busy)
{
    m_undo_journal = run ? run->path : QString();
    btn_undo_rename->setVisible(run.has_value());
    QString tip = run ? rename_journal::describe(*run) : QString();
    if (run && busy > 0)
        tip += QStringLiteral(" (a run going on elsewhere is passed over)");
    if (run)  // the window's shortcut for it, shown where it can be learnt
        tip += QStringLiteral(" (%1)").arg(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText));
    btn_undo_rename->setToolTip(tip);
    btn_undo_rename->setAccessibleDescription(tip);
}

void RenamingTab::forget_listing()
{
    m_listing.reset();
    forget_dates();
    schedule_preview();
}

void RenamingTab::forget_dates()
{
    ++m_dates_generation;
    if (m_dates_stop)
        m_dates_stop->store(true);
    m_dates_stop.reset();
    m_dates_reading = false;
    m_dates.clear();
}

void RenamingTab::read_missing_dates(const QStringList &files, bool with_taken)
{
    if (with_taken && !m_dates_with_taken)
        forget_dates();  // only modification times were read
    m_dates_with_taken = with_taken;
    if (m_dates_reading)
        return;
    QStringList missing;
    for (const QString &path : files) {
        if (!m_dates.contains(path))
            missing.append(path);
    }
    if (missing.isEmpty())
        return;
    m_dates_reading = true;
    m_dates_stop = std::make_shared<std::atomic<bool>>(false);
    // In list order, so that the column fills from the top; the first batch is small, so that
    // the first rows show at once, and batches reach the window a few times a second at most.
    m_dates_pool.start([this, missing, with_taken, generation = m_dates_generation, stop = m_dates_stop] {
        QElapsedTimer since_sent;
        since_sent.start();
        QStringList batch_files;
        QList<photo_dates::FileDates> dates;
        qsizetype next = 0;
        qsizetype chunk = 64;
        while (next < missing.size()) {
            const QStringList read = missing.mid(next, chunk);
            dates += photo_dates::read_all(read, with_taken, stop.get());
            if (stop->load())
                return;
            batch_files += read;
            const bool first = next == 0;
            next += read.size();
            chunk = 1024;
            const bool last = next >= missing.size();
            if (!first && !last && since_sent.elapsed() < 200)
                continue;
            since_sent.restart();
            QMetaObject::invokeMethod(
                this,
                [this, generation, files = std::exchange(batch_files, {}), dates = std::exchange(dates, {}), last] {
                    take_dates(generation, files, dates, last);
                },
                Qt::QueuedConnection);
        }
    });
}

void RenamingTab::take_dates(quint64 generation, const QStringList &files, const QList<photo_dates::FileDates> &dates,
                             bool last)
{
    if (generation != m_dates_generation)
        return;
    for (qsizetype i = 0; i < files.size(); ++i)
        m_dates.insert(files.at(i), dates.at(i));
    if (last)
        m_dates_reading = false;
    schedule_preview();
}

void RenamingTab::schedule_preview()
{
    // While a row is dragged the order changes at every step; the column follows once it rests.
    m_preview_timer->start(rename_file_list_frame->dragging ? 150 : 0);
}

void RenamingTab::update_preview()
{
    RenameRequest request = this->request();
    const request_dates::Needed dates = request_dates::needed(request);
    if (dates != request_dates::Needed::None) {
        read_missing_dates(request.files, dates == request_dates::Needed::Taken);
        // The preview runs up to the first file whose dates are still being read; a copy of
        // what is known, so that dates arriving meanwhile change nothing under its feet.
        request.dates = [known = m_dates, files = request.files](qsizetype index) {
            const auto found = known.constFind(files.at(index));
            return found == known.cend() ? std::nullopt : std::optional<photo_dates::FileDates>(*found);
        };
    }
    const quint64 generation = ++m_preview_generation;
    if (request.files.size() <= PREVIEW_IN_BACKGROUND_ROWS) {
        if (!m_listing)
            m_listing = FolderListing::read(request.files);
        show_preview(preview_renames(request, *m_listing));
        return;
    }
    // Only the newest request is shown; older ones that finish later are dropped.
    m_preview_pool.start([this, request, generation, listing = m_listing] {
        const std::shared_ptr<const FolderListing> folders = listing ? listing : FolderListing::read(request.files);
        RenamePreview preview = preview_renames(request, *folders);
        QMetaObject::invokeMethod(
            this,
            [this, generation, folders, preview = std::move(preview)] {
                if (generation != m_preview_generation)
                    return;
                m_listing = folders;
                show_preview(preview);
            },
            Qt::QueuedConnection);
    });
}

void RenamingTab::show_preview(const RenamePreview &preview)
{
    // The field the run would refuse, and why. A pattern that puts a separator into names leaves
    // the options readable, but the run stops at the first such name: its field says so as one
    // the run refuses does, not only the red rows.
    QLineEdit *wrong_field = preview.field == u"value" ? rename_input
        : preview.field == u"start"                    ? rename_start_input
                                                       : nullptr;
    QString error = preview.field_error;
    if (!wrong_field) {
        if (const QChar separator = separator_in_names(preview); !separator.isNull()) {
            wrong_field = rename_option_var() == rename_mode::REPLACE ? rename_replace_input : rename_input;
            error = QStringLiteral("A name cannot contain \"%1\".").arg(separator);
        }
    }
    for (QLineEdit *field : {rename_input, rename_start_input, rename_replace_input}) {
        const bool wrong = field == wrong_field;
        if (field->property("inputError").toBool() != wrong) {
            field->setProperty("inputError", wrong);
            field->style()->unpolish(field);
            field->style()->polish(field);
        }
        const QString &tip = field == rename_input ? m_tips.value
            : field == rename_start_input          ? m_tips.start
                                                   : m_tips.replace_with;
        field->setToolTip(wrong ? error : tip);
        field->setAccessibleDescription(wrong ? error : QString());
    }
    if (wrong_field) {
        rename_field_error->setText(error);
        rename_field_error->setAccessibleName(error);
        rename_field_error->setAccessibleDescription(
            QStringLiteral("The %1 field cannot be used as it is").arg(wrong_field->accessibleName()));
    }
    // The reason labels the field it is about, so that a screen reader on the field finds it.
    rename_field_error->setBuddy(wrong_field);
    rename_field_error->setVisible(wrong_field != nullptr);
    QList<SortableFileList::ColumnCell> cells;
    cells.reserve(preview.rows.size());
    const FileListModel *model = rename_file_list_frame->list_model();
    for (const PreviewRow &row : preview.rows) {
        SortableFileList::ColumnCell cell;
        cell.text = row.new_name;
        if (row.state == PreviewRow::State::Refused) {
            cell.look = SortableFileList::ColumnCell::Look::Error;
            // A file the list knows is gone is said in the list's own words first, then in the
            // run's, which name the system's reason.
            const bool gone = cells.size() < model->rowCount() && model->is_missing(int(cells.size()));
            cell.tooltip = gone ? FileListModel::NO_LONGER_EXISTS + QStringLiteral(": ") + row.reason : row.reason;
        } else if (row.taken_missing) {
            cell.look = SortableFileList::ColumnCell::Look::Quiet;
            cell.tooltip = NO_DATE_TAKEN;
        } else if (row.state == PreviewRow::State::Unchanged) {
            cell.look = SortableFileList::ColumnCell::Look::Dim;
        }
        cells.append(std::move(cell));
    }
    // Rows whose dates are still being read stay empty until they come.
    const int rows = rename_file_list_frame->list_model()->rowCount();
    if (!preview.rows.isEmpty() && preview.rows.size() < rows)
        cells.resize(rows);
    rename_file_list_frame->set_second_column(std::move(cells));
}
