#include "app/app.h"
#include "file_list/gui/sortable_file_list.h"
#include "renaming/gui/renaming_tab.h"
#include "scripted_prompter.h"
#include "test_files.h"
#include "window_parts.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What a screen reader hears of the rows: the name, and as the description the new name that
// the renaming list only paints beside it.
class TestListAccessibility : public QObject
{
    Q_OBJECT

    static QString heard(SortableFileList *list, int row, QAccessible::Text kind)
    {
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(list);
        if (!interface || row >= interface->childCount())
            return u"(no row)"_s;
        QAccessibleInterface *child = interface->child(row);
        return child ? child->text(kind) : u"(no row)"_s;
    }

    static QStringList descriptions(SortableFileList *list)
    {
        QStringList all;
        for (int row = 0; row < list->list_model()->rowCount(); ++row)
            all.append(heard(list, row, QAccessible::Description));
        return all;
    }

private slots:
    void rows_describe_the_second_column()
    {
        QTemporaryDir tmp;
        SortableFileList list;
        list.set_second_column_enabled(true);
        for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s})
            list.add_file(write_test_file(tmp.filePath(name)));
        list.show();
        QCOMPARE(descriptions(&list), QStringList(3));  // nothing worked out yet

        using Look = SortableFileList::ColumnCell::Look;
        list.set_second_column({{u"Trip-1.jpg"_s, Look::Plain, {}},
                                {u"b.jpg"_s, Look::Dim, {}},
                                {u"Trip-3.jpg"_s, Look::Error, u"The name is too long."_s}});
        QCOMPARE(descriptions(&list), (QStringList{u"New name: Trip-1.jpg"_s, u"New name: b.jpg"_s,
                                                   u"New name: Trip-3.jpg\nThe name is too long."_s}));
        QCOMPARE(heard(&list, 0, QAccessible::Name), u"a.jpg"_s);

        // A stopping row may have no new name at all: the reason still comes on its own line.
        list.set_second_column({{u"Trip-1.jpg"_s, Look::Plain, {}},
                                {u"Trip-2.jpg"_s, Look::Plain, {}},
                                {QString(), Look::Error, u"This file no longer exists."_s}});
        QCOMPARE(heard(&list, 2, QAccessible::Description), u"New name: none\nThis file no longer exists."_s);

        list.set_second_column({{u"x.jpg"_s, Look::Plain, {}}, {u"y.jpg"_s, Look::Plain, {}}, {u"z.jpg"_s, Look::Plain, {}}});
        QCOMPARE(descriptions(&list), (QStringList{u"New name: x.jpg"_s, u"New name: y.jpg"_s, u"New name: z.jpg"_s}));

        // Cells for fewer rows than the list has belong to no row any more.
        list.add_file(write_test_file(tmp.filePath(u"d.jpg"_s)));
        QCOMPARE(descriptions(&list), QStringList(4));
    }

    void list_without_a_second_column_has_no_descriptions()
    {
        QTemporaryDir tmp;
        SortableFileList list;
        list.add_file(write_test_file(tmp.filePath(u"a.jpg"_s)));
        list.set_second_column({{u"b.jpg"_s, SortableFileList::ColumnCell::Look::Plain, {}}});
        QCOMPARE(descriptions(&list), QStringList(1));
    }

    // The renaming tab's own preview reaches the screen reader, a stopping row with its reason.
    void renaming_list_says_the_preview()
    {
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);
        SortableFileList *list = find_part<SortableFileList>(tab, "rename_file_list_frame");
        for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s, u"gone.jpg"_s})
            list->add_file(write_test_file(tmp.filePath(name)));
        QVERIFY(QFile::remove(tmp.filePath(u"gone.jpg"_s)));
        find_part<QLineEdit>(tab, "rename_input")->setText(u"Trip-@"_s);
        QTRY_COMPARE(heard(list, 0, QAccessible::Description), u"New name: Trip-1.jpg"_s);
        QCOMPARE(heard(list, 1, QAccessible::Description), u"New name: Trip-2.jpg"_s);
        // The run would stop at the gone file: its reason follows on a line of its own.
        const SortableFileList::ColumnCell *stop = list->second_column_cell(2);
        QVERIFY(stop && stop->look == SortableFileList::ColumnCell::Look::Error && !stop->tooltip.isEmpty());
        const QStringList lines = heard(list, 2, QAccessible::Description).split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(u"New name: "_s) && lines.at(0).size() > 10, qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), stop->tooltip);
    }

    // A file deleted while listed: once the list finds it gone, its row says so to a screen
    // reader, and the renaming list's "New name" shows at once that the run would stop there.
    void gone_row_says_so()
    {
        QTemporaryDir tmp;
        ScriptedPrompter prompter;
        App app(&prompter);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        RenamingTab *tab = find_part<RenamingTab>(&app);
        QTRY_COMPARE(find_part<QLineEdit>(tab, "rename_start_input")->text(), u"1"_s);
        SortableFileList *list = find_part<SortableFileList>(tab, "rename_file_list_frame");
        for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s})
            list->add_file(write_test_file(tmp.filePath(name)));
        find_part<QLineEdit>(tab, "rename_input")->setText(u"Trip-@"_s);
        QTRY_COMPARE(heard(list, 1, QAccessible::Description), u"New name: Trip-2.jpg"_s);

        QVERIFY(QFile::remove(tmp.filePath(u"b.jpg"_s)));
        list->list_model()->check_missing();
        QTRY_VERIFY(list->second_column_cell(1)
                    && list->second_column_cell(1)->look == SortableFileList::ColumnCell::Look::Error);
        // The run's reason, said after the list's words.
        const QString reason = list->second_column_cell(1)->tooltip;
        QVERIFY2(reason.startsWith(u"This file no longer exists: cannot rename"_s), qPrintable(reason));
        QCOMPARE(heard(list, 1, QAccessible::Description), u"New name: none\n"_s + reason);
        QCOMPARE(heard(list, 0, QAccessible::Description), u"New name: Trip-1.jpg"_s);

        // A list without a second column says it alone.
        SortableFileList plain;
        plain.add_file(write_test_file(tmp.filePath(u"c.jpg"_s)));
        QVERIFY(QFile::remove(tmp.filePath(u"c.jpg"_s)));
        plain.list_model()->check_missing();
        QCOMPARE(heard(&plain, 0, QAccessible::Description), u"This file no longer exists"_s);
    }
};

QTEST_MAIN(TestListAccessibility)
#include "test_list_accessibility.moc"
