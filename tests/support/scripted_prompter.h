#pragma once

#include "common/prompter.h"

#include <QList>
#include <QStringList>

#include <deque>

// Answers dialogs from a script and records every message box, so no test blocks on a dialog.
class ScriptedPrompter : public Prompter
{
public:
    struct Message
    {
        RunOutcome::Kind kind;
        QString title;
        QString message;
        QString details;
    };

    QList<Message> messages;
    QStringList open_titles;
    QStringList open_filters;
    std::deque<QStringList> next_files;
    std::deque<std::optional<FolderDropMode>> next_folder_modes;
    int folder_questions = 0;
    QStringList asked_folders;  // the folder of each folder question
    QStringList confirm_messages;
    std::deque<bool> next_confirms;  // answers to confirm(); none left means the reject answer
    QStringList confirm_answers;     // the accept and the reject text of each question
    std::deque<QString> next_folders;  // answers to choose_folder(); none left means cancelled
    QStringList folder_titles;

    void show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                      const QString &details = QString()) override
    {
        messages.append({kind, title, message, details});
    }

    bool confirm(const QString &, const QString &message, const QString &accept_text,
                 const QString &reject_text) override
    {
        confirm_messages.append(message);
        confirm_answers.append(accept_text + u'/' + reject_text);
        if (next_confirms.empty())
            return false;
        const bool answer = next_confirms.front();
        next_confirms.pop_front();
        return answer;
    }

    QStringList open_files(const QString &title, const QString &filter) override
    {
        open_titles.append(title);
        open_filters.append(filter);
        if (next_files.empty())
            return {};
        QStringList files = next_files.front();
        next_files.pop_front();
        return files;
    }

    QString choose_folder(const QString &title, const QString &) override
    {
        folder_titles.append(title);
        if (next_folders.empty())
            return {};
        const QString folder = next_folders.front();
        next_folders.pop_front();
        return folder;
    }

    std::optional<FolderDropMode> ask_folder_mode(const QString &folder_path) override
    {
        ++folder_questions;
        asked_folders.append(folder_path);
        if (next_folder_modes.empty())
            return std::nullopt;
        const auto mode = next_folder_modes.front();
        next_folder_modes.pop_front();
        return mode;
    }
};
