#include "fuzz_targets.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// Every input kept for a fuzz target (its seeds and what it once found) goes through the target
// again. A broken promise aborts the program, as it does in the fuzzer, with the reason and
// the file's row name in the output.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        for (const QString &target : {u"fuzz_decode"_s, u"fuzz_image_writers"_s, u"fuzz_metadata"_s, u"fuzz_rename_rules"_s}) {
            const QDir folder(QStringLiteral(AMBREL_TEST_DATA) + u"/fuzz/"_s + target);
            const QStringList names = folder.entryList(QDir::Files, QDir::Name);
            // A folder that is missing or was emptied must not pass as replayed.
            if (names.isEmpty())
                QTest::newRow(qPrintable(target)) << target << QString();
            for (const QString &name : names)
                QTest::newRow(qPrintable(target + u'/' + name)) << target << folder.filePath(name);
        }
    }

    void replay()
    {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QVERIFY2(!path.isEmpty(), qPrintable(u"no inputs kept for "_s + target));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        const QByteArray bytes = file.readAll();
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        const size_t size = size_t(bytes.size());
        int result = -1;
        if (target == u"fuzz_decode")
            result = fuzz_decode_one(data, size);
        else if (target == u"fuzz_image_writers")
            result = fuzz_image_writers_one(data, size);
        else if (target == u"fuzz_metadata")
            result = fuzz_metadata_one(data, size);
        else if (target == u"fuzz_rename_rules")
            result = fuzz_rename_rules_one(data, size);
        QCOMPARE(result, 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
