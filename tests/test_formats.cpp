#include "converting/formats.h"
#include "converting/image_conversion.h"
#include "converting/image_decoding.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<double>)

// The format table: what the rest of the program asks it has to agree with the coders.
class FormatsTest : public QObject
{
    Q_OBJECT

private slots:
    // traits() finds a row by its place, so a row out of the enumeration's order would answer
    // for another format; an extension in two rows would make the first one win silently.
    void rows_answer_for_their_own_format()
    {
        QSet<QString> targets;
        QSet<QString> sources;
        for (const formats::Traits &row : formats::all()) {
            QCOMPARE(formats::traits(row.format).name, row.name);
            QCOMPARE(&formats::traits(row.format), &row);
            const bool target = row.encoder != formats::Encoder::None;
            QCOMPARE(!row.target_extensions.isEmpty(), target);
            QCOMPARE(!row.target_name.isEmpty(), target);
            QVERIFY2(!row.source_extensions.isEmpty(), qPrintable(row.name));
            for (const QString &extension : row.target_extensions) {
                QVERIFY2(!targets.contains(extension), qPrintable(extension));
                targets.insert(extension);
                QCOMPARE(formats::for_target_extension(extension), std::optional(row.format));
                QVERIFY2(row.source_extensions.contains(u'.' + extension), qPrintable(extension));
            }
            for (const QString &extension : row.source_extensions) {
                QVERIFY2(!sources.contains(extension), qPrintable(extension));
                sources.insert(extension);
            }
            // Content is told apart by Qt's name or by the container, never by neither.
            QCOMPARE(row.decoder == formats::Decoder::Qt, !row.qt_name.isEmpty());
            QCOMPARE(row.decoder == formats::Decoder::Qt, row.container == image_metadata::Container::None);
        }
        QCOMPARE(formats::targets().first(), formats::traits(formats::DEFAULT_TARGET).target_extensions.first());
    }

    // What each target's encoder writes is recognised as that same format, so that a converted
    // file counts as already converted and its metadata is read the way the table says.
    void written_files_are_read_as_their_format_data()
    {
        QTest::addColumn<ImageFormat>("format");
        for (const formats::Traits &row : formats::all()) {
            if (row.encoder != formats::Encoder::None)
                QTest::newRow(qPrintable(row.target_name)) << row.format;
        }
    }

    void written_files_are_read_as_their_format()
    {
        QFETCH(ImageFormat, format);
        QTemporaryDir dir;
        QFile file(QDir(dir.path()).filePath(u"image"_s));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QImage image(16, 12, QImage::Format_ARGB32);
        image.fill(qRgba(30, 120, 200, 160));
        const QString error = encode_image(file, prepare_for_format(image, format), format);
        if (!error.isEmpty() && formats::traits(format).encoder == formats::Encoder::Libheif)
            QSKIP("libheif has no AV1 encoder here");
        QCOMPARE(error, QString());
        QVERIFY(file.seek(0));
        QCOMPARE(image_decoding::content_format(file), std::optional(format));
        const image_decoding::Decoded decoded = image_decoding::decode(file);
        QCOMPARE(decoded.format, std::optional(format));
        QCOMPARE(decoded.image.size(), image.size());
        QCOMPARE(decoded.image.hasAlphaChannel() && decoded.image.pixelColor(0, 0).alpha() < 255,
                 formats::traits(format).alpha);
    }

    // A quality of 1 to 100 in each encoder's own terms; no quality keeps the usual setting,
    // and lossless targets take none.
    void quality_maps_to_each_encoders_scale_data()
    {
        QTest::addColumn<ImageFormat>("format");
        QTest::addColumn<std::optional<int>>("quality");
        QTest::addColumn<std::optional<double>>("expected");
        const std::optional<int> usual;
        const std::optional<double> none;
        QTest::newRow("jpeg usual") << ImageFormat::Jpeg << usual << std::optional<double>(90);
        QTest::newRow("jpeg 1") << ImageFormat::Jpeg << std::optional(1) << std::optional<double>(1);
        QTest::newRow("jpeg 75") << ImageFormat::Jpeg << std::optional(75) << std::optional<double>(75);
        QTest::newRow("webp usual: Qt's own") << ImageFormat::WebP << usual << none;
        QTest::newRow("webp 80") << ImageFormat::WebP << std::optional(80) << std::optional<double>(80);
        QTest::newRow("avif usual") << ImageFormat::Avif << usual << std::optional<double>(48);
        QTest::newRow("avif 100") << ImageFormat::Avif << std::optional(100) << std::optional<double>(100);
        QTest::newRow("jxl usual") << ImageFormat::JpegXl << usual << std::optional<double>(1.0);
        QTest::newRow("jxl 90 is the usual distance") << ImageFormat::JpegXl << std::optional(90) << std::optional<double>(1.0);
        QTest::newRow("jxl 100 stays lossy") << ImageFormat::JpegXl << std::optional(100) << std::optional<double>(0.1);
        QTest::newRow("jxl 30") << ImageFormat::JpegXl << std::optional(30) << std::optional<double>(6.4);
        QTest::newRow("jxl 1") << ImageFormat::JpegXl << std::optional(1) << std::optional<double>(25 - 1.15 + 53.0 / 3000);
        QTest::newRow("png") << ImageFormat::Png << std::optional(50) << none;
        QTest::newRow("tiff") << ImageFormat::Tiff << std::optional(50) << none;
    }

    void quality_maps_to_each_encoders_scale()
    {
        QFETCH(ImageFormat, format);
        QFETCH(std::optional<int>, quality);
        QFETCH(std::optional<double>, expected);
        const std::optional<double> actual = formats::encoder_quality(formats::traits(format), quality);
        QCOMPARE(actual.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(qAbs(*actual - *expected) < 1e-9, qPrintable(QString::number(*actual)));
    }
};

QTEST_GUILESS_MAIN(FormatsTest)
#include "test_formats.moc"
