#include "ui/dialog_prompter.h"

#include "file_list/gui/folder_mode_dialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

void DialogPrompter::show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                                  const QString &details)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == RunOutcome::Kind::Warning)
        icon = QMessageBox::Warning;
    else if (kind == RunOutcome::Kind::Error)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, title, message, QMessageBox::Ok, m_window);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool DialogPrompter::confirm(const QString &title, const QString &message, const QString &accept_text,
                             const QString &reject_text)
{
    QMessageBox box(QMessageBox::Question, title, message, QMessageBox::NoButton, m_window);
    QPushButton *accept = box.addButton(accept_text, QMessageBox::AcceptRole);
    QPushButton *reject = box.addButton(reject_text, QMessageBox::RejectRole);
    box.setDefaultButton(reject);
    box.setEscapeButton(reject);
    box.exec();
    return box.clickedButton() == accept;
}

QStringList DialogPrompter::open_files(const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(m_window, title, QString(), filter);
}

std::optional<FolderDropMode> DialogPrompter::ask_folder_mode()
{
    // On the heap and watched: the dialog is a child of the window, and whatever destroys the
    // window during the wait destroys the dialog with it.
    QPointer<FolderModeDialog> dialog = new FolderModeDialog(m_window);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->exec();
    if (!dialog)
        return std::nullopt;
    const std::optional<FolderDropMode> answer = dialog->answer();
    delete dialog;
    return answer;
}
