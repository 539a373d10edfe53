#pragma once

#include "common/folder_drop_mode.h"

#include <QDialog>

#include <optional>

class QPushButton;

// Asks how deep a dropped folder is expanded, naming the folder under the question. A button
// gives the answer and closes the dialog; closing it any other way gives none.
class FolderModeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FolderModeDialog(const QString &folder_path, QWidget *parent = nullptr);

    std::optional<FolderDropMode> answer() const { return m_answer; }
    QPushButton *button_for(FolderDropMode mode) const;

private:
    void choose(FolderDropMode mode);

    std::optional<FolderDropMode> m_answer;
    QPushButton *m_folder_only;
    QPushButton *m_direct_subfolders;
    QPushButton *m_all_children;
};
