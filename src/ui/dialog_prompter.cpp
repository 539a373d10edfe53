#include "ui/dialog_prompter.h"

#include "common/paths.h"
#include "file_list/gui/folder_mode_dialog.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The widest a word of a message may be. A message box wraps lines at spaces only, so a single
// long path would stretch it as wide as the screen allows.
constexpr int WORD_WIDTH = 400;

// A word wider than width, shortened in the middle. A path keeps its file name whole where that
// fits and gives up the middle of its folders.
QString shortened_word(const QString &word, const QFontMetrics &metrics, int width)
{
    const qsizetype separator = paths::last_separator(word);
    if (separator > 0) {
        const QString name = word.mid(separator);
        const int room = width - metrics.horizontalAdvance(name);
        if (room > metrics.horizontalAdvance(QChar(0x2026)) * 3)
            return metrics.elidedText(word.left(separator), Qt::ElideRight, room) + name;
    }
    return metrics.elidedText(word, Qt::ElideMiddle, width);
}

// The message with every word too wide for the box shortened, so the box wraps it at its
// spaces and stays narrow.
QString fitted_message(const QString &message, const QFontMetrics &metrics)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString fitted;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &match : word.globalMatch(message)) {
        if (metrics.horizontalAdvance(match.captured()) <= WORD_WIDTH)
            continue;
        fitted += QStringView(message).sliced(done, match.capturedStart() - done);
        fitted += shortened_word(match.captured(), metrics, WORD_WIDTH);
        done = match.capturedEnd();
    }
    fitted += QStringView(message).sliced(done);
    return fitted;
}

// A box that shows its text as written (a file name may look like markup) and fitted to a
// sensible width.
void set_message(QMessageBox &box, const QString &message)
{
    box.setTextFormat(Qt::PlainText);
    box.ensurePolished();
    box.setText(fitted_message(message, QFontMetrics(box.font())));
}

} // namespace

void DialogPrompter::show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                                  const QString &details)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == RunOutcome::Kind::Warning)
        icon = QMessageBox::Warning;
    else if (kind == RunOutcome::Kind::Error)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, title, QString(), QMessageBox::Ok, m_window);
    set_message(box, message);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool DialogPrompter::confirm(const QString &title, const QString &message, const QString &accept_text,
                             const QString &reject_text)
{
    QMessageBox box(QMessageBox::Question, title, QString(), QMessageBox::NoButton, m_window);
    set_message(box, message);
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

std::optional<FolderDropMode> DialogPrompter::ask_folder_mode(const QString &folder_path)
{
    // On the heap and watched: the dialog is a child of the window, and whatever destroys the
    // window during the wait destroys the dialog with it.
    QPointer<FolderModeDialog> dialog = new FolderModeDialog(folder_path, m_window);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->exec();
    if (!dialog)
        return std::nullopt;
    const std::optional<FolderDropMode> answer = dialog->answer();
    delete dialog;
    return answer;
}
