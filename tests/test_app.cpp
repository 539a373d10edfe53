#include "app/app.h"
#include "converting/gui/converting_tab.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "renaming/rename_mode.h"
#include "ui/progress_row.h"
#include "scripted_prompter.h"
#include "test_files.h"
#include "look/style.h"
#include "window_parts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTabBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt sends no accessibility event, to a screen reader or to an update handler, until the
// platform's accessibility is on, which a screen reader's connection turns on; the offscreen
// platform has none. Qt's own accessibility tests turn it on through the platform's interface
// as screen_reader_is_told_of_changes() does, with these three members of Qt's private API,
// whose headers are not installed with Qt.
class QPlatformAccessibility
{
public:
    void setActive(bool active);
};

class QPlatformIntegration
{
public:
    QPlatformAccessibility *accessibility() const;
};

class QGuiApplicationPrivate
{
public:
    static QPlatformIntegration *platform_integration;
};

namespace {

QString touch(const QString &path)
{
    return write_test_file(path, QByteArray());
}

// The window at its smallest, once its layouts have taken in what the tab in front shows.
void shrink_to_smallest(App &app)
{
    const QWidget *page = find_part<QTabWidget>(&app, "tabview")->currentWidget();
    app.resize(1, 1);
    QTRY_VERIFY(page->width() >= page->minimumSizeHint().width());
    QTRY_COMPARE(app.size(), app.minimumSize());
}

// Every caption and placeholder shown on page is whole.
void check_captions_whole(QWidget *page, const QString &context)
{
    page->layout()->activate();
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget) || qobject_cast<QComboBox *>(widget))
            QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(context + widget->objectName()));
        if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            const int text = field->fontMetrics().horizontalAdvance(field->placeholderText());
            // Border, padding and the field's own margins take 24 px.
            QVERIFY2(field->width() >= text + 24, qPrintable(context + field->objectName()));
        }
    }
}

