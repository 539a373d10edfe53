#include "ui/progress_row.h"
#include "ui/style.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTest>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

QString description(QWidget *widget)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Description) : u"(no accessible interface)"_s;
}

// How far from the left a widget's painting reaches past its background.
int painted_width(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, 0);
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) != background)
                return qCeil((x + 1) / widget->devicePixelRatioF());
        }
    }
    return 0;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { style::apply_application_look(*qApp); }

    // The time left is read out as the status is, and kept as current as what is painted.
    void time_left_is_read_out()
    {
        ProgressRow row;
        row.reset(4);
        row.show_stopping();
        QCOMPARE(description(row.time_left), u"stopping…"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(row.time_left)->text(QAccessible::Name), u"Time left"_s);

        row.reset(4);
        QCOMPARE(description(row.time_left), QString());
        QTest::qWait(1100);  // the first estimate waits for a second of work
        row.show_done(1, 4);
        QVERIFY(row.time_left->text().startsWith(u"about "_s));
        QCOMPARE(description(row.time_left), row.time_left->text());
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
        row.show_started(u"Converting"_s, 1, 40, u"photo.jpg"_s);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const int bar = row.bar->width();
        const int status = row.status->width();
        QVERIFY(bar > 100);
        QVERIFY(status > row.status->fontMetrics().horizontalAdvance(first));
        const int painted = painted_width(row.status);
        QVERIFY2(qAbs(painted - row.status->fontMetrics().horizontalAdvance(first)) <= 3, qPrintable(QString::number(painted)));

        row.show_started(u"Converting"_s, 2, 40, u"a photo with a name far longer than the row has room for.jpg"_s);
        row.layout()->activate();
        QCOMPARE(row.bar->width(), bar);
        QCOMPARE(row.status->width(), status);

        row.show_stopping();
        row.layout()->activate();
        QCOMPARE(row.bar->width(), bar);
        QCOMPARE(row.status->width(), status);

        // Every time the label may show fits in it.
        const QFontMetrics metrics = row.time_left->fontMetrics();
        for (const qint64 seconds : {35, 59 * 60 + 59, 9 * 3600, 99 * 3600 + 59 * 60 + 59}) {
            const QString text = ProgressRow::time_left_text(seconds * 1000, 1, 2);
            QVERIFY2(metrics.horizontalAdvance(text) <= row.time_left->contentsRect().width(), qPrintable(text));
        }
    }
};

QTEST_MAIN(TestLook)

#include "test_look.moc"
