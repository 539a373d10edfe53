#include "ui/dialog_prompter.h"

#include "file_list/gui/folder_mode_dialog.h"

#include <QFileDialog>
#include <QMessageBox>

void DialogPrompter::show_message(RunOutcome::Kind kind, const QString &title, const QString &message)
{
    switch (kind) {
    case RunOutcome::Kind::Warning:
        QMessageBox::warning(m_window, title, message);
        break;
    case RunOutcome::Kind::Error:
        QMessageBox::critical(m_window, title, message);
        break;
    case RunOutcome::Kind::Information:
        QMessageBox::information(m_window, title, message);
        break;
    }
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
