/*
 * Drives the converting tab inside a whole App window, finding the widgets by object name and
 * setting or clicking them as a user would. A ScriptedPrompter stands in for the dialogs: a test
 * queues its answers beforehand and afterwards reads back the messages and questions it recorded.
 * Some tests only compare the options that the tab's request() builds from the fields. Others
 * press the convert button, wait until the RunController is idle, and then check messages, list
 * and files in a temporary folder. The prompter is declared before the App that holds a pointer to
 * it, so it is destroyed after the window.
 */
#include "app/app.h"
#include "converting/convert_choices.h"
#include "converting/convert_run.h"
#include "converting/gui/converting_tab.h"
#include "file_list/gui/sortable_file_list.h"
#include "ui/run_controller.h"
#include "scripted_prompter.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "test_files.h"
#include "window_parts.h"

using namespace Qt::StringLiterals;

namespace {

// Alpha is 100 of 255, so the picture is translucent and a JPEG made from it has to report the
// lost transparency. convert_all relies on that for its details text.
QByteArray png_bytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 10, 100));
    return encoded_image(image, "png");
}

// An opaque picture of the given size, as a PNG file's bytes.
QByteArray opaque_png(QSize size)
{
    // Format_RGB32 has no alpha channel, so a conversion to JPEG has no transparency to lose.
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(200, 120, 40));
    return encoded_image(image, "png");
}

// Compared word for word with the recorded question, so a change to the wording in the application
// has to be repeated here.
const QString SHRINK_QUESTION = u"The originals will be moved to the trash and only the smaller copies kept. Go on?"_s;

// The converting tab of a window, with "More options" open.
ConvertingTab *open_options(App &app)
{
    // The tab is part of the window passed in, so the returned pointer is good only while that App
    // lives.
    ConvertingTab *tab = find_part<ConvertingTab>(&app);
    find_part<QCheckBox>(tab, "check_more_options")->setChecked(true);
    return tab;
}

} // namespace

// QFETCH and addColumn carry values in a QVariant, which needs the enum known as a metatype. The
// macro has to stand at global scope, ahead of the test functions that use the type.
Q_DECLARE_METATYPE(ResizeSpec::Mode)

class TestConvertTab : public QObject
{
    Q_OBJECT

