#include "ui/dialog_prompter.h"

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
    // The folder mode dialog arrives with drop intake.
    return std::nullopt;
}
