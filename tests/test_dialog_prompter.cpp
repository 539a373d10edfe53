#include "ui/dialog_prompter.h"
#include "ui/style.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestDialogPrompter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { style::apply_application_look(*qApp); }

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
};

QTEST_MAIN(TestDialogPrompter)
#include "test_dialog_prompter.moc"
