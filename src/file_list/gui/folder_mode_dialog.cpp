#include "file_list/gui/folder_mode_dialog.h"

#include "common/paths.h"
#include "look/style.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Wider names are shortened in the middle, so the dialog keeps its size.
constexpr int FOLDER_NAME_WIDTH = 320;
// What a title bar takes besides the title: the window's icon and its buttons.
constexpr int TITLE_BAR_CONTROLS = 110;

// The folder's own name; a root folder, which has none, shows its path.
QString folder_name(const QString &folder_path)
{
    QString path = folder_path;
    while (path.size() > 1 && paths::last_separator(path) == path.size() - 1)
        path.chop(1);
    const QString name = paths::base_name(path);
    return name.isEmpty() ? QDir::toNativeSeparators(folder_path) : name;
}

} // namespace

FolderModeDialog::FolderModeDialog(const QString &folder_path, QWidget *parent)
    : QDialog(parent)
{
    const QString question = u"What files to add"_s;
    setWindowTitle(question);
    style::name_control(this, u"folderModeDialog"_s, question);
    // The style sheet's background rule for this dialog needs the styled background.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // A fixed size: the window cannot be resized in either direction.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Wide enough for the whole title in the title bar, which the content alone may not be. The
    // title bar's font is the window manager's; a bold one of the dialog's size is a fair guess.
    QFont title_font = font();
    title_font.setBold(true);
    const QMargins margins = column->contentsMargins();
    column->addStrut(QFontMetrics(title_font).horizontalAdvance(question) + TITLE_BAR_CONTROLS - margins.left()
                     - margins.right());

    auto *label = new QLabel(question, this);
    style::name_control(label, u"folderModeLabel"_s, question);
    column->addWidget(label);
    auto *folder = new QLabel(this);
    folder->setObjectName(u"folderModeFolder"_s);
    folder->ensurePolished();  // the style sheet sets its font
    folder->setText(folder->fontMetrics().elidedText(folder_name(folder_path), Qt::ElideMiddle, FOLDER_NAME_WIDTH));
    folder->setAccessibleName(folder_name(folder_path));
    folder->setToolTip(QDir::toNativeSeparators(folder_path));
    column->addWidget(folder);
    column->addSpacing(10);

    const auto add_button = [this, column](const QString &caption, const QString &object_name, FolderDropMode mode,
                                           const QString &tip) {
        QPushButton *button = style::primary_button(caption, this);
        style::name_control(button, object_name, caption);
        // Alt and the caption's first letter, unique among the three, answers.
        style::set_access_key(button, caption.at(0));
        button->setToolTip(tip);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this, mode] { choose(mode); });
        column->addWidget(button);
        return button;
    };
    m_folder_only = add_button(u"Folder only"_s, u"btn_folder_only"_s, FolderDropMode::FolderOnly,
                               u"Adds only the files in this folder itself"_s);
    m_direct_subfolders = add_button(u"Direct Subfolders"_s, u"btn_direct_subfolders"_s, FolderDropMode::DirectSubfolders,
                                     u"Adds the files in this folder and also those in its direct subfolders"_s);
    m_all_children = add_button(u"All children"_s, u"btn_all_children"_s, FolderDropMode::AllChildren,
                                u"Adds every file below this folder, in subfolders at any depth"_s);
}

QPushButton *FolderModeDialog::button_for(FolderDropMode mode) const
{
    switch (mode) {
    case FolderDropMode::FolderOnly: return m_folder_only;
    case FolderDropMode::DirectSubfolders: return m_direct_subfolders;
    case FolderDropMode::AllChildren: return m_all_children;
    }
    return nullptr;
}

void FolderModeDialog::choose(FolderDropMode mode)
{
    m_answer = mode;
    accept();
}
