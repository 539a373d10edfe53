#pragma once

#include "common/prompter.h"

#include <QPointer>
#include <QWidget>

// The real dialogs: message boxes, the platform's open dialog and the folder mode dialog, each
// modal over the given window.
class DialogPrompter : public Prompter
{
public:
    explicit DialogPrompter(QWidget *window) : m_window(window) {}

    void show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                      const QString &details = QString()) override;
    bool confirm(const QString &title, const QString &message, const QString &accept_text,
                 const QString &reject_text) override;
    QStringList open_files(const QString &title, const QString &filter) override;
    QString choose_folder(const QString &title, const QString &start) override;
    std::optional<FolderDropMode> ask_folder_mode(const QString &folder_path) override;

private:
    QPointer<QWidget> m_window;
};
