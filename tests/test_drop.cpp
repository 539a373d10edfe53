/*
 * Checks what a SortableFileList makes of dropped files and folders, and how the folder question
 * is put and answered. Most tests build a Fixture, write a small tree into its temporary
 * directory, drop paths from it and compare get_files() with the expected paths. A drop goes
 * either through deliver(), which sends the drag events, or straight to _on_drop(). Tests that
 * expect files from deliver() run the event loop before they compare, while those that call
 * _on_drop() compare at once. Scripted or hooked prompters answer the folder question without a
 * dialog; the later tests drive FolderModeDialog and DialogPrompter themselves.
 */
#include "file_list/gui/folder_mode_dialog.h"
#include "file_list/gui/sortable_file_list.h"
#include "scripted_prompter.h"
#include "ui/dialog_prompter.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "test_files.h"

#include <functional>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {


// The caller owns the payload and must keep it alive through deliver(), because the drag events
// hold only a pointer to it.
std::unique_ptr<QMimeData> file_drop(const QStringList &paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    // fromLocalFile() keeps characters such as # and % as part of the path; parsed as a plain URL,
    // a # would start a fragment and cut the name short.
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

// What the source of the drag would learn. The default values stand for a refusal, and deliver()
// returns them whenever it stops before the drop event.
struct Delivery
{
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Delivers a drag that ends in a drop the way Qt routes one from the window system: to the
// innermost widget under the point that accepts drops, with enter, move and drop events.
Delivery deliver(QWidget *window, QPoint window_pos, const QMimeData *mime,
                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
{
    // childAt() gives null where no child covers the point, such as the margin of a layout; the
    // window itself is the target then.
    QWidget *target = window->childAt(window_pos);
    if (!target)
        target = window;
    // The climb ends at the window at the latest, so parentWidget() is not asked beyond the top.
    // The window may still refuse drops, which the next check covers.
    while (!target->isWindow() && !target->acceptDrops())
        target = target->parentWidget();
    if (!target->acceptDrops())
        return {};
    // Each event carries its position in the coordinates of the widget that receives it, not in
    // those of the window.
    const QPoint pos = target->mapFrom(window, window_pos);
    QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return {};
    QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    // Each new event starts with a default action worked out from the offered ones. Handing on the
    // action of the event before keeps a choice the widget made earlier, so the action reported at
    // the end is the one it settled on.
    move.setDropAction(enter.dropAction());
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return {};
    QDropEvent drop(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(target, &drop);
    return {drop.isAccepted(), drop.dropAction()};
}

// A prompter whose folder question runs a test's own code.
class HookedPrompter : public ScriptedPrompter
{
public:
    // Must be set before the first question, since calling an empty std::function throws. It may
    // return no value, for a closed dialog, or throw, for a prompter that fails.
    std::function<std::optional<FolderDropMode>()> on_ask;
    std::optional<FolderDropMode> ask_folder_mode(const QString &folder_path) override
    {
        // The question is recorded before on_ask runs, so it counts even when on_ask throws.
        ++folder_questions;
        asked_folders.append(folder_path);
        return on_ask();
    }
};

// A window holding one list, shown, with a prompter that answers from a script.
struct Fixture
{
    // Returns once the window is on screen, so a test can map positions to it straight away. With
    // no extensions given, the list takes the .txt files used by most tests.
    explicit Fixture(const QStringList &extensions = {})
    {
        auto *column = new QVBoxLayout(&window);
        list = new SortableFileList(extensions, &window);
        list->set_prompter(&prompter);
        column->addWidget(list);
        window.resize(300, 200);
        window.show();
        // A QVERIFY here would only return from the constructor and let the test go on with a
        // window that is not ready; qFatal() ends the program.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not shown");
    }

    // Expected paths are built with the same separator as the dropped ones, because the tests
    // compare them with get_files() as plain strings.
    QString path(const QString &relative) const { return dir.path() + u'/' + relative; }

    QTemporaryDir dir;
    QWidget window;
    // Owned by the window as its child, so nothing here deletes it.
    SortableFileList *list = nullptr;
    ScriptedPrompter prompter;
};

} // namespace

// A slot named x_data() fills the table for x(), which then runs once for each row. The class has
// no members: each test makes its own fixture or dialog, so the tests do not depend on their
// order.
class TestDrop : public QObject
{
    Q_OBJECT

private slots:
    void lands_anywhere_on_the_list_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("a row") << u"row"_s;
        QTest::newRow("background below the rows") << u"background"_s;
        QTest::newRow("scroll bar") << u"scroll bar"_s;
        QTest::newRow("frame") << u"frame"_s;
    }

    // Wherever the drop lands, the files join the end of the list, taken as a copy.
    void lands_anywhere_on_the_list()
    {
        // The place name picks a widget and a point in it, which are then mapped to the window, so
        // that deliver() has to find the receiving widget by itself.
        QFETCH(QString, place);
        Fixture f;
        // Two short rows do not overflow the list, so without this policy there would be no scroll
        // bar to drop on.
        f.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        make_test_tree(f.dir.path(), {u"a.txt"_s, u"b.txt"_s, u"new.txt"_s});
        f.list->add_file(f.path(u"a.txt"_s));
        f.list->add_file(f.path(u"b.txt"_s));
        QApplication::processEvents();

        // These starting values are the "frame" case, which has no branch below: x = 0 is the left
        // edge of the list itself, outside its viewport, half way down.
        QWidget *part = f.list;
        QPoint pos(0, f.list->height() / 2);
        if (place == u"row"_s) {
            part = f.list->viewport();
            pos = f.list->visualRect(f.list->list_model()->index(0)).center();
        } else if (place == u"background"_s) {
            part = f.list->viewport();
            pos = QPoint(10, part->height() - 5);
            // Proves that the point is below the last row; otherwise this case would only repeat
            // "a row".
            QVERIFY(!f.list->indexAt(pos).isValid());
        } else if (place == u"scroll bar"_s) {
            part = f.list->verticalScrollBar();
            QVERIFY(part->isVisible());
            pos = part->rect().center();
        }
        const auto mime = file_drop({f.path(u"new.txt"_s)});
        const Delivery delivery = deliver(&f.window, part->mapTo(&f.window, pos), mime.get());
        QVERIFY(delivery.accepted);
        QCOMPARE(delivery.action, Qt::CopyAction);
        // The retry runs the event loop until the files appear, so the test does not depend on
        // their being added inside the drop event.
        QTRY_COMPARE(f.list->get_files(),
                     (QStringList{f.path(u"a.txt"_s), f.path(u"b.txt"_s), f.path(u"new.txt"_s)}));
    }

    // "accepted" is what the source is told and "added" is what the list then holds. They are
    // separate columns because a drop can be accepted and still add nothing.
    void payload_data()
    {
        QTest::addColumn<QStringList>("files");       // created, then dropped in this order
        QTest::addColumn<QStringList>("other_urls");  // dropped first
        QTest::addColumn<Qt::DropActions>("actions");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("added");
        const Qt::DropActions any = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QTest::newRow("three files in payload order")
            << QStringList{u"c.txt"_s, u"a.txt"_s, u"b.txt"_s} << QStringList() << any << true
            << QStringList{u"c.txt"_s, u"a.txt"_s, u"b.txt"_s};
        QTest::newRow("awkward name arrives whole")
            << QStringList{u"my {photo} #1 100% ünïcødé ☃.txt"_s} << QStringList() << any << true
            << QStringList{u"my {photo} #1 100% ünïcødé ☃.txt"_s};
        QTest::newRow("web link left out") << QStringList{u"a.txt"_s} << QStringList{u"https://example.com/a.txt"_s}
                                           << any << true << QStringList{u"a.txt"_s};
        // With no local file in the payload the drop is refused, while in the row above one local
        // file is enough for it to be accepted and the link is skipped.
        QTest::newRow("only a web link") << QStringList() << QStringList{u"https://example.com/a.txt"_s} << any
                                         << false << QStringList();
        // The URL is a local one, so the drop is accepted although the file does not exist;
        // whether the file is there decides only what gets added.
        QTest::newRow("missing file") << QStringList() << QStringList{u"file:///no/such/file.txt"_s} << any << true
                                      << QStringList();
        // The file manager would delete what it believes was moved into the list.
        QTest::newRow("move only") << QStringList{u"a.txt"_s} << QStringList() << Qt::DropActions(Qt::MoveAction)
                                   << false << QStringList();
        // A link leaves the source's file in place as a copy does, so this offer is accepted,
        // unlike a move on its own.
        QTest::newRow("link only") << QStringList{u"a.txt"_s} << QStringList() << Qt::DropActions(Qt::LinkAction)
                                   << true << QStringList{u"a.txt"_s};
    }

    void payload()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, other_urls);
        QFETCH(Qt::DropActions, actions);
        QFETCH(bool, accepted);
        QFETCH(QStringList, added);
        Fixture f;
        make_test_tree(f.dir.path(), files);
        QList<QUrl> urls;
        for (const QString &url : other_urls)
            urls.append(QUrl(url));
        // The local files follow the other URLs, so an entry that is skipped comes before the ones
        // that must still be added.
        for (const QString &name : files)
            urls.append(QUrl::fromLocalFile(f.path(name)));
        QMimeData mime;
        mime.setUrls(urls);
        const Delivery delivery = deliver(&f.window, f.list->viewport()->mapTo(&f.window, QPoint(10, 10)), &mime, actions);
        QCOMPARE(delivery.accepted, accepted);
        // Run for the refused rows too: a file wrongly added late would then show up in the
        // comparison below.
        QApplication::processEvents();
        QStringList expected;
        for (const QString &name : added)
            expected.append(f.path(name));
        QCOMPARE(f.list->get_files(), expected);
    }

    // The text is the path of a file that exists, so it is refused for being text and not for
    // naming nothing.
    void text_is_refused()
    {
        Fixture f;
        const QString file = make_test_tree(f.dir.path(), {u"a.txt"_s}) + u"/a.txt"_s;
        QMimeData mime;
        mime.setText(file);
        QVERIFY(!deliver(&f.window, f.list->viewport()->mapTo(&f.window, QPoint(10, 10)), &mime).accepted);
        // Called directly, past the drag events that already refused the text: _on_drop() itself
        // has to cope with a payload without URLs and with a null one.
        f.list->_on_drop(&mime);
        f.list->_on_drop(nullptr);
        QVERIFY(f.list->get_files().isEmpty());
    }

    // top/ x.jpg y.txt sub/{z.jpg deeper/w.jpg}, on a list that takes only .jpg: one candidate per
    // folder, so the order is fixed whatever order the file system lists in.
    void folder_answer_data()
    {
        QTest::addColumn<std::optional<FolderDropMode>>("answer");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("folder only") << std::optional(FolderDropMode::FolderOnly) << QStringList{u"top/x.jpg"_s};
        QTest::newRow("direct subfolders") << std::optional(FolderDropMode::DirectSubfolders)
                                           << QStringList{u"top/x.jpg"_s, u"top/sub/z.jpg"_s};
        QTest::newRow("all children") << std::optional(FolderDropMode::AllChildren)
                                      << QStringList{u"top/x.jpg"_s, u"top/sub/z.jpg"_s, u"top/sub/deeper/w.jpg"_s};
        // No answer means nothing from the folder is added, not even top/x.jpg, which all three
        // modes would take.
        QTest::newRow("dialog closed") << std::optional<FolderDropMode>() << QStringList();
    }

    void folder_answer()
    {
        QFETCH(std::optional<FolderDropMode>, answer);
        QFETCH(QStringList, added);
        Fixture f({u".jpg"_s});
        make_test_tree(f.dir.path(), {u"top/x.jpg"_s, u"top/y.txt"_s, u"top/sub/z.jpg"_s, u"top/sub/deeper/w.jpg"_s});
        f.prompter.next_folder_modes.push_back(answer);
        const auto mime = file_drop({f.path(u"top"_s)});
        f.list->_on_drop(mime.get());
        // The question comes once for the dropped folder and not again for top/sub, although that
        // has a subfolder of its own.
        QCOMPARE(f.prompter.folder_questions, 1);
        QStringList expected;
        for (const QString &name : added)
            expected.append(f.path(name));
        QCOMPARE(f.list->get_files(), expected);
    }

    // One question per folder with subfolders, in payload order; none for a folder without.
    void several_folders_in_one_drop()
    {
        Fixture f;
        // first/empty/ holds no file, yet it counts as a subfolder, so "first" is asked about.
        make_test_tree(f.dir.path(), {u"plain/p.txt"_s, u"first/f.txt"_s, u"first/empty/"_s, u"second/s.txt"_s,
                                 u"second/inner/i.txt"_s, u"loose.txt"_s});
        // The answers are used up in order. "first" gets DirectSubfolders and adds f.txt; "second"
        // gets no answer, so s.txt and i.txt stay out, but the drop carries on to loose.txt.
        f.prompter.next_folder_modes = {FolderDropMode::DirectSubfolders, std::nullopt};
        const auto mime = file_drop({f.path(u"plain"_s), f.path(u"first"_s), f.path(u"second"_s), f.path(u"loose.txt"_s)});
        f.list->_on_drop(mime.get());
        QCOMPARE(f.prompter.folder_questions, 2);
        QCOMPARE(f.prompter.asked_folders, (QStringList{f.path(u"first"_s), f.path(u"second"_s)}));
        QCOMPARE(f.list->get_files(), (QStringList{f.path(u"plain/p.txt"_s), f.path(u"first/f.txt"_s), f.path(u"loose.txt"_s)}));
        // Each file found in a folder remembers it, for a tree rebuilt in an output folder.
        QCOMPARE(f.list->list_model()->base_folders(), (QStringList{f.path(u"plain"_s), f.path(u"first"_s), QString()}));
    }

    // A file that is already listed keeps its row and is not added twice: top/sub/b.txt stays
    // first and only top/a.txt joins at the end.
    void folder_already_partly_listed()
    {
        Fixture f;
        make_test_tree(f.dir.path(), {u"other.txt"_s, u"top/a.txt"_s, u"top/sub/b.txt"_s});
        f.list->add_file(f.path(u"top/sub/b.txt"_s));
        f.list->add_file(f.path(u"other.txt"_s));
        f.prompter.next_folder_modes = {FolderDropMode::AllChildren};
        const auto mime = file_drop({f.path(u"top"_s)});
        f.list->_on_drop(mime.get());
        QCOMPARE(f.list->get_files(),
                 (QStringList{f.path(u"top/sub/b.txt"_s), f.path(u"other.txt"_s), f.path(u"top/a.txt"_s)}));
    }

    // A failure stops the rest of that drop; what was added before it stays.
    void failure_is_reported_and_ends_the_drop()
    {
        Fixture f;
        // top needs its subfolder here, because without one the question that throws would not be
        // asked.
        make_test_tree(f.dir.path(), {u"a.txt"_s, u"top/sub/b.txt"_s, u"c.txt"_s});
        HookedPrompter prompter;
        prompter.on_ask = []() -> std::optional<FolderDropMode> { throw std::runtime_error("no answer possible"); };
        f.list->set_prompter(&prompter);
        QStringList lines;
        f.list->set_diagnostic_sink([&lines](const QString &line) { lines.append(line); });
        const auto mime = file_drop({f.path(u"a.txt"_s), f.path(u"top"_s), f.path(u"c.txt"_s)});
        f.list->_on_drop(mime.get());
        // The exception does not leave _on_drop(); its text reaches the diagnostic sink as a
        // single line.
        QCOMPARE(lines, QStringList{u"Drop error: no answer possible"_s});
        // c.txt comes after the failing folder in the payload and is therefore not added.
        QCOMPARE(f.list->get_files(), QStringList{f.path(u"a.txt"_s)});
    }

#ifdef Q_OS_LINUX
    // top/ caf\xe9.txt (not UTF-8) beside caf\uFFFD.txt, the name it would decode to: the first
    // is said and left alone, never taken for the second.
    void names_not_held_are_said_data()
    {
        // The two rows reach the name by different ways: as the URL of the drop itself, or by
        // listing the dropped folder.
        QTest::addColumn<bool>("in_folder");
        QTest::newRow("dropped itself") << false;
        QTest::newRow("in a dropped folder") << true;
    }

    void names_not_held_are_said()
    {
        QFETCH(bool, in_folder);
        Fixture f;
        make_test_tree(f.dir.path(), {u"top/caf\uFFFD.txt"_s});
        // Built as bytes, since a QString cannot carry this name: E9 followed by a full stop is
        // not valid UTF-8.
        const QByteArray raw = QFile::encodeName(f.path(u"top"_s)) + "/caf\xe9.txt";
        // The system call takes the bytes as they are. If open() fails, close() gets -1 and fails
        // as well, so the one check covers both.
        QVERIFY(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        // Also runs when a check returns early. Being declared after f, it removes the raw file
        // before f removes its directory.
        const auto remove_raw = qScopeGuard([&raw] { ::unlink(raw.constData()); });
        QStringList lines;
        f.list->set_diagnostic_sink([&lines](const QString &line) { lines.append(line); });
        QMimeData mime;
        // toPercentEncoding("/") leaves the slashes alone and writes the odd byte as %E9, so
        // fromEncoded() receives the name without any decoding on the way.
        mime.setUrls({in_folder ? QUrl::fromLocalFile(f.path(u"top"_s)) : QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});

        QVERIFY(deliver(&f.window, f.list->viewport()->mapTo(&f.window, QPoint(10, 10)), &mime).accepted);
        QApplication::processEvents();

        // The byte is spelled out as the four characters \xE9, so the message can name the file
        // although its name cannot be decoded.
        QCOMPARE(lines, QStringList{f.path(u"top"_s) + u"/caf\\xE9.txt: the name is not in the system's encoding, left alone"_s});
        QCOMPARE(f.list->get_files(), in_folder ? QStringList{f.path(u"top/caf\uFFFD.txt"_s)} : QStringList());
    }
#endif

    // A drop arriving while the folder question of an earlier one waits is added after it.
    void drop_during_the_question_waits_its_turn()
    {
        // The course of events: top is dropped, its question opens, late.txt arrives and is
        // accepted while the question waits, then FolderOnly adds top/a.txt, and late.txt follows.
        // If the second drop were worked off at once, late.txt would come first.
        Fixture f;
        make_test_tree(f.dir.path(), {u"top/a.txt"_s, u"top/sub/b.txt"_s, u"late.txt"_s});
        HookedPrompter prompter;
        const auto late = file_drop({f.path(u"late.txt"_s)});
        const QPoint at = f.list->viewport()->mapTo(&f.window, QPoint(10, 10));
        prompter.on_ask = [&]() -> std::optional<FolderDropMode> {
            // QVERIFY returns without a value, which does not fit a function that has a result, so
            // a refusal is thrown instead.
            if (!deliver(&f.window, at, late.get()).accepted)
                throw std::runtime_error("late drop refused");
            QApplication::processEvents();  // the wait of a real dialog runs the event loop
            return FolderDropMode::FolderOnly;
        };
        f.list->set_prompter(&prompter);
        const auto mime = file_drop({f.path(u"top"_s)});
        QVERIFY(deliver(&f.window, at, mime.get()).accepted);
        QTRY_COMPARE(f.list->get_files(), (QStringList{f.path(u"top/a.txt"_s), f.path(u"late.txt"_s)}));
        // The late drop is a plain file, so it brings no question of its own.
        QCOMPARE(prompter.folder_questions, 1);
    }

    void dialog_answers_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<FolderDropMode>("mode");
        QTest::newRow("Folder only") << u"Folder only"_s << FolderDropMode::FolderOnly;
        QTest::newRow("Direct Subfolders") << u"Direct Subfolders"_s << FolderDropMode::DirectSubfolders;
        QTest::newRow("All children") << u"All children"_s << FolderDropMode::AllChildren;
    }

    void dialog_answers()
    {
        QFETCH(QString, caption);
        QFETCH(FolderDropMode, mode);
        // The dialog is shown, not executed, so the test keeps control and can click a button and
        // read the answer in sequence.
        FolderModeDialog dialog(u"/photos/Holiday"_s);
        dialog.show();
        QPushButton *button = dialog.button_for(mode);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->accessibleName(), caption);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialog.answer(), std::optional(mode));
        QVERIFY(!dialog.isVisible());
    }

    void dialog_closed_gives_no_answer()
    {
        FolderModeDialog dialog(u"/photos/Holiday"_s);
        QCOMPARE(dialog.windowTitle(), u"What files to add"_s);
        QCOMPARE(dialog.objectName(), u"folderModeDialog"_s);
        QCOMPARE(dialog.findChild<QLabel *>(u"folderModeLabel"_s)->text(), u"What files to add"_s);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Not resizable, and the buttons fill the width.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const QPushButton *all = dialog.button_for(FolderDropMode::AllChildren);
        QCOMPARE(dialog.button_for(FolderDropMode::FolderOnly)->width(), all->width());
        // 40 is the width left over beside a button: in a dialog 300 wide each would be 260.
        QCOMPARE(all->width(), dialog.width() - 40);
        dialog.close();
        QVERIFY(!dialog.answer());
        // The same dialog is shown again to try the second way out: Escape must leave the answer
        // empty, as close() did.
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.answer());
    }

    // Return presses the focused button, as Space does.
    void dialog_answers_from_the_keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void dialog_answers_from_the_keyboard()
    {
        QFETCH(int, key);
        FolderModeDialog dialog(u"/photos/Holiday"_s);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPushButton *button = dialog.button_for(FolderDropMode::DirectSubfolders);
        // The focus is put on one particular button, so the answer shows that the key pressed this
        // one and not some default button.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(dialog.answer(), std::optional(FolderDropMode::DirectSubfolders));
    }

    // The second line names the folder, its middle shortened when the name is long.
    void dialog_names_the_folder_data()
    {
        // 212 characters, far too wide for the dialog, with a recognisable start and end around
        // the part that may be cut.
        const QString long_name = u"Holiday "_s + QString(200, u'x') + u" end"_s;
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("ends");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("name") << u"/photos/Holiday"_s << u"Holiday"_s << u"Holiday"_s << false;
        // Nothing follows the last separator in this path or in the root, so taking just that part
        // would show an empty line. The first must still give the folder's name, and the root
        // shows as itself.
        QTest::newRow("trailing separator") << u"/photos/Holiday/"_s << u"Holiday"_s << u"Holiday"_s << false;
        QTest::newRow("root") << u"/"_s << QDir::toNativeSeparators(u"/"_s) << QDir::toNativeSeparators(u"/"_s) << false;
        QTest::newRow("long name") << u"/photos/"_s + long_name << u"Holiday xx"_s << u"xx end"_s << true;
    }

    void dialog_names_the_folder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, starts);
        QFETCH(QString, ends);
        QFETCH(bool, shortened);
        FolderModeDialog dialog(folder);
        const QLabel *line = dialog.findChild<QLabel *>(u"folderModeFolder"_s);
        QVERIFY(line);
        QVERIFY2(line->text().startsWith(starts) && line->text().endsWith(ends), qPrintable(line->text()));
        // U+2026 is the ellipsis that marks the cut, so a short name must not contain it.
        QCOMPARE(line->text().contains(QChar(0x2026)), shortened);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A long name must be shortened to fit, not widen the dialog.
        QVERIFY(dialog.width() < 400);
        // The question stays above it.
        QVERIFY(dialog.findChild<QLabel *>(u"folderModeLabel"_s)->y() < line->y());
    }

    // The real prompter shows the dialog modal over its window and waits for it.
    void dialog_prompter_waits_for_the_dialog_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("answered") << true;
        QTest::newRow("closed") << false;
    }

    void dialog_prompter_waits_for_the_dialog()
    {
        QFETCH(bool, click);
        QWidget window;
        window.show();
        DialogPrompter prompter(&window);
        bool seen = false;
        // ask_folder_mode() does not return until the dialog is finished, so the test acts from a
        // timer that fires in the event loop running during that wait.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<FolderModeDialog *>(QApplication::activeModalWidget());
            // The first ticks may come before the dialog is up; they do nothing and the timer
            // tries again.
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before the dialog is touched, so a further tick cannot act on it a second
            // time.
            poll.stop();
            seen = dialog->parentWidget() == &window && dialog->windowModality() == Qt::WindowModal;
            if (click)
                QTest::mouseClick(dialog->button_for(FolderDropMode::DirectSubfolders), Qt::LeftButton);
            else
                dialog->close();
        });
        // Has to start before the question, since nothing below that call runs until the dialog
        // has been answered or closed.
        poll.start(10);
        const std::optional<FolderDropMode> answer = prompter.ask_folder_mode(u"/photos/Holiday"_s);
        QVERIFY(seen);
        QCOMPARE(answer, click ? std::optional(FolderDropMode::DirectSubfolders) : std::nullopt);
        // The dialog must be gone once the answer is in, not left behind as a hidden child of the
        // window.
        QVERIFY(!window.findChild<FolderModeDialog *>());
    }
};

// Supplies main() with an application object. The .moc include has to follow because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestDrop)
#include "test_drop.moc"
