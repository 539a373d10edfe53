/*
 * Checks the program's look, by arithmetic on its colours and window sizes and on real widgets,
 * whose painted pixels, widths, focus and accessible texts are read back. Qt Test runs a test slot
 * once for each row its _data partner adds, after initTestCase() has put the look on the
 * application. Three focus ring tests share one path: they grab a control with and without the
 * keyboard focus and let verify_focus_ring() compare the two images. They activate their window
 * first, as a widget in an inactive window does not hold the focus.
 */
#include "app/app.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "scripted_prompter.h"
#include "test_files.h"
#include "look/palette.h"
#include "ui/progress_row.h"
#include "look/style.h"
#include "window_parts.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The fallback text differs from an empty description, so a widget without an accessible interface
// cannot pass a comparison with QString().
QString description(QWidget *widget)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Description) : u"(no accessible interface)"_s;
}

// The colour a widget shows at a point, as it paints itself.
QColor pixel(QWidget *widget, const QPoint &at)
{
    // The point is in the widget's coordinates, the grabbed image in device pixels: at a ratio of
    // 2, (10, 5) is read at (20, 10).
    return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}

// The ring a focused control shows, measured across its left side at height y on two grabs of it
// with what surrounds it, unfocused and focused: at least 2 px wide, and 3:1 or more apart from
// what those pixels show unfocused and from its neighbours on either side.
void verify_focus_ring(const QImage &unfocused, const QImage &focused, int y)
{
    // The grabs are compared column by column, so they must cover the same area. A failure is
    // recorded but leaves only this function, not the test that called it.
    QCOMPARE(focused.size(), unfocused.size());
    int first = 0;
    // The ring's left edge is taken to be the first column that changes with the focus. Identical
    // grabs end the loop at the full width, which the next check rejects.
    while (first < focused.width() && focused.pixelColor(first, y) == unfocused.pixelColor(first, y))
        ++first;
    // A start above 0 leaves the column at first - 1 as the outside neighbour; the limit of half
    // the width rules out a change on the right side only.
    QVERIFY2(first > 0 && first < focused.width() / 2, qPrintable(u"ring starts at %1"_s.arg(first)));
    const QColor ring = focused.pixelColor(first, y);
    int end = first;
    // Only columns of exactly the first one's colour count, so a blended column ends the ring.
    while (end < focused.width() && focused.pixelColor(end, y) == ring)
        ++end;
    // Both ends are in image pixels, so the 2 px grow with the device pixel ratio: 3 columns at
    // 1.5, 4 at 2.
    QVERIFY2(end - first >= 2 * focused.devicePixelRatio(), qPrintable(u"%1 px wide"_s.arg(end - first)));
    const auto apart = [&ring](const QColor &other) { return palette::contrast_ratio(ring, other); };
    for (const auto &[what, colour] : {std::pair{"unfocused", unfocused.pixelColor(first, y)},
                                       std::pair{"outside", focused.pixelColor(first - 1, y)},
                                       std::pair{"inside", focused.pixelColor(end, y)}}) {
        QVERIFY2(apart(colour) >= 3.0, qPrintable(u"%1 against %2 %3: %4:1"_s.arg(ring.name(), QString::fromLatin1(what),
                                                                                colour.name()).arg(apart(colour), 0, 'f', 2)));
    }
}

// A widget with what surrounds it, its neighbours on the outside.
QImage grab_with_surroundings(QWidget *widget)
{
    // The picture is taken from the parent, which must exist, because a widget's own grab stops at
    // its edge. The 4 px margin gives verify_focus_ring() unchanged columns to the left of a ring
    // drawn at that edge.
    return widget->parentWidget()->grab(widget->geometry().marginsAdded(QMargins(4, 4, 4, 4))).toImage();
}

// How far from the left a widget's painting reaches past its background.
int painted_width(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    // The top right corner stands for the background, so the widget has to leave that pixel
    // unpainted.
    const QColor background = image.pixelColor(image.width() - 1, 0);
    // The first column from the right with a foreign pixel ends the search. If that is column 150
    // at a ratio of 1.5, the width is 151 / 1.5 = 100.67, rounded up to 101.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) != background)
                return qCeil((x + 1) / widget->devicePixelRatioF());
        }
    }
    return 0;
}

} // namespace