// The names of every object in the window's accessible tree that claims the keyboard focus.
QStringList focused_objects(QAccessibleInterface *node)
{
    QStringList focused;
    if (!node)
        return focused;
    if (node->state().focused)
        focused.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        focused += focused_objects(node->child(i));
    return focused;
}

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        use_own_state_folder();
        style::apply_application_look(*qApp);
    }

    void window()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        QCOMPARE(app.windowTitle(), u"Quenby - Ambrel"_s);
        // 900 × 700, or the screen's free area where that is smaller, as the test screen's is.
        const QRect available = app.screen()->availableGeometry();
        QCOMPARE(app.size(), QSize(900, 700).boundedTo(available.size()));
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(available.contains(app.frameGeometry()));
        QCOMPARE(find_part<QTabWidget>(&app, "tabview")->count(), 2);
        QCOMPARE(find_part<QTabWidget>(&app, "tabview")->tabText(0), u"Renaming"_s);
        QCOMPARE(find_part<QTabWidget>(&app, "tabview")->tabText(1), u"Converting"_s);
        QCOMPARE(find_part<QTabWidget>(&app, "tabview")->currentIndex(), 0);
        QVERIFY(prompter.messages.isEmpty());
    }

    void icon_candidate_data()
    {
        QTest::addColumn<bool>("in_program_dir");
        QTest::addColumn<bool>("in_resource_dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << false << false << QString();
        QTest::newRow("beside the program") << true << false << u"program"_s;
        QTest::newRow("resource directory wins") << true << true << u"resources"_s;
        QTest::newRow("resource directory only") << false << true << u"resources"_s;
    }

    void icon_candidate()
    {
        QFETCH(bool, in_program_dir);
        QFETCH(bool, in_resource_dir);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        dir.mkdir(u"program"_s);
        dir.mkdir(u"resources"_s);
        if (in_program_dir)
            touch(dir.filePath(u"program/icon.ico"_s));
        if (in_resource_dir)
            touch(dir.filePath(u"resources/icon.ico"_s));
        const QString found = App::icon_candidate(dir.filePath(u"program"_s), dir.filePath(u"resources"_s));
        QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected + u"/icon.ico"_s));
    }

    void unusable_icon_is_ignored()
    {
        // A broken icon.ico beside the program must not stop the window from opening.
        const QString path = QCoreApplication::applicationDirPath() + u"/icon.ico"_s;
        const bool existed = QFile::exists(path);
        if (!existed) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an icon");
        }
        ScriptedPrompter prompter;
        App app(&prompter);
        QCOMPARE(app.windowTitle(), u"Quenby - Ambrel"_s);
        if (!existed)
            QFile::remove(path);
    }

    void icon_from_the_theme_data()
    {
        QTest::addColumn<QByteArray>("icon_ico"); // beside the program; null for none
        QTest::addColumn<bool>("in_theme");
        QTest::newRow("no icon.ico") << QByteArray() << true;
        QTest::newRow("unusable icon.ico") << QByteArray("not an icon") << true;
        QTest::newRow("not in the theme either") << QByteArray() << false;
    }

    void icon_from_the_theme()
    {
        // Installed, no icon.ico lies beside the program and the icon theme has it under the
        // desktop entry's name.
        QFETCH(QByteArray, icon_ico);
        QFETCH(bool, in_theme);
        const QString beside = QCoreApplication::applicationDirPath() + u"/icon.ico"_s;
        if (QFile::exists(beside))
            QSKIP("an icon.ico lies beside the test program");
        const QString app_id = u"org.example.IconTest"_s;
        QTemporaryDir themes;
        QVERIFY(QDir(themes.path()).mkpath(u"hicolor/48x48/apps"_s));
        write_test_file(themes.filePath(u"hicolor/index.theme"_s),
                        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                        "[48x48/apps]\nSize=48\nType=Fixed\n");
        if (in_theme) {
            QImage image(48, 48, QImage::Format_ARGB32);
            image.fill(Qt::yellow);
            QVERIFY(image.save(themes.filePath(u"hicolor/48x48/apps/"_s + app_id + u".png"_s)));
        }
        const QStringList search_paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        const QString desktop_file = QGuiApplication::desktopFileName();
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(search_paths);
            QIcon::setThemeName(theme);
            QGuiApplication::setDesktopFileName(desktop_file);
            QFile::remove(beside);
        });
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(u"hicolor"_s);
        QGuiApplication::setDesktopFileName(app_id);
        if (!icon_ico.isNull())
            write_test_file(beside, icon_ico);

        ScriptedPrompter prompter;
        App app(&prompter);
        QCOMPARE(app.windowIcon().name(), in_theme ? app_id : QString());
        QCOMPARE(app.windowIcon().pixmap(48).isNull(), !in_theme);
    }

    void every_control_has_an_accessible_name()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        const auto widgets = app.findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *widget : widgets) {
            if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                || qobject_cast<QComboBox *>(widget) || qobject_cast<SortableFileList *>(widget)) {
                QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
                ++checked;
            }
        }
        QVERIFY(checked >= 20);
        QCOMPARE(find_part<SortableFileList>(&app, "rename_file_list_frame")->accessibleName(), u"Files to rename"_s);
        QCOMPARE(find_part<SortableFileList>(&app, "convert_file_list_frame")->accessibleName(), u"Images to convert"_s);
    }

    void renaming_options_switch_layout()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QCOMPARE(tab->rename_option_var(), u"Ordered renaming"_s);
        QCOMPARE(find_part<QComboBox>(tab, "rename_option_menu")->count(), 8);
        QCOMPARE(find_part<QComboBox>(tab, "rename_option_menu")->itemText(0), u"After X characters"_s);
        // Before the start-up timer the value field is empty and shows the value placeholder.
        QVERIFY(find_part<QLineEdit>(tab, "rename_input")->text().isEmpty());
        QVERIFY(!find_part<QLineEdit>(tab, "rename_start_input")->isVisible());
        QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->placeholderText(), u"Value (X or Expression)"_s);

        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_input")->text(), u"@@@@@"_s);
        QCOMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);
        QVERIFY(find_part<QLineEdit>(tab, "rename_start_input")->isVisible());
        QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->placeholderText(), u"Pattern (e.g. File-@@@@@)"_s);
        QCOMPARE(find_part<QLineEdit>(tab, "rename_start_input")->placeholderText(), u"Start #"_s);
        // Menu, start field, value field, left to right.
        QVERIFY(find_part<QComboBox>(tab, "rename_option_menu")->x() < find_part<QLineEdit>(tab, "rename_start_input")->x());
        QVERIFY(find_part<QLineEdit>(tab, "rename_start_input")->x() < find_part<QLineEdit>(tab, "rename_input")->x());

        find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(u"After X characters"_s);
        emit find_part<QComboBox>(tab, "rename_option_menu")->textActivated(u"After X characters"_s);
        QVERIFY(!find_part<QLineEdit>(tab, "rename_start_input")->isVisible());
        QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->text(), u"@@@@@"_s);
        QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->placeholderText(), u"Value (X or Expression)"_s);

        find_part<QLineEdit>(tab, "rename_input")->setText(u"Trip-@@"_s);
        find_part<QLineEdit>(tab, "rename_start_input")->clear();
        emit find_part<QComboBox>(tab, "rename_option_menu")->textActivated(u"Ordered renaming"_s);
        QVERIFY(find_part<QLineEdit>(tab, "rename_start_input")->isVisible());
        QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->text(), u"Trip-@@"_s);  // the user's text stays
        QCOMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);  // an emptied start field is filled again

        // Each mode shows its own options and no other's, with their defaults.
        QVERIFY(!find_part<QCheckBox>(tab, "rename_count_apart_check")->isChecked());
        QVERIFY(!find_part<QCheckBox>(tab, "rename_regex_check")->isChecked());
        QVERIFY(find_part<QCheckBox>(tab, "rename_match_case_check")->isChecked());
        QVERIFY(!find_part<QCheckBox>(tab, "rename_extension_check")->isChecked());
        QCOMPARE(find_part<QLineEdit>(tab, "rename_replace_input")->placeholderText(), u"Replace with"_s);
        QStringList cases;
        for (int i = 0; i < find_part<QComboBox>(tab, "rename_case_menu")->count(); ++i)
            cases.append(find_part<QComboBox>(tab, "rename_case_menu")->itemText(i));
        QCOMPARE(cases, (QStringList{u"lower case"_s, u"UPPER CASE"_s, u"Title Case"_s, u"Sentence case"_s}));
        const char *const options[] = {"rename_start_input",   "rename_input",       "rename_count_apart_check",
                                       "rename_replace_input", "rename_regex_check", "rename_match_case_check",
                                       "rename_case_menu",     "rename_extension_check"};
        struct Shown
        {
            QString mode;
            QStringList options;  // left to right
            QString value;        // the value field's placeholder and accessible name
        };
        const QList<Shown> table{
            {u"Replace"_s,
             {u"rename_input"_s, u"rename_replace_input"_s, u"rename_regex_check"_s, u"rename_match_case_check"_s},
             u"Find"_s},
            {u"Change case"_s, {u"rename_case_menu"_s, u"rename_extension_check"_s}, QString()},
            {u"Ordered renaming"_s, {u"rename_start_input"_s, u"rename_input"_s, u"rename_count_apart_check"_s},
             u"Pattern (e.g. File-@@@@@)"_s},
            {u"Remove expression only"_s, {u"rename_input"_s}, u"Value (X or Expression)"_s},
        };
        for (const Shown &row : table) {
            find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(row.mode);
            emit find_part<QComboBox>(tab, "rename_option_menu")->textActivated(row.mode);
            tab->layout()->activate();
            for (const char *option : options) {
                QVERIFY2(find_part<QWidget>(tab, option)->isVisible() == row.options.contains(QLatin1StringView(option)),
                         qPrintable(row.mode + u": "_s + QLatin1StringView(option)));
            }
            for (qsizetype i = 1; i < row.options.size(); ++i) {
                const auto left = [tab](const QString &name) { return tab->findChild<QWidget *>(name)->mapTo(tab, QPoint()).x(); };
                QVERIFY2(left(row.options.at(i - 1)) < left(row.options.at(i)), qPrintable(row.mode + u": "_s + row.options.at(i)));
            }
            if (!row.value.isEmpty()) {
                QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->placeholderText(), row.value);
                QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->accessibleName(), row.value);
            }
        }
    }

    // Whatever the mode, its menu, value field, start number and the options of the modes say in
    // one line what they do, and the menu's line changes with the mode.
    void renaming_options_explain_the_mode()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QStringList menu_tips;
        for (const QString &mode : rename_mode::captions()) {
            find_part<QComboBox>(tab, "rename_option_menu")->setCurrentText(mode);
            emit find_part<QComboBox>(tab, "rename_option_menu")->textActivated(mode);
            for (const QWidget *option : {static_cast<QWidget *>(find_part<QComboBox>(tab, "rename_option_menu")),
                                          static_cast<QWidget *>(find_part<QLineEdit>(tab, "rename_input")),
                                          static_cast<QWidget *>(find_part<QLineEdit>(tab, "rename_start_input")),
                                          static_cast<QWidget *>(find_part<QCheckBox>(tab, "rename_count_apart_check")),
                                          static_cast<QWidget *>(find_part<QLineEdit>(tab, "rename_replace_input")),
                                          static_cast<QWidget *>(find_part<QCheckBox>(tab, "rename_regex_check")),
                                          static_cast<QWidget *>(find_part<QCheckBox>(tab, "rename_match_case_check")),
                                          static_cast<QWidget *>(find_part<QComboBox>(tab, "rename_case_menu")),
                                          static_cast<QWidget *>(find_part<QCheckBox>(tab, "rename_extension_check"))}) {
                // The pattern's tip lists its fields, a line each; every other tip is one line.
                const bool listing = mode == rename_mode::ORDERED_RENAMING && option == find_part<QLineEdit>(tab, "rename_input");
                QVERIFY2(!option->toolTip().isEmpty() && option->toolTip().contains(u'\n') == listing,
                         qPrintable(mode + u": "_s + option->objectName()));
            }
            if (mode == rename_mode::ORDERED_RENAMING) {
                for (const QString &field : {u"{name}"_s, u"{folder}"_s, u"{taken}"_s, u"{taken:"_s, u"{modified}"_s})
                    QVERIFY2(find_part<QLineEdit>(tab, "rename_input")->toolTip().contains(field), qPrintable(field));
                QCOMPARE(find_part<QLineEdit>(tab, "rename_input")->placeholderText(), u"Pattern (e.g. File-@@@@@)"_s);
                QVERIFY(find_part<QCheckBox>(tab, "rename_count_apart_check")->toolTip().contains(u"{taken}"_s));
            }
            if (mode == rename_mode::REPLACE) {
                for (const QString &reference : {u"$1"_s, u"${name}"_s, u"$$"_s})
                    QVERIFY2(find_part<QCheckBox>(tab, "rename_regex_check")->toolTip().contains(reference), qPrintable(reference));
            }
            if (!menu_tips.contains(find_part<QComboBox>(tab, "rename_option_menu")->toolTip()))
                menu_tips.append(find_part<QComboBox>(tab, "rename_option_menu")->toolTip());
        }
        QCOMPARE(menu_tips.size(), rename_mode::captions().size());
    }

    void add_files_through_the_open_dialog_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::newRow("renaming takes any file, once")
            << 0 << QStringList{u"b.txt"_s, u"a"_s, u"b.txt"_s, u"missing"_s} << QStringList{u"b.txt"_s, u"a"_s}
            << u"Select files to rename"_s << QString();
        QTest::newRow("converting takes images only")
            << 1 << QStringList{u"notes.txt"_s, u"SCAN.TIFF"_s, u"scan.tif"_s, u"x.gif"_s}
            << QStringList{u"SCAN.TIFF"_s, u"x.gif"_s} << u"Select images to convert"_s
            << u"Images (*.jpg *.jpeg *.png *.webp *.bmp *.ico *.tiff *.gif *.heic *.heif *.hif *.avif *.jxl)"_s;
        QTest::newRow("cancelled") << 0 << QStringList() << QStringList() << u"Select files to rename"_s << QString();
    }

    void add_files_through_the_open_dialog()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, picked);
        QFETCH(QStringList, listed);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        QTemporaryDir tmp;
        QStringList picked_paths;
        for (const QString &name : picked) {
            if (name != u"missing"_s)
                touch(QDir(tmp.path()).filePath(name));
            picked_paths.append(QDir(tmp.path()).filePath(name));
        }
        QStringList listed_paths;
        for (const QString &name : listed)
            listed_paths.append(QDir(tmp.path()).filePath(name));

        ScriptedPrompter prompter;
        prompter.next_files.push_back(picked_paths);
        App app(&prompter);
        QPushButton *add = tab == 0 ? find_part<QPushButton>(&app, "btn_add_rename") : find_part<QPushButton>(&app, "btn_add_convert");
        SortableFileList *list = tab == 0 ? find_part<SortableFileList>(&app, "rename_file_list_frame")
                                          : find_part<SortableFileList>(&app, "convert_file_list_frame");
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(prompter.open_titles, QStringList{title});
        QCOMPARE(prompter.open_filters, QStringList{filter});
        QCOMPARE(list->get_files(), listed_paths);
        QPushButton *clear = tab == 0 ? find_part<QPushButton>(&app, "btn_clear_rename") : find_part<QPushButton>(&app, "btn_clear_convert");
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(list->get_files().isEmpty());
    }

    void ordering_buttons_reorder_the_list()
    {
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        RenamingTab *tab = find_part<RenamingTab>(&app);
        const QString b = touch(QDir(tmp.path()).filePath(u"B.txt"_s));
        const QString a = touch(QDir(tmp.path()).filePath(u"a.txt"_s));
        const QString c = touch(QDir(tmp.path()).filePath(u"c.txt"_s));
        for (const QString &path : {b, a, c})
            find_part<SortableFileList>(tab, "rename_file_list_frame")->add_file(path);
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_sort_name_rename"), Qt::LeftButton);
        QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files(), (QStringList{a, b, c}));
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_invert_rename"), Qt::LeftButton);
        QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files(), (QStringList{c, b, a}));
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_sort_date_rename"), Qt::LeftButton);  // equal times keep the order
        QCOMPARE(find_part<SortableFileList>(tab, "rename_file_list_frame")->get_files().size(), 3);
    }

    // At its smallest the window still shows every caption whole, the Undo button included, and
    // the button rows of both tabs line up.
    void smallest_window_fits_every_caption()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_VERIFY(find_part<QLineEdit>(&app, "rename_start_input")->isVisible());  // after the start-up timer
        const auto rows = app.findChildren<QWidget *>(QRegularExpression(u"_button_row$"_s));
        for (QWidget *row : rows) {
            for (QPushButton *button : row->findChildren<QPushButton *>())
                button->show();
        }
        for (QWidget *row : rows)  // the layouts take in the buttons shown
            QTRY_VERIFY(app.minimumWidth() > row->minimumSizeHint().width());
        shrink_to_smallest(app);
        QList<int> button_rows;
        for (int tab = 0; tab < find_part<QTabWidget>(&app, "tabview")->count(); ++tab) {
            find_part<QTabWidget>(&app, "tabview")->setCurrentIndex(tab);
            QWidget *page = find_part<QTabWidget>(&app, "tabview")->widget(tab);
            check_captions_whole(page, QString());
            if (QTest::currentTestFailed())
                return;
            const QPushButton *add = page->findChildren<QPushButton *>(QRegularExpression(u"^btn_add_"_s)).value(0);
            button_rows.append(add->mapTo(&app, QPoint()).y());
        }
        QCOMPARE(button_rows.at(0), button_rows.at(1));
        const QTabBar *tabs = find_part<QTabWidget>(&app, "tabview")->tabBar();
        QVERIFY(tabs->width() >= tabs->sizeHint().width());
        for (int tab = 0; tab < tabs->count(); ++tab)
            QVERIFY(tabs->rect().contains(tabs->tabRect(tab)));
    }

    // So do the options of every rename mode, the window growing where they need it, and at every
    // width a little above, where the options of a mode go beside the value field; as at a first
    // start, without Undo Rename, the button row leaves them the least room.
    void smallest_window_fits_every_mode()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_VERIFY(find_part<QLineEdit>(&app, "rename_start_input")->isVisible());  // after the start-up timer
        for (const QString &mode : rename_mode::captions()) {
            find_part<QComboBox>(&app, "rename_option_menu")->setCurrentText(mode);
            emit find_part<QComboBox>(&app, "rename_option_menu")->textActivated(mode);
            shrink_to_smallest(app);
            const int smallest = app.width();
            for (int width = smallest; width <= smallest + 300; width += 6) {
                app.resize(width, app.height());
                QTRY_COMPARE(app.width(), width);
                check_captions_whole(find_part<RenamingTab>(&app), mode + u" at %1 px: "_s.arg(width));
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    // The converting tab's "More options" row, with the widest size fields, wraps under itself in
    // a narrow window rather than widen it or cut a caption, and fits on one line in a wide one.
    void more_options_wrap_in_a_narrow_window()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        QTabWidget *tabview = find_part<QTabWidget>(&app, "tabview");
        tabview->setCurrentIndex(1);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        shrink_to_smallest(app);
        const QSize closed = app.minimumSize();
        find_part<QCheckBox>(&app, "check_more_options")->setChecked(true);
        find_part<QComboBox>(&app, "convert_size_menu")->setCurrentText(u"Fit within W \u00D7 H"_s);
        find_part<QCheckBox>(&app, "check_limit_size")->setChecked(true);
        shrink_to_smallest(app);
        QCOMPARE(app.minimumWidth(), closed.width());
        QWidget *row = find_part<QWidget>(&app, "convert_more_options");
        const QWidget *buttons = find_part<QWidget>(&app, "convert_button_row");
        const auto lines = [row] {
            QSet<int> middles;  // of the lines, where a check box sits as well
            for (QWidget *group : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (group->isVisible())
                    middles.insert(group->geometry().center().y());
            }
            return middles.size();
        };
        // Wide enough for the row on one line, the page's margins and the tab's frame.
        const int wide = row->sizeHint().width() + 60;
        for (const int width : {closed.width(), closed.width() + 150, wide}) {
            app.resize(width, app.height());
            QTRY_COMPARE(app.width(), width);
            QTRY_VERIFY(row->geometry().bottom() < buttons->y());
            check_captions_whole(tabview->currentWidget(), u"%1 px: "_s.arg(width));
            if (QTest::currentTestFailed())
                return;
            for (QWidget *group : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                QTRY_VERIFY2(row->rect().contains(group->geometry()), qPrintable(u"%1 px"_s.arg(width)));
        }
        QCOMPARE(lines(), 1);
        app.resize(closed.width(), app.height());
        QTRY_VERIFY(lines() > 1);
        QTRY_VERIFY(row->geometry().bottom() < buttons->y());
    }

    void tab_order_follows_reading_order_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("renaming") << 0
                                  << QStringList{u"rename_option_menu"_s, u"rename_start_input"_s, u"rename_input"_s,
                                                 u"rename_count_apart_check"_s, u"btn_add_rename"_s, u"btn_clear_rename"_s, u"btn_invert_rename"_s,
                                                 u"btn_sort_name_rename"_s, u"btn_sort_date_rename"_s,
                                                 u"btn_run_rename"_s, u"rename_file_list_frame"_s};
        QTest::newRow("converting") << 1
                                    << QStringList{u"convert_option_menu"_s, u"check_keep_files"_s,
                                                   u"check_more_options"_s, u"btn_add_convert"_s,
                                                   u"btn_clear_convert"_s, u"btn_invert_convert"_s,
                                                   u"btn_sort_name_convert"_s, u"btn_sort_date_convert"_s,
                                                   u"btn_run_convert"_s, u"convert_file_list_frame"_s};
    }

    // From the tab bar, Tab visits the options row, the button row and the list, left to right
    // and top to bottom, and comes back to the tab bar; Return presses a focused button.
    void tab_order_follows_reading_order()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, order);
        ScriptedPrompter prompter;
        App app(&prompter);
        find_part<QTabWidget>(&app, "tabview")->setCurrentIndex(tab);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTRY_VERIFY(find_part<QLineEdit>(&app, "rename_start_input")->isVisible() || tab != 0);  // after the start-up timer
        find_part<QTabWidget>(&app, "tabview")->tabBar()->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (qsizetype step = 0; step <= order.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (focused == find_part<QTabWidget>(&app, "tabview")->tabBar())
                break;
            visited.append(focused->objectName());
            // The run buttons start a job; pressing them is the run controller's business.
            auto *button = qobject_cast<QPushButton *>(focused);
            if (button && button != find_part<QPushButton>(&app, "btn_run_rename") && button != find_part<QPushButton>(&app, "btn_run_convert")) {
                QSignalSpy clicked(button, &QPushButton::clicked);
                QTest::keyClick(button, Qt::Key_Return);
                QCOMPARE(clicked.size(), 1);
            }
        }
        QCOMPARE(visited, order);
        QCOMPARE(QApplication::focusWidget(), find_part<QTabWidget>(&app, "tabview")->tabBar());
    }

    // A screen reader hears which tab is in front, and exactly one object claims the focus: the
    // current tab while the bar has the focus, else the control that has it, never an entry of a
    // menu that has closed.
    void tabs_say_which_is_current()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTabWidget *tabview = find_part<QTabWidget>(&app, "tabview");
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&app);
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(tabview->tabBar());
        QCOMPARE(bar->childCount(), 2);
        const auto selected = [bar] {
            QStringList names;
            for (int i = 0; i < bar->childCount(); ++i) {
                if (bar->child(i)->role() == QAccessible::PageTab && bar->child(i)->state().selected)
                    names.append(bar->child(i)->text(QAccessible::Name));
            }
            return names;
        };
        tabview->tabBar()->setFocus(Qt::TabFocusReason);
        QCOMPARE(selected(), QStringList{u"Renaming"_s});
        QCOMPARE(focused_objects(window), QStringList{u"Renaming"_s});
        QTest::keyClick(tabview->tabBar(), Qt::Key_Right);
        QCOMPARE(selected(), QStringList{u"Converting"_s});
        QCOMPARE(focused_objects(window), QStringList{u"Converting"_s});
        QCOMPARE(bar->indexOfChild(bar->child(1)), 1);
        // Each tab says how to switch tabs from the keyboard.
        QVERIFY2(bar->child(0)->text(QAccessible::Description).startsWith(u"Ctrl+Tab: "_s),
                 qPrintable(bar->child(0)->text(QAccessible::Description)));

        // A menu opened and closed leaves its entries without the focus.
        auto *formats = find_part<QComboBox>(&app, "convert_option_menu");
        formats->setFocus(Qt::TabFocusReason);
        formats->showPopup();
        QTRY_VERIFY(formats->view()->isVisible());
        QTest::keyClick(formats->view(), Qt::Key_Down);
        formats->hidePopup();
        QTRY_VERIFY(!formats->view()->isVisible());
        find_part<QPushButton>(&app, "btn_add_convert")->setFocus(Qt::TabFocusReason);
        QCOMPARE(selected(), QStringList{u"Converting"_s});
        QCOMPARE(focused_objects(window), QStringList{u"Add Files"_s});
    }

    // The controls whose captions only hint at what they do say it in their tooltips; the format
    // menu names every format, to the eye and to a screen reader.
    void controls_explain_themselves()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        QCOMPARE(find_part<QCheckBox>(&app, "check_keep_files")->toolTip(),
                 u"Keep old files: unticked, the originals go to the trash after a successful conversion"_s);
        // The window's shortcuts show where they can be learnt.
        for (const char *name : {"btn_add_rename", "btn_add_convert"})
            QCOMPARE(find_part<QPushButton>(&app, name)->toolTip(),
                     u"Add Files (%1)"_s.arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));
        for (const char *name : {"btn_sort_date_rename", "btn_sort_date_convert", "btn_invert_rename",
                                 "btn_invert_convert", "btn_run_convert"}) {
            const QPushButton *button = find_part<QPushButton>(&app, name);
            QVERIFY2(button->toolTip().startsWith(button->text() + u": "_s), name);
        }
        auto *formats = find_part<QComboBox>(&app, "convert_option_menu");
        QVERIFY(formats->toolTip().startsWith(u"Convert images to: "_s));
        QVERIFY2(formats->toolTip().contains(u"png: PNG"_s), qPrintable(formats->toolTip()));
        formats->setCurrentText(u"jxl"_s);
        QVERIFY2(formats->toolTip().contains(u"jxl: JPEG XL"_s), qPrintable(formats->toolTip()));
        QAccessibleInterface *entries = QAccessible::queryAccessibleInterface(formats->view());
        QStringList described;
        for (int i = 0; i < entries->childCount(); ++i)
            described.append(entries->child(i)->text(QAccessible::Description));
        QVERIFY2(described.contains(u"jxl: JPEG XL"_s), qPrintable(described.join(u'|')));
        QCOMPARE(described.count(u"jpg and jpeg: the same JPEG format, two extensions"_s), 2);
        QCOMPARE(described.size(), formats->count());
        QVERIFY(!described.contains(QString()));
    }

    // Every button and check box of a tab has an access key of its own, Alt and a letter of its
    // caption, whose text stays as it reads; the key presses it, and a screen reader is told it.
    void access_keys_are_unique_per_tab()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        QTabWidget *tabview = find_part<QTabWidget>(&app, "tabview");
        for (int tab = 0; tab < tabview->count(); ++tab) {
            QSet<int> keys;
            const auto buttons = tabview->widget(tab)->findChildren<QAbstractButton *>();
            QVERIFY(buttons.size() >= 8);
            for (QAbstractButton *button : buttons) {
                const QString context = tabview->tabText(tab) + u": "_s + button->objectName();
                QCOMPARE(button->shortcut().count(), 1);
                const QKeyCombination key = button->shortcut()[0];
                QVERIFY2(key.keyboardModifiers() == Qt::AltModifier, qPrintable(context));
                QVERIFY2(button->text().contains(QChar(key.key()), Qt::CaseInsensitive), qPrintable(context));
                QVERIFY2(!button->text().contains(u'&'), qPrintable(context));
                QVERIFY2(!keys.contains(key.key()), qPrintable(context));
                keys.insert(key.key());
                QAccessibleActionInterface *actions = QAccessible::queryAccessibleInterface(button)->actionInterface();
                QVERIFY2(actions && actions->keyBindingsForAction(QAccessibleActionInterface::pressAction())
                                        .contains(button->shortcut().toString()), qPrintable(context));
                // The key of the action a screen reader offers first: a check box's is Toggle. A
                // disabled control offers none.
                if (button->isEnabled())
                    QVERIFY2(actions->keyBindingsForAction(actions->actionNames().value(0)).contains(button->shortcut().toString()),
                             qPrintable(context + u": "_s + actions->actionNames().value(0)));
            }
        }

        tabview->setCurrentIndex(1);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        auto *keep = find_part<QCheckBox>(&app, "check_keep_files");
        QVERIFY(!keep->isChecked());
        QTest::keyClick(&app, Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(keep->isChecked());
    }

    void converting_tab_defaults()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        QCOMPARE(tab->convert_format_var(), u"png"_s);
        QVERIFY(!tab->keep_old_files_var());
        QStringList formats;
        for (int i = 0; i < find_part<QComboBox>(tab, "convert_option_menu")->count(); ++i)
            formats.append(find_part<QComboBox>(tab, "convert_option_menu")->itemText(i));
        QCOMPARE(formats, (QStringList{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s, u"bmp"_s, u"ico"_s, u"tiff"_s, u"avif"_s,
                                      u"jxl"_s}));
    }

    // A screen reader learns of a change by an event, and reads what changed only then: the
    // status and the time left as they change, the tab brought to the front, and the reason a
    // field's value is refused. The events are caught in the process, as a screen reader's
    // connection would be sent them, with accessibility on as such a connection turns it.
    void screen_reader_is_told_of_changes()
    {
        struct Heard
        {
            QAccessible::Event type;
            QObject *object;
            int child;
            QString name, description;
        };
        static QList<Heard> heard;
        heard.clear();
        const bool was_active = QAccessible::isActive();
        QPlatformAccessibility *platform = QGuiApplicationPrivate::platform_integration->accessibility();
        QVERIFY(platform);
        platform->setActive(true);
        const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
            QAccessibleInterface *about = event->accessibleInterface();
            heard.append({event->type(), event->object(), event->child(), about ? about->text(QAccessible::Name) : QString(),
                          about ? about->text(QAccessible::Description) : QString()});
        });
        const auto restore = qScopeGuard([&] {
            QAccessible::installUpdateHandler(before);
            platform->setActive(was_active);
        });
        const auto told = [](QAccessible::Event type, QObject *object, const QString &name = QString(),
                             const QString &description = QString()) {
            return std::any_of(heard.cbegin(), heard.cend(), [&](const Heard &event) {
                return event.type == type && event.object == object && (name.isNull() || event.name == name)
                       && (description.isNull() || event.description == description);
            });
        };

        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTRY_VERIFY(find_part<QLineEdit>(&app, "rename_start_input")->isVisible());  // after the start-up timer

        // The status and the time left, as a run shows them.
        auto *row = find_part<ProgressRow>(&app, "rename_progress_row");
        row->reset(3);
        heard.clear();
        row->show_started(u"Renaming"_s, 1, 3, u"a.jpg"_s);
        QVERIFY(told(QAccessible::NameChanged, row->status, u"Renaming 1 of 3: a.jpg"_s));
        row->show_stopping();
        QVERIFY(told(QAccessible::NameChanged, row->time_left, ProgressRow::stopping_text()));

        // The tab brought to the front: selected, and focused while the tab bar has the focus.
        QTabWidget *tabview = find_part<QTabWidget>(&app, "tabview");
        QTabBar *bar = tabview->tabBar();
        const auto told_of_tab = [bar](QAccessible::Event type, int index) {
            return std::any_of(heard.cbegin(), heard.cend(), [&](const Heard &event) {
                return event.type == type && event.object == bar && event.child == index;
            });
        };
        bar->setFocus(Qt::TabFocusReason);
        heard.clear();
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(tabview->currentIndex(), 1);
        QVERIFY(told_of_tab(QAccessible::Focus, 1));
        QVERIFY(told_of_tab(QAccessible::Selection, 1));
        QVERIFY(QAccessible::queryAccessibleInterface(bar)->child(1)->state().selected);
        // Ctrl+Tab from a control of the page: the new tab is selected, and the focus on the
        // new page is said where it lands.
        find_part<QPushButton>(&app, "btn_add_convert")->setFocus(Qt::TabFocusReason);
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabview->currentIndex(), 0);
        QVERIFY(told_of_tab(QAccessible::Selection, 0));
        QVERIFY(told(QAccessible::Focus, QApplication::focusWidget()));

        // A refused value: the field's description turns into the reason, the reason's label
        // is named by it.
        auto *list = find_part<SortableFileList>(&app, "rename_file_list_frame");
        list->add_file(write_test_file(QDir(tmp.path()).filePath(u"a.jpg"_s)));
        auto *field = find_part<QLineEdit>(&app, "rename_input");
        heard.clear();
        field->setText(u"a/@"_s);
        const QString reason = u"A name cannot contain \"/\"."_s;
        QTRY_VERIFY(find_part<QLabel>(&app, "rename_field_error")->isVisible());
        QVERIFY(told(QAccessible::DescriptionChanged, field, QString(), reason));
        QVERIFY(told(QAccessible::NameChanged, find_part<QLabel>(&app, "rename_field_error"), reason));
        // And taken back once the value is good.
        heard.clear();
        field->setText(u"b@"_s);
        QTRY_VERIFY(!find_part<QLabel>(&app, "rename_field_error")->isVisible());
        QVERIFY(told(QAccessible::DescriptionChanged, field));
        QVERIFY(field->accessibleDescription().isEmpty());

        // The row a screen reader is on found gone, in a list without a second column.
        auto *images = find_part<SortableFileList>(&app, "convert_file_list_frame");
        const QString photo = write_test_file(QDir(tmp.path()).filePath(u"b.png"_s));
        images->add_file(photo);
        images->setCurrentIndex(images->model()->index(0, 0));
        heard.clear();
        QVERIFY(QFile::remove(photo));
        images->list_model()->check_missing();
        QVERIFY(std::any_of(heard.cbegin(), heard.cend(), [](const Heard &event) {
            return event.type == QAccessible::DescriptionChanged && event.name == u"b.png"_s
                   && event.description.contains(FileListModel::NO_LONGER_EXISTS);
        }));
    }
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
