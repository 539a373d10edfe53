#include "ui/dialog_prompter.h"

#include "common/paths.h"
#include "file_list/gui/folder_mode_dialog.h"
#include "look/style.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>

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

// Gives every button of the box an access key of its own, a letter of its caption, which Alt
// presses (and a message box the letter alone): the first letter of a word where it can. A
// caption Qt marked with "&" keeps its key. The details button's caption changes from "Show" to
// "Hide": its key is in "Details".
void give_access_keys(QMessageBox &box)
{
    const auto *button_box = box.findChild<QDialogButtonBox *>();
    if (!button_box)
        return;
    QString taken;
    QList<QAbstractButton *> without;
    for (QAbstractButton *button : button_box->buttons()) {
        if (button->shortcut().isEmpty())
            without.append(button);
        else
            taken.append(QChar(button->shortcut()[0].key()).toCaseFolded());
    }
    for (QAbstractButton *button : std::as_const(without)) {
        QString caption = button->text();
        if (!box.detailedText().isEmpty() && button_box->buttonRole(button) == QDialogButtonBox::ActionRole)
            caption = caption.section(u' ', 1);
        QString candidates;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (i == 0 || caption.at(i - 1).isSpace())
                candidates.append(caption.at(i));
        }
        candidates.append(caption);
        for (const QChar letter : std::as_const(candidates)) {
            // A letter of the Latin alphabet, which every keyboard layout reaches with Alt.
            if (letter.isLetter() && letter.unicode() < 0x80 && !taken.contains(letter.toCaseFolded())) {
                style::set_access_key(button, letter);
                taken.append(letter.toCaseFolded());
                break;
            }
        }
    }
}

// A message box whose details can be read: they open at 600 × 300 px at least, the box may be
// made bigger for more, and Return keeps giving the box's answer after "Show Details..." was
// pressed.
class DetailsMessageBox : public QMessageBox
{
public:
    DetailsMessageBox(Icon icon, const QString &title, QWidget *parent)
        : QMessageBox(icon, title, QString(), QMessageBox::Ok, parent)
    {
    }

    void set_details(const QString &details)
    {
        setDetailedText(details);
        if (auto *text = findChild<QTextEdit *>()) {
            text->setMinimumSize(600, 300);
            text->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            text->setAccessibleName(QStringLiteral("Details"));
        }
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // The details button is a box's button like OK, and a focused button that takes Return
        // would toggle the details instead of closing the box.
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button != defaultButton())
                button->setAutoDefault(false);
        }
    }

    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        // QMessageBox fixes its size whenever it lays itself out (when shown, when the details
        // open or close); each time it is let grow again.
        if (isVisible() && minimumSize() == maximumSize()) {
            let_grow();
            centre_on_window();
        }
        return handled;
    }

private:
    // Opening the details grows the box to the right and down: it is put back in the middle of
    // the window, though not past the screen's edges.
    void centre_on_window()
    {
        const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        if (!window)
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(window->frameGeometry().center());
        if (const QScreen *screen = window->screen()) {
            const QRect room = screen->availableGeometry();
            frame.moveRight(std::min(frame.right(), room.right()));
            frame.moveBottom(std::min(frame.bottom(), room.bottom()));
            frame.moveLeft(std::max(frame.left(), room.left()));
            frame.moveTop(std::max(frame.top(), room.top()));
        }
        move(frame.topLeft());
    }

    void let_grow()
    {
        // The size QMessageBox worked out is the least, but no narrower than its buttons want:
        // with the style sheet's padding it gave "Show Details..." less than its caption needs.
        int width = minimumWidth();
        const auto *buttons = findChild<QDialogButtonBox *>();
        if (buttons && layout()) {
            const QMargins margins = layout()->contentsMargins();
            width = std::max(width, buttons->sizeHint().width() + margins.left() + margins.right());
        }
        setMinimumSize(width, minimumHeight());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
};

} // namespace

void DialogPrompter::show_message(RunOutcome::Kind kind, const QString &title, const QString &message,
                                  const QString &details)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == RunOutcome::Kind::Warning)
        icon = QMessageBox::Warning;
    else if (kind == RunOutcome::Kind::Error)
        icon = QMessageBox::Critical;
    DetailsMessageBox box(icon, title, m_window);
    set_message(box, message);
    if (!details.isEmpty())
        box.set_details(details);
    give_access_keys(box);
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
    give_access_keys(box);
    box.exec();
    return box.clickedButton() == accept;
}

QStringList DialogPrompter::open_files(const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(m_window, title, QString(), filter);
}

QString DialogPrompter::choose_folder(const QString &title, const QString &start)
{
    return QFileDialog::getExistingDirectory(m_window, title, start);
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
