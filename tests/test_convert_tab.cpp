#include "app/app.h"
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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "test_files.h"
#include "window_parts.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray png_bytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 10, 100));
    return encoded_image(image, "png");
}

} // namespace

class TestConvertTab : public QObject
{
    Q_OBJECT

    TestTrash m_trash;  // keeps the sources the tests throw away out of the user's trash

private slots:
    void options_row_reads_left_to_right()
    {
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        find_part<QTabWidget>(&app, "tabview")->setCurrentWidget(find_part<ConvertingTab>(&app));
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(find_part<QComboBox>(tab, "convert_option_menu")->x() < find_part<QCheckBox>(tab, "check_keep_files")->x());
        QCOMPARE(find_part<QCheckBox>(tab, "check_keep_files")->text(), u"Keep old files"_s);
        QCOMPARE(find_part<QPushButton>(tab, "btn_run_convert")->text(), u"Convert All"_s);
    }

    void convert_all_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<QStringList>("on_disk");
        QTest::addColumn<QString>("message");
        QTest::newRow("jpg, old files to the trash")
            << u"jpg"_s << false << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"fake.png"_s}
            << u"Converted 2 images.\nThe originals were moved to the trash.\n1 file could not be converted."_s;
        QTest::newRow("jpeg, old files kept")
            << u"jpeg"_s << true << QStringList{u"a.jpeg"_s, u"a.png"_s, u"b.jpeg"_s, u"b.png"_s, u"fake.png"_s}
            << u"Converted 2 images.\n1 file could not be converted."_s;
    }

    // Three files of which one fails: two converted, the failure left in place and named in the
    // box's details, the list emptied.
    void convert_all()
    {
        QFETCH(QString, format);
        QFETCH(bool, keep_old);
        QFETCH(QStringList, on_disk);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QStringList files{write_bytes(dir, u"a.png"_s, png_bytes()), write_bytes(dir, u"fake.png"_s, "text"),
                                write_bytes(dir, u"b.png"_s, png_bytes())};
        ScriptedPrompter prompter;
        prompter.next_files.push_back(files);
        App app(&prompter);
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        QTest::mouseClick(find_part<QPushButton>(tab, "btn_add_convert"), Qt::LeftButton);
        QCOMPARE(find_part<SortableFileList>(tab, "convert_file_list_frame")->get_files(), files);
        find_part<QComboBox>(tab, "convert_option_menu")->setCurrentText(format);
        find_part<QCheckBox>(tab, "check_keep_files")->setChecked(keep_old);

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_convert"), Qt::LeftButton);

        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads

        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.at(0).kind, RunOutcome::Kind::Warning);
        QCOMPARE(prompter.messages.at(0).title, u"Warning"_s);
        QCOMPARE(prompter.messages.at(0).message, message);
        // The images are translucent, which JPEG cannot hold: that is said too, in list order.
        QCOMPARE(prompter.messages.at(0).details, u"a.png: its transparency is not kept in JPEG\n"
                                                  u"Failed to convert fake.png: not a PNG image, or damaged\n"
                                                  u"b.png: its transparency is not kept in JPEG"_s);
        QVERIFY(find_part<SortableFileList>(tab, "convert_file_list_frame")->get_files().isEmpty());
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name), on_disk);
    }

    void list_is_cleared_even_when_every_file_fails()
    {
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        ConvertingTab *tab = find_part<ConvertingTab>(&app);
        find_part<SortableFileList>(tab, "convert_file_list_frame")->add_file(write_bytes(QDir(tmp.path()), u"fake.jpg"_s, "text"));

        QTest::mouseClick(find_part<QPushButton>(tab, "btn_run_convert"), Qt::LeftButton);

        QTRY_VERIFY(!find_part<RunController>(&app)->is_running());  // the run works on other threads

        QCOMPARE(prompter.messages.size(), 1);
        QCOMPARE(prompter.messages.at(0).kind, RunOutcome::Kind::Warning);
        QCOMPARE(prompter.messages.at(0).message, u"Converted 0 images.\n1 file could not be converted."_s);
        QVERIFY(find_part<SortableFileList>(tab, "convert_file_list_frame")->get_files().isEmpty());
        QVERIFY(QFile::exists(QDir(tmp.path()).filePath(u"fake.jpg"_s)));
    }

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

QTEST_MAIN(TestConvertTab)
#include "test_convert_tab.moc"