    TestTrash m_trash;  // keeps the sources the tests throw away out of the user's trash

private slots:
    // Positions mean something only once the layout has run, so the window is shown, the tab
    // brought to the front and the exposure awaited before x() is read.
    void options_row_reads_left_to_right()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(find_part<ConvertingTab>(&app));
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // x() is relative to the parent widget, so this comparison holds only as long as both
        // controls sit in the same parent.
        QVERIFY(find_part<QComboBox>(tab, "convert_option_menu")->x() < find_part<QCheckBox>(tab, "check_keep_files")->x());
        QCOMPARE(find_part<QCheckBox>(tab, "check_keep_files")->text(), u"Keep old files"_s);
        QCOMPARE(find_part<QPushButton>(tab, "btn_run_convert")->text(), u"Convert All"_s);
    }

    // Both rows run over a.png, fake.png and b.png, where fake.png holds plain text. The names in
    // on_disk are in the order QDir::Name lists them, because the test compares the two lists
    // directly.
    void convert_all_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<QStringList>("on_disk");
        QTest::addColumn<QString>("message");
        // a.png and b.png are replaced by their .jpg copies, while fake.png stays because it was
        // never converted.
        QTest::newRow("jpg, old files to the trash")
            << u"jpg"_s << false << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"fake.png"_s}
            << u"Converted 2 images.\nThe originals were moved to the trash.\n1 file could not be converted."_s;
        // Two sources, two copies and the failed file make five names, and the message has no line
        // about the trash.
        QTest::newRow("jpeg, old files kept")
            << u"jpeg"_s << true << QStringList{u"a.jpeg"_s, u"a.png"_s, u"b.jpeg"_s, u"b.png"_s, u"fake.png"_s}
            << u"Converted 2 images.\n1 file could not be converted."_s;
    }

    // Three files of which one fails: two converted, the failure left in place and named in the
    // box's details, the list emptied.
    void convert_all()
    {
        // QFETCH looks a column up by the variable's name, so names and types here must match
        // those given to addColumn in the _data function.
        QFETCH(QString, format);
        QFETCH(bool, keep_old);
        QFETCH(QStringList, on_disk);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // The broken file stands between two good ones, which shows that a failure does not stop
        // the files after it and that the details keep the list's order.
        const QStringList files{write_bytes(dir, u"a.png"_s, png_bytes()), write_bytes(dir, u"fake.png"_s, "text"),
                                write_bytes(dir, u"b.png"_s, png_bytes())};
        ScriptedPrompter prompter;
        // Queued before the click on the add button, since that click is what asks the prompter
        // for files.
        prompter.next_files.push_back(files);
        App app(&prompter);
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_add_convert"), Qt::LeftButton);
        QCOMPARE(find_part<SortableFileList>(tab, "convert_file_list_frame")->get_files(), files);
        find_part<QComboBox>(tab, "convert_option_menu")->setCurrentText(format);
        find_part<QCheckBox>(tab, "check_keep_files")->setChecked(keep_old);

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_convert"), Qt::LeftButton);

        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads

        // One box reports the whole run, with the failure and the transparency notes gathered in
        // its details.
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.at(0).kind, RunOutcome::Kind::Warning);
        QCOMPARE(prompter.messages.at(0).title, u"Warning"_s);
        QCOMPARE(prompter.messages.at(0).message, message);
        // The images are translucent, which JPEG cannot hold: that is said too, in list order.
        QCOMPARE(prompter.messages.at(0).details, u"a.png: its transparency is not kept in JPEG\n"
                                                  u"Failed to convert fake.png: not a PNG image, or damaged\n"
                                                  u"b.png: its transparency is not kept in JPEG"_s);
        QVERIFY(find_part<SortableFileList>(tab, "convert_file_list_frame")->get_files().isEmpty());
        // Hidden files are listed too, so a leftover dot file from the conversion would make the
        // comparison fail.
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name), on_disk);
    }

    // The only file is text under a .jpg name, so nothing can be converted. The run still ends in
    // one warning and an empty list, and the file itself must remain on disk.
    void list_is_cleared_even_when_every_file_fails()
    {
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        // Adding straight to the list skips the file dialog, so no answer has to be queued for it.
        find_part<SortableFileList>(tab, "convert_file_list_frame")->add_file(write_bytes(QDir(tmp.path()), u"fake.jpg"_s, "text"));

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_convert"), Qt::LeftButton);

        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads

        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.at(0).kind, RunOutcome::Kind::Warning);
        QCOMPARE(prompter.messages.at(0).message, u"Converted 0 images.\n1 file could not be converted."_s);
        QVERIFY(find_part<SortableFileList>(tab, "convert_file_list_frame")->get_files().isEmpty());
        QVERIFY(QFile::exists(QDir(tmp.path()).filePath(u"fake.jpg"_s)));
    }

    // Closed, "More options" leaves the tab as it was: the row hidden, the buttons right under
    // the first row, and the run as without options, whatever the hidden fields hold.
    void more_options_start_closed()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(find_part<ConvertingTab>(&app));
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        auto *more = find_part<QCheckBox>(tab, "check_more_options");
        QWidget *row = find_part<QWidget>(tab, "convert_more_options");
        const QWidget *buttons = find_part<QWidget>(tab, "convert_button_row");
        QVERIFY(!more->isChecked());
        QVERIFY(!row->isVisible());
        // Measured while the row is closed, as the position the buttons have to return to once it
        // is closed again.
        const int closed_y = buttons->y();
        int first_row_bottom = 0;
        for (const QWidget *control : std::initializer_list<const QWidget *>{
                 find_part<QComboBox>(tab, "convert_option_menu"), find_part<QCheckBox>(tab, "check_keep_files"), more})
            first_row_bottom = std::max(first_row_bottom, control->geometry().bottom());
        // QRect::bottom() is top + height - 1, hence the extra 1. A control at y 0 with height 24
        // has its bottom at 23, and the buttons then start at 34.
        QCOMPARE(closed_y, first_row_bottom + 1 + 10);  // the column's spacing

        more->setChecked(true);
        // The layout is redone from the event loop and not within setChecked(), so the new
        // position has to be waited for.
        QTRY_VERIFY(buttons->y() > closed_y);
        QVERIFY(row->geometry().bottom() < buttons->y());
        // These fields are filled so that closing the row has something to suppress. The shrinks()
        // check below proves that the values do reach the request while the row is open.
        find_part<QComboBox>(tab, "convert_size_menu")->setCurrentText(u"Longest side"_s);
        find_part<QSpinBox>(tab, "convert_quality_input")->setValue(50);
        find_part<QCheckBox>(tab, "check_remove_location")->setChecked(true);
        QVERIFY(tab->request().options.shrinks());
        more->setChecked(false);
        QTRY_COMPARE(buttons->y(), closed_y);
        // The fields still hold their values at this point, and only the closed row keeps them out
        // of the request.
        const ConvertOptions options = tab->request().options;
        QVERIFY(!options.shrinks());
        QVERIFY(!options.strip_location);
        QVERIFY(options.output_folder.isEmpty());
    }

    // The expected sizes follow from the numbers the test types in: 800 for the longest side, 25
    // percent, and a box of 640 × 480.
    void size_modes_build_their_resize_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<ResizeSpec::Mode>("mode");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QSize>("size");  // of a 1000 × 500 picture
        QTest::newRow("original") << u"Original size"_s << ResizeSpec::Mode::Original << QStringList()
                                  << QSize(1000, 500);
        // The longer side goes from 1000 to 800, a factor of 0.8, which takes 500 to 400.
        QTest::newRow("longest side") << u"Longest side"_s << ResizeSpec::Mode::LongestSide
                                      << QStringList{u"convert_longest_side_input"_s} << QSize(800, 400);
        QTest::newRow("percentage") << u"Percentage"_s << ResizeSpec::Mode::Percentage
                                    << QStringList{u"convert_percentage_input"_s} << QSize(250, 125);
        // The width allows a factor of 640 / 1000 = 0.64 and the height 480 / 500 = 0.96. The
        // smaller one wins, so the result is 640 × 320 and the height limit is not reached.
        QTest::newRow("fit within") << u"Fit within W \u00D7 H"_s << ResizeSpec::Mode::FitWithin
                                    << QStringList{u"convert_width_input"_s, u"convert_height_input"_s}
                                    << QSize(640, 320);
    }

    // Each entry of the size menu shows the fields its mode reads, and the run's size is made of
    // those fields alone.
    void size_modes_build_their_resize()
    {
        QFETCH(QString, caption);
        QFETCH(ResizeSpec::Mode, mode);
        QFETCH(QStringList, fields);
        QFETCH(QSize, size);
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        ConvertingTab *tab = open_options(app);
        find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(tab);
        // All four fields get a value whatever the mode, so a mode that read a field not its own
        // would give a wrong size.
        const std::pair<const char *, int> values[] = {{"convert_longest_side_input", 800},
                                                       {"convert_percentage_input", 25},
                                                       {"convert_width_input", 640},
                                                       {"convert_height_input", 480}};
        for (const auto &[name, value] : values)
            find_part<QSpinBox>(tab, name)->setValue(value);
        auto *menu = find_part<QComboBox>(tab, "convert_size_menu");
        menu->setCurrentIndex(menu->count() - 1);  // a mode with fields of its own before
        menu->setCurrentText(caption);
        // On a combo box that is not editable, setCurrentText() does nothing when no entry
        // matches. This check catches a caption that is missing from the menu.
        QCOMPARE(menu->currentText(), caption);

        // Names are gathered in the order of the values array, so the fields column has to list
        // them in that order as well.
        QStringList shown;
        for (const auto &[name, value] : values) {
            // isVisible() is true only when the ancestors are visible too, which is why the window
            // is shown and the tab made current first.
            if (find_part<QSpinBox>(tab, name)->isVisible())
                shown.append(QString::fromLatin1(name));
        }
        QCOMPARE(shown, fields);
        const ResizeSpec resize = tab->request().options.resize;
        QCOMPARE(resize.mode, mode);
        QCOMPARE(resize.applied_to(QSize(1000, 500)), size);
        // Keeping the original size is the only one of the four modes that does not count as
        // shrinking, the other options being untouched here.
        QCOMPARE(tab->request().options.shrinks(), mode != ResizeSpec::Mode::Original);
    }

    // The quality and the size limit are offered for the lossy targets alone, and follow the
    // format menu; a number left in a disabled field never reaches the run.
    void quality_and_limit_follow_the_format()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        ConvertingTab *tab = open_options(app);
        auto *quality = find_part<QSpinBox>(tab, "convert_quality_input");
        auto *limit = find_part<QCheckBox>(tab, "check_limit_size");
        auto *kilobytes = find_part<QSpinBox>(tab, "convert_limit_input");
        // An untouched quality field reads "Default" and yields no value at all in the request,
        // not a number.
        QCOMPARE(quality->text(), u"Default"_s);
        QVERIFY(!tab->request().options.quality);
        quality->setValue(70);
        limit->setChecked(true);
        kilobytes->setValue(150);
        auto *formats = find_part<QComboBox>(tab, "convert_option_menu");
        QStringList offered;
        // Walks through the whole format menu, taking the quality field's enabled state as the
        // sign of a lossy target and holding the other controls, the request and the tooltips to
        // it. Which formats those are is settled only by the list compared after the loop.
        for (int i = 0; i < formats->count(); ++i) {
            formats->setCurrentIndex(i);
            const QString target = formats->currentText();
            const bool lossy = quality->isEnabled();
            QCOMPARE(limit->isEnabled(), lossy);
            QCOMPARE(kilobytes->isEnabled(), lossy);
            const ConvertOptions options = tab->request().options;
            QCOMPARE(options.quality, lossy ? std::optional(70) : std::nullopt);
            // The field counts in units of 1024 bytes, so 150 becomes 153600 in the request.
            QCOMPARE(options.max_bytes, lossy ? std::optional<qint64>(150 * 1024) : std::nullopt);
            QCOMPARE(options.shrinks(), lossy);
            QCOMPARE(quality->toolTip().contains(u"lossy formats only"_s), !lossy);
            QCOMPARE(limit->toolTip().contains(u"lossy formats only"_s), !lossy);
            if (lossy)
                offered.append(target);
        }
        // The names come in menu order, so adding a lossy format or reordering the menu means
        // changing this list.
        QCOMPARE(offered, (QStringList{u"jpg"_s, u"jpeg"_s, u"webp"_s, u"avif"_s, u"jxl"_s}));
        // Unticked, the limit's field rests.
        limit->setChecked(false);
        QVERIFY(!kilobytes->isEnabled());
        QVERIFY(!tab->request().options.max_bytes);
    }

    // The folder the new files go into is chosen in a dialog, shown shortened with its whole path
    // in the tooltip and the description, and given back for "Next to each original".
    void output_folder_is_chosen_and_given_back()
    {
        QTemporaryDir tmp;
        // The long name forces the menu to shorten its text, which the ellipsis check below
        // depends on.
        const QString folder =
            QDir(tmp.path()).filePath(u"a folder with a name long enough to be shortened in the menu"_s);
        QVERIFY(QDir().mkpath(folder));
        ScriptedPrompter prompter;
        // The answers are used in order: the first click gets the folder, the second a cancelled
        // dialog.
        prompter.next_folders = {folder, QString()};
        App app(&prompter);
        ConvertingTab *tab = open_options(app);
        auto *menu = find_part<QComboBox>(tab, "convert_output_menu");
        auto *choose = find_part<QPushButton>(tab, "btn_output_folder_convert");
        QCOMPARE(menu->currentText(), u"Next to each original"_s);
        QVERIFY(tab->request().options.output_folder.isEmpty());

        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(prompter.folder_titles.size(), 1);
        QCOMPARE(tab->request().options.output_folder, folder);
        // U+2026 is the ellipsis character, the sign that the path was cut.
        QVERIFY(menu->currentText().contains(QChar(0x2026)));
        // The user sees the platform's own separators, while the request keeps the path in Qt's
        // form with forward slashes.
        QCOMPARE(menu->toolTip(), QDir::toNativeSeparators(folder));
        QCOMPARE(menu->accessibleDescription(), QDir::toNativeSeparators(folder));
        // A cancelled dialog keeps the folder.
        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(tab->request().options.output_folder, folder);
        // The two entries are "Next to each original" and the chosen folder; the cancelled dialog
        // has added none.
        QCOMPARE(menu->count(), 2);

        menu->setCurrentIndex(0);
        QVERIFY(tab->request().options.output_folder.isEmpty());
        QVERIFY(!menu->accessibleDescription().contains(folder));
    }

    // A folder dropped with all its children goes into the chosen folder with its tree below it,
    // the dropped folder's own name left out; the originals stay where they were.
    void dropped_tree_is_rebuilt_in_the_output_folder()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QVERIFY(dir.mkpath(u"Photos/2024/Rome"_s) && dir.mkpath(u"Out"_s));
        // One picture lies two levels below the dropped folder and one directly in it. Their sizes
        // are mirrored, 40 × 20 and 20 × 40, so the longest side is the width in one and the
        // height in the other.
        write_bytes(QDir(dir.filePath(u"Photos/2024/Rome"_s)), u"a.png"_s, opaque_png({40, 20}));
        write_bytes(QDir(dir.filePath(u"Photos"_s)), u"b.png"_s, opaque_png({20, 40}));
        ScriptedPrompter prompter;
        prompter.next_folders = {dir.filePath(u"Out"_s)};
        // Answers the question of how a dropped folder is to be taken, so it has to be queued
        // before the drop.
        prompter.next_folder_modes = {FolderDropMode::AllChildren};
        App app(&prompter);
        ConvertingTab *tab = open_options(app);
        auto *list = find_part<SortableFileList>(tab, "convert_file_list_frame");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.filePath(u"Photos"_s))});
        // Hands the list a drop directly, without simulating a mouse drag.
        list->_on_drop(&mime);
        // The files may arrive after the drop handler has returned, so their number is waited for;
        // starting the run earlier could miss some.
        QTRY_COMPARE(list->get_files().size(), 2);
        find_part<QComboBox>(tab, "convert_option_menu")->setCurrentText(u"jpg"_s);
        find_part<QCheckBox>(tab, "check_keep_files")->setChecked(true);
        find_part<QComboBox>(tab, "convert_size_menu")->setCurrentText(u"Longest side"_s);
        find_part<QSpinBox>(tab, "convert_longest_side_input")->setValue(10);
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_output_folder_convert"), Qt::LeftButton);

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_convert"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());

        // An image that cannot be loaded has size 0 × 0, so this proves that the file exists at
        // that path as well as its size. With a longest side of 10, 40 × 20 shrinks to 10 × 5.
        QCOMPARE(QImage(dir.filePath(u"Out/2024/Rome/a.jpg"_s)).size(), QSize(10, 5));
        QCOMPARE(QImage(dir.filePath(u"Out/b.jpg"_s)).size(), QSize(5, 10));
        QVERIFY(QFile::exists(dir.filePath(u"Photos/2024/Rome/a.png"_s)));
        QVERIFY(QFile::exists(dir.filePath(u"Photos/b.png"_s)));
        // With an output folder chosen, no copy may appear beside the original.
        QVERIFY(!QFile::exists(dir.filePath(u"Photos/b.jpg"_s)));
    }

    // The rows vary one cause of shrinking at a time, then the cases where no question is due.
    // Where asked is false, go_on is false too, so a question asked by mistake would be answered
    // with Cancel and leave the files unconverted.
    void originals_go_only_when_the_user_says_so_data()
    {
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("size_mode");
        QTest::addColumn<int>("quality");  // 0: "Default"
        QTest::addColumn<bool>("limit");
        QTest::addColumn<bool>("go_on");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("on_disk");
        const QStringList sources{u"a.png"_s, u"b.png"_s};
        const QStringList converted{u"a.jpg"_s, u"b.jpg"_s};
        const QStringList both{u"a.jpg"_s, u"a.png"_s, u"b.jpg"_s, u"b.png"_s};
        // keep_old, format, size_mode, quality, limit, go_on, asked, on_disk
        QTest::newRow("smaller, go on")
            << false << u"jpg"_s << u"Longest side"_s << 0 << false << true << true << converted;
        QTest::newRow("smaller, cancel")
            << false << u"jpg"_s << u"Longest side"_s << 0 << false << false << true << sources;
        // At the original size, a quality chosen by the user is enough on its own to bring up the
        // question.
        QTest::newRow("quality, cancel")
            << false << u"jpg"_s << u"Original size"_s << 80 << false << false << true << sources;
        // A ticked size limit is enough as well, with quality left at "Default".
        QTest::newRow("size limit, cancel")
            << false << u"jpg"_s << u"Original size"_s << 0 << true << false << true << sources;
        QTest::newRow("smaller, originals kept")
            << true << u"jpg"_s << u"Longest side"_s << 0 << false << false << false << both;
        // A plain change of format at full size lets the originals go without asking.
        QTest::newRow("full size")
            << false << u"jpg"_s << u"Original size"_s << 0 << false << false << false << converted;
        // For bmp the quality and limit fields are disabled, so the 80 and the tick do not reach
        // the run and nothing is asked.
        QTest::newRow("quality of a lossless target")
            << false << u"bmp"_s << u"Original size"_s << 80 << true << false << false
            << QStringList{u"a.bmp"_s, u"b.bmp"_s};
    }

    // Letting the originals go for smaller copies is asked once before the run: Cancel touches
    // no file, Go On converts; whole copies, or originals kept, ask nothing.
    void originals_go_only_when_the_user_says_so()
    {
        QFETCH(bool, keep_old);
        QFETCH(QString, format);
        QFETCH(QString, size_mode);
        QFETCH(int, quality);
        QFETCH(bool, limit);
        QFETCH(bool, go_on);
        QFETCH(bool, asked);
        QFETCH(QStringList, on_disk);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList files{write_bytes(dir, u"a.png"_s, opaque_png({40, 20})),
                                write_bytes(dir, u"b.png"_s, opaque_png({20, 40}))};
        ScriptedPrompter prompter;
        // Queued in all rows, and simply left unused when no question comes up.
        prompter.next_confirms.push_back(go_on);
        App app(&prompter);
        ConvertingTab *tab = open_options(app);
        auto *list = find_part<SortableFileList>(tab, "convert_file_list_frame");
        for (const QString &file : files)
            list->add_file(file);
        find_part<QComboBox>(tab, "convert_option_menu")->setCurrentText(format);
        find_part<QCheckBox>(tab, "check_keep_files")->setChecked(keep_old);
        find_part<QComboBox>(tab, "convert_size_menu")->setCurrentText(size_mode);
        find_part<QSpinBox>(tab, "convert_longest_side_input")->setValue(10);
        // A quality of 0 is the field's "Default", which puts no quality into the request.
        find_part<QSpinBox>(tab, "convert_quality_input")->setValue(quality);
        find_part<QCheckBox>(tab, "check_limit_size")->setChecked(limit);

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_convert"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());

        // Comparing whole lists also shows that the question came once for the run and not once
        // per file.
        QCOMPARE(prompter.confirm_messages, asked ? QStringList{SHRINK_QUESTION} : QStringList());
        QCOMPARE(prompter.confirm_answers, asked ? QStringList{u"Go On/Cancel"_s} : QStringList());
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name), on_disk);
        // The run takes place if nothing was asked or the user agreed: "full size" runs although
        // go_on is false, "smaller, cancel" does not.
        const bool ran = !asked || go_on;
        QCOMPARE(prompter.messages.size(), ran ? 1 : 0);
        // Cancel leaves the files in the list and shows no message box, while a finished run
        // empties the list and reports once.
        QCOMPARE(list->get_files(), ran ? QStringList() : files);
        if (ran && size_mode == u"Longest side"_s) {
            QCOMPARE(QImage(dir.filePath(u"a.jpg"_s)).size(), QSize(10, 5));
            QCOMPARE(QImage(dir.filePath(u"b.jpg"_s)).size(), QSize(5, 10));
        }
    }

    // Tab goes through the open row left to right, the fields of the size mode chosen included,
    // and on to the button row.
    void open_row_is_in_reading_order()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        ConvertingTab *tab = open_options(app);
        find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(tab);
        // Tab skips disabled and hidden widgets. A lossy format, the width and height mode and a
        // ticked limit are needed for all the expected fields to be reachable.
        find_part<QComboBox>(tab, "convert_option_menu")->setCurrentText(u"webp"_s);
        find_part<QComboBox>(tab, "convert_size_menu")->setCurrentText(u"Fit within W \u00D7 H"_s);
        find_part<QCheckBox>(tab, "check_limit_size")->setChecked(true);
        app.show();
        QApplication::setActiveWindow(&app);
        // Without an active window there may be no focus widget, and the key presses below would
        // have no target.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        find_part<QCheckBox>(tab, "check_more_options")->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // The bound ends the walk if the add button is never reached; the comparison after the
        // loop then fails and shows the path taken.
        while (visited.size() < 20) {
            // Each press goes to the widget that has the focus at that moment, so the walk follows
            // the real tab order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QWidget *focused = QApplication::focusWidget();
            // The first button of the row below marks the end and is not recorded itself.
            if (focused->objectName() == u"btn_add_convert"_s)
                break;
            visited.append(focused->objectName());
            // Each says its name to a screen reader.
            QVERIFY2(!focused->accessibleName().isEmpty(), qPrintable(focused->objectName()));
        }
        QCOMPARE(visited, (QStringList{u"convert_size_menu"_s, u"convert_width_input"_s, u"convert_height_input"_s,
                                       u"convert_quality_input"_s, u"check_limit_size"_s, u"convert_limit_input"_s,
                                       u"check_remove_location"_s, u"convert_output_menu"_s,
                                       u"btn_output_folder_convert"_s}));
    }

    // Pressing the convert button with nothing in the list must give a single warning box and no
    // conversion report.
    void empty_list_warns()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        QTest::mouseClick(find_part<QPushButton>(&app, "btn_run_convert"), Qt::LeftButton);
        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads
        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.at(0).kind, RunOutcome::Kind::Warning);
        QCOMPARE(prompter.messages.at(0).title, u"Warning"_s);
        QCOMPARE(prompter.messages.at(0).message, u"No files selected."_s);
    }
};

// Supplies main() with an application object and runs the private slots as tests, pairing those
// that have a _data function with its rows. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConvertTab)
#include "test_convert_tab.moc"
