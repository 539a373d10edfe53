#include "file_list/gui/folder_mode_dialog.h"
#include "file_list/gui/sortable_file_list.h"
#include "ui/accessible_controls.h"
#include "ui/dialog_prompter.h"
#include "look/style.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// What is wrong with the access keys of a box's buttons: each has Alt and a letter of its caption,
// no two the same, and the caption reads as written, with no "&" in it.
QStringList access_key_problems(const QList<QAbstractButton *> &buttons)
{
    QStringList problems;
    QList<int> keys;
    for (QAbstractButton *button : buttons) {
        const QString caption = button->text();
        const QKeySequence shortcut = button->shortcut();
        if (shortcut.count() != 1 || shortcut[0].keyboardModifiers() != Qt::AltModifier) {
            problems.append(caption + u": shortcut "_s + shortcut.toString());
            continue;
        }
        const int key = shortcut[0].key();
        if (!caption.contains(QChar(key), Qt::CaseInsensitive) || keys.contains(key))
            problems.append(caption + u": key "_s + QChar(key));
        keys.append(key);
        if (caption.contains(u'&') || QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name) != caption)
            problems.append(caption + u": read as "_s + QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name));
    }
    return problems;
}

// The names of the objects under interface that claim the keyboard focus; one at most should.
QStringList focused_objects(QAccessibleInterface *interface)
{
    QStringList names;
    if (interface->state().focused)
        names.append(interface->text(QAccessible::Name));
    for (int i = 0; i < interface->childCount(); ++i) {
        if (QAccessibleInterface *child = interface->child(i))
            names += focused_objects(child);
    }
    return names;
}

} // namespace