// QFETCH looks a column up by name and type, so an addColumn() in a _data slot and the QFETCH in
// its partner have to change together.
class TestLook : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots, so the widgets they create are made with the look
    // already in place.
    void initTestCase() { style::apply_application_look(*qApp); }

    void contrast_ratio_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<double>("expected");
        // Relative luminance runs from 0 for black to 1 for white, and the ratio is (1 + 0.05) /
        // (0 + 0.05) = 21, the largest there is.
        QTest::newRow("black and white") << u"#000000"_s << u"#FFFFFF"_s << 21.0;
        QTest::newRow("either order") << u"white"_s << u"black"_s << 21.0;
        QTest::newRow("one colour") << u"#D4AF37"_s << u"#D4AF37"_s << 1.0;
        // The luminance is about 0.1845, which gives 1.05 / 0.2345 = 4.478.
        QTest::newRow("the gray that just misses 4.5:1 on white") << u"#777777"_s << u"#FFFFFF"_s << 4.48;
        QTest::newRow("gold on black") << u"#D4AF37"_s << u"#000000"_s << 9.99;
        QTest::newRow("pure red on white") << u"#FF0000"_s << u"#FFFFFF"_s << 4.0;
    }

    void contrast_ratio()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(double, expected);
        const double ratio = palette::contrast_ratio(QColor(first), QColor(second));
        // The expected values are rounded to two decimals, so 4.478 has to pass for 4.48.
        QVERIFY2(qAbs(ratio - expected) < 0.01, qPrintable(QString::number(ratio)));
    }

    // Text reaches 4.5:1 and borders and highlights 3:1 against what they are drawn on, wherever
    // the program picked the colours.
    void chosen_colours_are_legible_data()
    {
        QTest::addColumn<QLatin1StringView>("foreground");
        QTest::addColumn<QLatin1StringView>("background");
        QTest::addColumn<double>("minimum");
        using namespace palette;
        const double text = 4.5;
        const double outline = 3.0;
        // Each entry becomes a row whose tag names the place on the screen. Colours newly drawn
        // together are only checked once they have an entry here.
        const struct
        {
            const char *what;
            QLatin1StringView foreground, background;
            double minimum;
        } pairs[] = {
            {"name on a selected row", WHITE, SELECTED_ROW, text},
            {"dim text on a selected row", DIM_TEXT, SELECTED_ROW, text},
            {"error text on a selected row", ERROR_RED, SELECTED_ROW, text},
            {"dim text on a dragged row", DIM_TEXT, HOVER_GRAY, text},
            {"error text on a dragged row", ERROR_RED, HOVER_GRAY, text},
            {"dim text on the list", DIM_TEXT, BLACK, text},
            {"error text on the list", ERROR_RED, BLACK, text},
            {"quiet text on the list", QUIET_TEXT, BLACK, text},
            {"quiet text on a selected row", QUIET_TEXT, SELECTED_ROW, text},
            {"quiet text on a dragged row", QUIET_TEXT, HOVER_GRAY, text},
            {"locked gold button or option menu", DISABLED_TEXT, HOVER_GRAY, text},
            {"locked outlined button or check box", DISABLED_TEXT, DARK_GRAY, text},
            {"locked field", DISABLED_TEXT, BLACK, text},
            {"locked button's outline", DISABLED_OUTLINE, DARK_GRAY, outline},
            {"locked field's outline round its black", DISABLED_OUTLINE, BLACK, outline},
            {"option menu's highlighted entry", BLACK, GOLD, text},
            {"option menu's highlight in its list", GOLD, DARK_GRAY, outline},
            {"menu entry", GOLD, DARK_GRAY, text},
            {"menu's highlighted entry", BLACK, GOLD, text},
            {"menu's locked entry", DISABLED_TEXT, DARK_GRAY, text},
            {"menu's locked entry highlighted", DISABLED_TEXT, HOVER_GRAY, text},
            {"menu's border over a list", DARK_GOLD, BLACK, outline},
            {"menu's border over the page", DARK_GOLD, DARK_GRAY, outline},
            {"selected tab", BLACK, GOLD, text},
            {"selected tab under the pointer", BLACK, DARK_GOLD, text},
            {"field in error", ERROR_RED, DARK_GRAY, outline},
            {"focus ring", FOCUS_RING, DARK_GRAY, outline},
            {"border a drop will be taken by", BRIGHT_GOLD, DARK_GRAY, outline},
            {"empty field's hint", PLACEHOLDER_TEXT, BLACK, text},
            {"empty dialog field's hint", PLACEHOLDER_TEXT, THEME_BASE, text},
            {"dialog text", THEME_TEXT, THEME_WINDOW, text},
            {"dialog list", THEME_TEXT, THEME_BASE, text},
            {"dialog button", THEME_TEXT, THEME_BUTTON, text},
            {"locked dialog text", DISABLED_TEXT, THEME_WINDOW, text},
            {"locked dialog list entry", DISABLED_TEXT, THEME_BASE, text},
            {"locked dialog button", DISABLED_TEXT, THEME_BUTTON, text},
            {"dialog selection", WHITE, THEME_ACCENT, text},
            {"dialog link", THEME_LINK, THEME_WINDOW, text},
        };
        for (const auto &pair : pairs)
            QTest::newRow(pair.what) << pair.foreground << pair.background << pair.minimum;
    }

    void chosen_colours_are_legible()
    {
        QFETCH(QLatin1StringView, foreground);
        QFETCH(QLatin1StringView, background);
        QFETCH(double, minimum);
        const double ratio = palette::contrast_ratio(palette::color(foreground), palette::color(background));
        QVERIFY2(ratio >= minimum, qPrintable(u"%1 on %2: %3:1"_s.arg(foreground, background).arg(ratio, 0, 'f', 2)));
    }

    // The sheet draws with those pairs: the colours a locked button shows.
    void locked_buttons_stay_legible_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QLatin1StringView>("edge");
        // The gold button's edge is expected in the gray listed above as its locked fill, so no
        // outline shows; the outlined button keeps one of its own.
        QTest::newRow("gold button") << true << palette::HOVER_GRAY;
        QTest::newRow("outlined button") << false << palette::DISABLED_OUTLINE;
    }

    void locked_buttons_stay_legible()
    {
        QFETCH(bool, primary);
        QFETCH(QLatin1StringView, edge);
        QWidget page;
        page.setObjectName(u"tabPage"_s);
        QPushButton *button = primary ? style::primary_button(u"Add Files"_s, &page)
                                      : style::outlined_button(u"Clear List"_s, &page);
        button->setEnabled(false);
        page.show();
        // A style sheet's colours reach a widget's palette when it is polished, which has happened
        // once it is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Pixels of letters blend text and fill, so the text colour is read from the palette. The
        // edge is read from the top row of pixels, half way along and clear of the corners.
        QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText), palette::color(palette::DISABLED_TEXT));
        QCOMPARE(pixel(button, QPoint(button->width() / 2, 0)), palette::color(edge));
    }

    // The list's menu and the option menus' lists are dark gray in a gold border, the entry the
    // keys or the pointer are on gold.
    void menus_are_black_and_gold()
    {
        QTemporaryDir dir;
        SortableFileList list;
        list.add_file(write_test_file(dir.filePath(u"a.txt"_s)));
        list.add_file(write_test_file(dir.filePath(u"b.txt"_s)));
        list.resize(300, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const std::unique_ptr<QMenu> menu(list.make_context_menu(list.visualRect(list.model()->index(0, 0)).center()));
        QVERIFY(menu);
        const QList<QAction *> entries = menu->actions();
        // The menu is never opened. Making an entry active gives it the highlight, and sizing and
        // polishing the menu lets actionGeometry() and the grabs work on a finished layout.
        menu->setActiveAction(entries.at(1));
        menu->adjustSize();
        menu->ensurePolished();
        const QRect active = menu->actionGeometry(entries.at(1));
        const QRect other = menu->actionGeometry(entries.at(2));
        QCOMPARE(pixel(menu.get(), QPoint(0, menu->height() / 2)), palette::color(palette::DARK_GOLD));
        // Two pixels in from an entry's left edge lies within its fill but ahead of its text, so
        // the colour read is the fill's.
        QCOMPARE(pixel(menu.get(), QPoint(active.left() + 2, active.center().y())), palette::color(palette::GOLD));
        QCOMPARE(pixel(menu.get(), QPoint(other.left() + 2, other.center().y())), palette::color(palette::DARK_GRAY));

        QComboBox options;
        options.addItems({u"png"_s, u"jpg"_s, u"webp"_s});
        style::make_gold_option_menu(&options);
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        options.showPopup();
        QAbstractItemView *view = options.view();
        // The popup need not be up when showPopup() returns, so the test waits for it before
        // asking for row rectangles.
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(options.model()->index(1, 0));
        const QRect highlighted = view->visualRect(options.model()->index(1, 0));
        const QRect plain = view->visualRect(options.model()->index(2, 0));
        QCOMPARE(pixel(view->viewport(), QPoint(highlighted.left() + 2, highlighted.center().y())),
                 palette::color(palette::GOLD));
        QCOMPARE(pixel(view->viewport(), QPoint(plain.left() + 2, plain.center().y())), palette::color(palette::DARK_GRAY));
        options.hidePopup();
    }

    // An entry chosen in an open menu, by Return or by a click, becomes the menu's; once closed,
    // no entry claims the focus.
    void menus_take_the_entry_chosen_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("return") << false;
        QTest::newRow("click") << true;
    }

    void menus_take_the_entry_chosen()
    {
        QFETCH(bool, click);
        QComboBox options;
        options.addItems({u"png"_s, u"jpg"_s, u"webp"_s});
        style::make_gold_option_menu(&options);
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        options.showPopup();
        QAbstractItemView *view = options.view();
        QTRY_VERIFY(view->isVisible());
        // The box starts on png, the first of its items, so ending on jpg shows that the choice
        // was taken over and not that nothing changed.
        const QModelIndex jpg = options.model()->index(1, 0);
        view->setCurrentIndex(jpg);
        if (click)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(jpg).center());
        else
            QTest::keyClick(view, Qt::Key_Return);
        // Closing the popup and clearing its current entry may finish in a later turn of the event
        // loop, so both are waited for.
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(options.currentText(), u"jpg"_s);
        QTRY_VERIFY(!view->currentIndex().isValid());
    }

    // The time left is read out as the status is, by its name, and kept as current as what is
    // painted; its description says what it is.
    void time_left_is_read_out()
    {
        ProgressRow row;
        const auto name = [&row] { return QAccessible::queryAccessibleInterface(row.time_left)->text(QAccessible::Name); };
        row.reset(4);
        row.show_stopping();
        QCOMPARE(name(), u"stopping…"_s);
        QCOMPARE(description(row.time_left), u"Time left"_s);

        row.reset(4);
        // With no estimate yet, the words that were the description become the name, and the
        // description is emptied so that they are not read out twice.
        QCOMPARE(name(), u"Time left"_s);
        QCOMPARE(description(row.time_left), QString());
        QTest::qWait(1100);  // the first estimate waits for a second of work
        row.show_done(1, 4);
        // The figure depends on how long the wait really took, so only its beginning is fixed; the
        // name is then compared with whatever the label shows.
        QVERIFY(row.time_left->text().startsWith(u"about "_s));
        QCOMPARE(name(), row.time_left->text());
    }

    // The bar keeps its width while the row fills in: a long name, a time left, "stopping…"; the
    // status uses the width it has once shown, though a run names its first file while the row
    // still hides.
    void progress_bar_keeps_its_width()
    {
        ProgressRow row;
        row.resize(700, row.sizeHint().height());
        row.reset(40);
        const QString first = u"Converting 1 of 40: photo.jpg"_s;
        // The row is still hidden here, so the status may not yet have its final width. A name
        // shortened to an earlier width and left so would fail the painted width check below.
        row.show_started(u"Converting"_s, 1, 40, u"photo.jpg"_s);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const int bar = row.bar->width();
        const int status = row.status->width();
        // A bar squeezed to nothing would also keep its width, so the comparisons below need this
        // one first.
        QVERIFY(bar > 100);
        QVERIFY(status > row.status->fontMetrics().horizontalAdvance(first));
        // The painting is measured because it shows whether the name was cut short. It may differ
        // by 3 px from the advance, which also counts blank space beside the letters.
        const int painted = painted_width(row.status);
        QVERIFY2(qAbs(painted - row.status->fontMetrics().horizontalAdvance(first)) <= 3, qPrintable(QString::number(painted)));

        row.show_started(u"Converting"_s, 2, 40, u"a photo with a name far longer than the row has room for.jpg"_s);
        // The layout is brought up to date at once; otherwise the change would wait for the event
        // loop and the old widths would be compared with themselves.
        row.layout()->activate();
        QCOMPARE(row.bar->width(), bar);
        QCOMPARE(row.status->width(), status);

        row.show_stopping();
        row.layout()->activate();
        QCOMPARE(row.bar->width(), bar);
        QCOMPARE(row.status->width(), status);

        // Every time the label may show fits in it.
        const QFontMetrics metrics = row.time_left->fontMetrics();
        // The times are 35 s, 3,599 s, 32,400 s and 359,999 s, the last one second short of 100
        // hours; they are passed on in milliseconds.
        for (const qint64 seconds : {35, 59 * 60 + 59, 9 * 3600, 99 * 3600 + 59 * 60 + 59}) {
            const QString text = ProgressRow::time_left_text(seconds * 1000, 1, 2);
            QVERIFY2(metrics.horizontalAdvance(text) <= row.time_left->contentsRect().width(), qPrintable(text));
        }
    }

    void fitted_geometry_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        const QSize minimum(670, 340);
        QTest::newRow("fits: stays") << QRect(0, 0, 1920, 1040) << QRect(300, 200, 900, 700) << minimum
                                     << QRect(300, 200, 900, 700);
        // 1366 × 768 at 150 %.
        QTest::newRow("too tall: shrunk to the free area") << QRect(0, 0, 910, 512) << QRect(1, 13, 900, 700) << minimum
                                                           << QRect(1, 13, 900, 495);
        // The frame comes to rest on the area's right and bottom edges: 1920 - 1 - 900 = 1019 and
        // 1040 - 4 - 700 = 336.
        QTest::newRow("off the right and the bottom: moved in")
            << QRect(0, 0, 1920, 1040) << QRect(1500, 900, 900, 700) << minimum << QRect(1019, 336, 900, 700);
        // The area starts at y = 32 and the 13 px title bar goes below that: 32 + 13 = 45. The
        // height stays because 736 - 17 = 719 is enough for 700.
        QTest::newRow("under a top panel: moved below it")
            << QRect(0, 32, 1366, 736) << QRect(1, 13, 900, 700) << minimum << QRect(1, 45, 900, 700);
        // The area offers 640 - 2 = 638 by 360 - 17 = 343 px. The minimum width of 670 wins over
        // 638, the height of 343 is above its minimum and is used, and what does not fit hangs
        // over on the right.
        QTest::newRow("room below the minimum: the title bar stays on the screen")
            << QRect(0, 0, 640, 360) << QRect(10, 10, 900, 700) << minimum << QRect(1, 13, 670, 343);
    }

    void fitted_geometry()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        // The frame adds 2 px to a window's width and 17 to its height, so the 512 px tall area
        // leaves 512 - 17 = 495 for the shrunk window.
        const QMargins frame(1, 13, 1, 4);  // a window manager's title bar and borders at 150 %
        const QRect fitted = App::fitted_geometry(available, geometry, frame, minimum);
        QCOMPARE(fitted, expected);
        // The 2 and 17 are the sums of the frame's margins and must follow it. Where the minimum
        // does not fit, as with 672 px needed in 640, the window has to stick out.
        if (minimum.width() + 2 <= available.width() && minimum.height() + 17 <= available.height())
            QVERIFY(available.contains(fitted.marginsAdded(frame)));
    }

    // At its smallest the window, with a generous frame round it, fits a 1366 × 768 screen at
    // 150 % and at 200 %.
    void smallest_window_fits_a_small_screen_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("150 %") << 1.5;
        QTest::newRow("200 %") << 2.0;
    }

    void smallest_window_fits_a_small_screen()
    {
        QFETCH(double, scale);
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_VERIFY(find_part<QLineEdit>(&app, "rename_start_input")->isVisible());  // the widest options row
        // The screen is divided by the scale in place of scaling the window: 1366 × 768 becomes
        // 910 × 512 at 1.5, with the fraction cut off, and 683 × 384 at 2.
        const QSize screen(int(1366 / scale), int(768 / scale));
        const QMargins frame(2, 28, 2, 4);
        const QSize smallest = app.minimumSize().grownBy(frame);
        QVERIFY2(smallest.width() <= screen.width() && smallest.height() <= screen.height(),
                 qPrintable(u"%1 × %2"_s.arg(smallest.width()).arg(smallest.height())));
    }

    void focus_ring_stands_out_data()
    {
        // The rows hold object names of widgets in the window, except for "tabs", which the test
        // turns into the tab bar of "tabview".
        QTest::addColumn<QString>("button");
        QTest::newRow("gold button") << u"btn_add_rename"_s;
        QTest::newRow("outlined button") << u"btn_clear_rename"_s;
        QTest::newRow("gold run button") << u"btn_run_rename"_s;
        QTest::newRow("gold menu") << u"rename_option_menu"_s;
        QTest::newRow("text field") << u"rename_input"_s;
        QTest::newRow("tab in front") << u"tabs"_s;  // the tab bar's first tab
        QTest::newRow("check box") << u"rename_count_apart_check"_s;
        QTest::newRow("file list") << u"rename_file_list_frame"_s;
    }

    // The ring a focused control shows (verify_focus_ring()).
    void focus_ring_stands_out()
    {
        QFETCH(QString, button);
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTRY_VERIFY(find_part<QLineEdit>(&app, "rename_start_input")->isVisible());  // after the start-up timer
        QWidget *widget = button == u"tabs" ? find_part<QTabWidget>(&app, "tabview")->tabBar()
                                            : app.findChild<QWidget *>(button);
        QVERIFY(widget);
        // Away from it first: the window starts with the focus on the tab bar.
        QWidget *list = find_part<SortableFileList>(&app, "rename_file_list_frame");
        (widget == list ? find_part<QPushButton>(&app, "btn_add_rename") : list)->setFocus(Qt::TabFocusReason);
        const QImage unfocused = grab_with_surroundings(widget);
        // The reason matters: the tab bar, for one, shows its ring for focus by keyboard and not
        // after a click.
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(widget->hasFocus());
        verify_focus_ring(unfocused, grab_with_surroundings(widget), unfocused.height() / 2);
    }

    // In the focused list the current row, where the arrow keys move from, has a ring of its own,
    // as clear as the list's, whether it is selected or not.
    void current_row_ring_stands_out_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected row") << true;
        QTest::newRow("row not selected") << false;
    }

    void current_row_ring_stands_out()
    {
        QFETCH(bool, selected);
        QTemporaryDir dir;
        QWidget page;
        page.setObjectName(u"tabPage"_s);
        auto *column = new QVBoxLayout(&page);
        auto *other = style::outlined_button(u"Clear List"_s, &page);
        auto *list = new SortableFileList({}, &page);
        column->addWidget(other);
        column->addWidget(list);
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
            list->add_file(write_test_file(dir.filePath(name)));
        page.resize(300, 240);
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        list->setFocus(Qt::TabFocusReason);
        const QModelIndex row = list->model()->index(1, 0);
        // Clear makes the row current while emptying the selection, so no row is selected in that
        // case. ClearAndSelect makes it the one selected row.
        list->selectionModel()->setCurrentIndex(row, selected ? QItemSelectionModel::ClearAndSelect
                                                              : QItemSelectionModel::Clear);
        // The grab is as wide as the row, with no margin at the sides, so verify_focus_ring()
        // finds its outside neighbour only if the ring starts at least one pixel in.
        const auto grab = [list, row] { return list->viewport()->grab(list->visualRect(row).adjusted(0, -2, 0, 2)).toImage(); };
        const QImage focused = grab();
        other->setFocus(Qt::TabFocusReason);
        QVERIFY(!list->hasFocus());
        const QImage unfocused = grab();
        verify_focus_ring(unfocused, focused, focused.height() / 2);
    }

    // The buttons and the file name field of message boxes and of Qt's own file dialog show the
    // ring of the program's own: a black one on a gold button, a white one in an outlined one.
    void dialog_focus_ring_stands_out_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("message box's gold button") << u"OK"_s;
        QTest::newRow("message box's outlined button") << u"Show Details..."_s;
        QTest::newRow("file dialog's gold button") << u"Open"_s;
        QTest::newRow("file dialog's file name") << u"fileNameEdit"_s;
    }

    void dialog_focus_ring_stands_out()
    {
        QFETCH(QString, control);
        QTemporaryDir dir;
        std::unique_ptr<QDialog> dialog;
        QWidget *widget = nullptr;
        QWidget *away = nullptr;
        // Captions may carry an & for their shortcut key, as in &Open, which is dropped before
        // comparing. The first match is returned, or null.
        const auto button_captioned = [](QDialog *box, const QString &caption) {
            for (QPushButton *button : box->findChildren<QPushButton *>()) {
                if (button->text().remove(u'&') == caption)
                    return button;
            }
            return static_cast<QPushButton *>(nullptr);
        };
        if (control == u"OK" || control == u"Show Details...") {
            auto *box = new QMessageBox(QMessageBox::Warning, u"Warning"_s, u"1 file could not be converted."_s,
                                        QMessageBox::Ok);
            // The details button exists only once there is a detailed text, so this comes before
            // the search for it.
            box->setDetailedText(u"a.png: Unsupported image format"_s);
            dialog.reset(box);
            widget = button_captioned(box, control);
            away = button_captioned(box, control == u"OK" ? u"Show Details..."_s : u"OK"_s);
            // As the program's boxes have it: the focus on the details button leaves OK the default.
            button_captioned(box, u"Show Details..."_s)->setAutoDefault(false);
        } else {
            write_test_file(dir.filePath(u"a.txt"_s));
            auto *files = new QFileDialog(nullptr, u"Add Files"_s, dir.path());
            // A native dialog has no Qt widgets inside; in Qt's own, the parts can be found by
            // their object names.
            files->setOption(QFileDialog::DontUseNativeDialog);
            files->setFileMode(QFileDialog::ExistingFiles);
            dialog.reset(files);
            auto *name = files->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(name);
            name->setText(u"a.txt"_s);  // so that "Open" can be pressed
            widget = control == u"Open" ? button_captioned(files, control) : static_cast<QWidget *>(name);
            away = control == u"Open" ? static_cast<QWidget *>(name) : files->findChild<QComboBox *>(u"lookInCombo"_s);
        }
        QVERIFY(widget && away);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        // Focus there once, so the ring is in place, then away.
        widget->setFocus(Qt::TabFocusReason);
        away->setFocus(Qt::TabFocusReason);
        QVERIFY(!widget->hasFocus());
        const QImage unfocused = grab_with_surroundings(widget);
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(widget->hasFocus());
        verify_focus_ring(unfocused, grab_with_surroundings(widget), unfocused.height() / 2);
    }

    // A click on a tab leaves no focus ring on it; Tab brings the tab bar its ring.
    void tab_focus_ring_is_for_the_keyboard()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTabBar *tabs = find_part<QTabWidget>(&app, "tabview")->tabBar();
        // The ring is looked for in the top pixel row of the current tab, half way along, so the
        // answer follows currentIndex() from tab to tab.
        const auto ring_shown = [tabs] {
            const QRect tab = tabs->tabRect(tabs->currentIndex());
            return pixel(tabs, QPoint(tab.center().x(), tab.top())) == palette::color(palette::FOCUS_RING);
        };

        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(!ring_shown());

        QWidget *list = find_part<QTabWidget>(&app, "tabview")->currentWidget()->findChild<SortableFileList *>();
        list->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tabs);
        QVERIFY(ring_shown());

        // A click while the keyboard has the focus there takes the ring away, not the focus.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(tabs->hasFocus());
        QVERIFY(!ring_shown());
        // The bar kept the focus, so the arrow key needs no Tab before it: it moves from tab 0 to
        // 1 and brings the ring back.
        QTest::keyClick(tabs, Qt::Key_Right);
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(ring_shown());
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestLook)

#include "test_look.moc"