class TestDialogPrompter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        style::apply_application_look(*qApp);
        accessible_controls::install();  // as the window does
    }

    // Message boxes stay narrow however long a path they tell of: long words are shortened in
    // the middle, a path keeping its file name where that fits.
    void long_paths_keep_the_box_narrow_data()
    {
        const QString long_name = u"IMG_"_s + QString(196, u'a') + u".png"_s;
        QString deep_folder;
        for (int i = 0; i < 30; ++i)
            deep_folder += u"/folder_%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("short message") << false << u"Renamed 3 files."_s << QStringList{u"Renamed 3 files."_s} << false;
        QTest::newRow("long file name")
            << false << u"An error occurred: cannot rename /photos/%1: Permission denied"_s.arg(long_name)
            << QStringList{u"An error occurred: cannot rename /photos/"_s, u"aaa.png: Permission denied"_s} << true;
        QTest::newRow("deep folders, file name kept")
            << false << u"Failed to convert %1/holiday.png: unknown format"_s.arg(deep_folder)
            << QStringList{u"Failed to convert /folder_00/"_s, u"/holiday.png: unknown format"_s} << true;
        QTest::newRow("question") << true << u"Really convert %1?"_s.arg(long_name)
                                  << QStringList{u"Really convert IMG_aaa"_s, u"aaa.png?"_s} << true;
        QTest::newRow("markup shown as written") << false << u"<b>bold</b>.png was left as it is"_s
                                                 << QStringList{u"<b>bold</b>.png was left as it is"_s} << false;
    }

    void long_paths_keep_the_box_narrow()
    {
        QFETCH(bool, question);
        QFETCH(QString, message);
        QFETCH(QStringList, kept);
        QFETCH(bool, shortened);
        QWidget window;
        window.show();
        DialogPrompter prompter(&window);
        int width = 0;
        QString shown;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            width = box->width();
            shown = box->findChild<QLabel *>(u"qt_msgbox_label"_s)->text();
            box->reject();
        });
        poll.start(10);
        if (question)
            prompter.confirm(u"Convert"_s, message, u"Convert"_s, u"Cancel"_s);
        else
            prompter.show_message(RunOutcome::Kind::Error, u"Error"_s, message);
        QVERIFY2(width > 0 && width <= 600, qPrintable(QString::number(width)));
        for (const QString &part : kept)
            QVERIFY2(shown.contains(part), qPrintable(shown));
        QCOMPARE(shown.contains(QChar(0x2026)), shortened);
    }

    // A box with details: "Show Details..." shows its whole caption and opens details big enough
    // to read, which a screen reader reads too; the box can be made bigger; and Return still
    // gives the box's answer, OK, although the details button was pressed last.
    void details_are_readable_and_return_closes()
    {
        QWidget window;
        window.setGeometry(window.screen()->availableGeometry());
        window.show();
        DialogPrompter prompter(&window);
        const QString details = u"Failed to convert a.png: Unsupported image format\n"
                                u"b.png: its transparency is not kept in JPEG"_s;
        int step = 0;
        int waited = 0;
        QStringList problems;
        QPointer<QMessageBox> shown;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (step == 0) {
                if (!box || !box->isVisible())
                    return;
                shown = box;
                QPushButton *details_button = nullptr;
                for (QPushButton *button : box->findChildren<QPushButton *>()) {
                    if (button->text().startsWith(u"Show Details"_s))
                        details_button = button;
                }
                if (!details_button) {
                    problems.append(u"no details button"_s);
                    box->done(0);
                    return;
                }
                if (details_button->width() < details_button->sizeHint().width())
                    problems.append(u"caption cut: %1 of %2 px"_s.arg(details_button->width())
                                        .arg(details_button->sizeHint().width()));
                QTest::mouseClick(details_button, Qt::LeftButton);
                step = 1;
            } else if (step == 1) {
                auto *text = shown ? shown->findChild<QTextEdit *>() : nullptr;
                if (!text || !text->isVisible())
                    return;
                if (text->width() < 600 || text->height() < 300)
                    problems.append(u"details %1x%2"_s.arg(text->width()).arg(text->height()));
                if (shown->maximumSize().width() <= shown->width() || shown->maximumSize().height() <= shown->height())
                    problems.append(u"the box cannot grow"_s);
                // Grown by its details, it stays in the middle of the window.
                const QPoint off = shown->frameGeometry().center() - window.frameGeometry().center();
                if (off.manhattanLength() > 2)
                    problems.append(u"box off the window's centre by %1, %2"_s.arg(off.x()).arg(off.y()));
                QAccessibleInterface *readable = QAccessible::queryAccessibleInterface(text);
                if (readable->text(QAccessible::Name).isEmpty())
                    problems.append(u"details without a name"_s);
                if (readable->text(QAccessible::Value) != details)
                    problems.append(u"details read as: "_s + readable->text(QAccessible::Value));
                QWidget *focused = shown->focusWidget();
                QTest::keyClick(focused ? focused : shown.data(), Qt::Key_Return);
                step = 2;
            } else if (shown && shown->isVisible() && ++waited > 20) {
                problems.append(u"Return left the box open"_s);
                shown->done(0);
            }
        });
        poll.start(10);
        prompter.show_message(RunOutcome::Kind::Warning, u"Warning"_s,
                              u"Converted 1 images.\n1 file could not be converted."_s, details);
        QCOMPARE(step, 2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_s)));
    }

    void box_buttons_have_access_keys_data()
    {
        QTest::addColumn<QString>("key");  // pressed with Alt
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Alt+S: Stop and Quit") << u"S"_s << true;
        QTest::newRow("Alt+K: Keep Running") << u"K"_s << false;
    }

    // A question's buttons answer to Alt and a letter of their captions, which read unchanged.
    void box_buttons_have_access_keys()
    {
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        QWidget window;
        window.show();
        DialogPrompter prompter(&window);
        QStringList problems;
        bool asked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Access keys reach the active window only: a key pressed before the box has the
            // focus would answer nothing.
            if (!box->focusWidget() || !box->focusWidget()->hasFocus()) {
                QApplication::setActiveWindow(box);  // as the desktop gives a new box the focus
                return;
            }
            poll.stop();
            asked = true;
            problems = access_key_problems(box->buttons());
            QTest::keyClick(box, Qt::Key(key.at(0).unicode()), Qt::AltModifier);
            QTimer::singleShot(1000, box, [box] { box->done(0); });  // a key that answered nothing
        });
        poll.start(10);
        const bool answer = prompter.confirm(u"Quit"_s, u"A rename is running. Stop it and quit?"_s, u"Stop and Quit"_s,
                                             u"Keep Running"_s);
        QVERIFY(asked);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_s)));
        QCOMPARE(answer, accepted);
    }

    // OK and the details button have keys of their own; the details button's works on "Hide
    // Details..." as well, and closes the details again. OK alone claims the focus.
    void details_button_has_an_access_key()
    {
        QWidget window;
        window.show();
        DialogPrompter prompter(&window);
        QStringList problems;
        QList<bool> details_shown;
        QPointer<QMessageBox> shown;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown) {
                if (!box || !box->isVisible())
                    return;
                if (!box->focusWidget() || !box->focusWidget()->hasFocus()) {
                    QApplication::setActiveWindow(box);  // as the desktop gives a new box the focus
                    return;
                }
                shown = box;
                problems = access_key_problems(box->findChild<QDialogButtonBox *>()->buttons());
                // The focused button alone claims the focus, not the row that hands its focus on
                // to that button.
                const QStringList focused = focused_objects(QAccessible::queryAccessibleInterface(box));
                if (focused != QStringList{u"OK"_s})
                    problems.append(u"focused: "_s + focused.join(u", "_s));
            }
            auto *text = shown->findChild<QTextEdit *>();
            details_shown.append(text && text->isVisible());
            if (details_shown.size() < 3) {
                QTest::keyClick(shown, Qt::Key_D, Qt::AltModifier);
            } else {
                poll.stop();
                shown->done(0);
            }
        });
        poll.start(300);  // longer than a button's animated click
        prompter.show_message(RunOutcome::Kind::Warning, u"Warning"_s, u"1 file could not be converted."_s,
                              u"a.png: Unsupported image format"_s);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_s)));
        QCOMPARE(details_shown, (QList<bool>{false, true, false}));
    }

    // The folder question's three answers have keys of their own; Alt and one gives its answer.
    void folder_question_has_access_keys()
    {
        QTemporaryDir tmp;
        FolderModeDialog dialog(tmp.path());
        QList<QAbstractButton *> buttons;
        for (const FolderDropMode mode : {FolderDropMode::FolderOnly, FolderDropMode::DirectSubfolders,
                                          FolderDropMode::AllChildren})
            buttons.append(dialog.button_for(mode));
        const QStringList problems = access_key_problems(buttons);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_s)));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(dialog.answer(), std::optional(FolderDropMode::DirectSubfolders));
    }

    // The folder question: its title whole in the title bar beside the bar's icon and buttons,
    // and a one-line tip on each button saying which files it takes.
    void folder_question_title_and_tips()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir(u"tree"_s));  // a short name, narrower than the title
        FolderModeDialog dialog(QDir(tmp.path()).filePath(u"tree"_s));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QFont title_font = dialog.font();
        title_font.setBold(true);
        const int title = QFontMetrics(title_font).horizontalAdvance(dialog.windowTitle());
        QVERIFY2(dialog.width() >= title + 100, qPrintable(u"%1 px for a title of %2 px"_s.arg(dialog.width()).arg(title)));
        QStringList tips;
        for (const FolderDropMode mode : {FolderDropMode::FolderOnly, FolderDropMode::DirectSubfolders,
                                          FolderDropMode::AllChildren}) {
            const QString tip = dialog.button_for(mode)->toolTip();
            QVERIFY2(!tip.isEmpty() && !tip.contains(u'\n') && !tips.contains(tip), qPrintable(tip));
            tips.append(tip);
        }
    }

    void folder_question_closed_adds_nothing_data()
    {
        QTest::addColumn<bool>("escape");  // else the close box
        QTest::newRow("Escape") << true;
        QTest::newRow("close box") << false;
    }

    // A dropped folder whose question is closed without an answer adds nothing, as Cancel would.
    void folder_question_closed_adds_nothing()
    {
        QFETCH(bool, escape);
        QTemporaryDir tmp;
        QDir(tmp.path()).mkpath(u"sub"_s);
        for (const QString &name : {u"a.txt"_s, u"sub/b.txt"_s}) {
            QFile file(QDir(tmp.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *list = new SortableFileList({}, &window);
        column->addWidget(list);
        window.show();
        DialogPrompter prompter(&window);
        list->set_prompter(&prompter);
        bool asked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<FolderModeDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            asked = true;
            if (escape)
                QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
        poll.start(10);
        list->add_path(tmp.path());
        QVERIFY(asked);
        QCOMPARE(list->get_files(), QStringList());
    }
};

QTEST_MAIN(TestDialogPrompter)
#include "test_dialog_prompter.moc"
