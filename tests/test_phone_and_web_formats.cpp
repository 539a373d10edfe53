// HEIF, AVIF and JPEG XL sources and AVIF and JPEG XL targets: the fixtures are made with
// libheif and libjxl themselves, the way phones and web tools make such files.
#include "converting/convert_run.h"
#include "converting/heif_coding.h"
#include "converting/image_conversion.h"
#include "converting/image_decoding.h"
#include "converting/jxl_coding.h"
#include "image_metadata/jxl_metadata.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>

#include <memory>

#include "image_fixtures.h"
#include "modern_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

// The EXIF a phone writes: date taken, position and the orientation the pixels are turned by.
QByteArray phone_exif(int orientation)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:03 10:20:30";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "38/1 42/1 0/1";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

QString exif_value(const Exiv2::ExifData &exif, const char *key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? QString() : QString::fromStdString(found->toString());
}

Exiv2::ExifData exif_of_file(const QString &path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return image->exifData();
}

Exiv2::ExifData exif_of_block(const QByteArray &tiff)
{
    Exiv2::ExifData exif;
    if (!tiff.isEmpty())
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(tiff.constData()), uint32_t(tiff.size()));
    return exif;
}

// The file with its major brand made the general "mif1", as many encoders and cameras write
// it; the compatible brands still name the coding.
QByteArray with_general_brand(QByteArray file)
{
    file.replace(8, 4, "mif1");
    return file;
}

bool reddish(QRgb pixel)
{
    return qRed(pixel) > 150 && qBlue(pixel) < 100;
}

bool bluish(QRgb pixel)
{
    return qBlue(pixel) > 150 && qRed(pixel) < 100;
}

// A file of one of the three formats, decoded as the converter decodes it.
QImage decode_modern(const QString &path, QByteArray *exif = nullptr)
{
    const QByteArray bytes = read_test_file(path);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    if (jxl_metadata::is_jxl(data, bytes.size())) {
        jxl_coding::Decoded decoded = jxl_coding::decode(data, bytes.size(), false, 1);
        if (exif)
            *exif = decoded.exif;
        return decoded.image;
    }
    heif_coding::Decoded decoded = heif_coding::decode(data, bytes.size(), 1);
    if (exif)
        *exif = decoded.exif;
    return decoded.image;
}

RunOutcome convert(const QString &path, const QString &target, bool keep, QStringList *lines = nullptr)
{
    return convert_files({{path}, target, keep}, [lines](const QString &line) {
        if (lines)
            lines->append(line);
    });
}

} // namespace

class TestPhoneAndWebFormats : public QObject
{
    Q_OBJECT

    TestTrash m_trash;  // keeps the sources the tests throw away out of the user's trash

private slots:
    // A portrait phone photo: stored landscape with the file's own quarter turn, an EXIF
    // orientation saying the same, and a Display P3 colour description by numbers.
    void phone_photo_converts_upright_with_its_data_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("jpg") << u"jpg"_s;
        QTest::newRow("png") << u"png"_s;
        QTest::newRow("avif") << u"avif"_s;
        QTest::newRow("jxl") << u"jxl"_s;
    }

    void phone_photo_converts_upright_with_its_data()
    {
        QFETCH(QString, target);
        QTemporaryDir tmp;
        HeifFile file;
        file.orientation = heif_orientation_rotate_90_cw;
        file.exif = phone_exif(6);
        file.display_p3 = true;
        const QString path = write_test_file(QDir(tmp.path()).filePath(u"IMG_0001.HEIC"_s), make_heif(halves(128, 64), file));

        QStringList lines;
        const RunOutcome outcome = convert(path, target, false, &lines);

        QCOMPARE(outcome.message, u"Converted 1 images."_s);
        QCOMPARE(lines, QStringList());
        QVERIFY(!QFile::exists(path));
        const QString written = QDir(tmp.path()).filePath(u"IMG_0001."_s + target);
        QByteArray exif_block;
        const bool modern = target == u"avif" || target == u"jxl";
        const QImage image = modern ? decode_modern(written, &exif_block) : read_image(written, Orientation::AsStored);
        // Turned once, clockwise: the left half is now on top.
        QCOMPARE(image.size(), QSize(64, 128));
        QVERIFY(reddish(image.pixel(32, 10)));
        QVERIFY(bluish(image.pixel(32, 118)));
        QCOMPARE(image.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65);
        const Exiv2::ExifData exif = modern ? exif_of_block(exif_block) : exif_of_file(written);
        QCOMPARE(exif_value(exif, "Exif.Image.Orientation"), u"1"_s);
        QCOMPARE(exif_value(exif, "Exif.Photo.DateTimeOriginal"), u"2024:05:03 10:20:30"_s);
        QCOMPARE(exif_value(exif, "Exif.GPSInfo.GPSLatitude"), u"38/1 42/1 0/1"_s);
    }

    // 10-bit samples keep 16 bits where the target holds them and are rounded to 8 elsewhere.
    void deep_samples_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("value");
        // 341 of 1023 is a third: 21845 of 65535, and 85 of 255.
        QTest::newRow("png keeps 16 bits") << u"png"_s << 64 << 21845;
        QTest::newRow("tiff keeps 16 bits") << u"tiff"_s << 64 << 21845;
        QTest::newRow("jpg rounds to 8") << u"jpg"_s << 32 << 85;
    }

    void deep_samples()
    {
        QFETCH(QString, target);
        QFETCH(int, depth);
        QFETCH(int, value);
        QTemporaryDir tmp;
        HeifFile file;
        file.bit_depth = 10;
        file.deep_value = 341;
        const QString path = write_test_file(QDir(tmp.path()).filePath(u"deep.heic"_s), make_heif(halves(64, 64), file));

        QCOMPARE(convert(path, target, true).message, u"Converted 1 images."_s);

        const QImage image = read_image(QDir(tmp.path()).filePath(u"deep."_s + target), Orientation::AsStored);
        QCOMPARE(image.depth(), depth);
        // The encoding is lossy: within a 10-bit step or so.
        const int found = depth == 64 ? int(image.pixelColor(5, 5).rgba64().green()) : qGreen(image.pixel(5, 5));
        QVERIFY2(qAbs(found - value) <= (depth == 64 ? 200 : 1), qPrintable(QString::number(found)));
    }

    // 16-bit pixels, with and without alpha, go through JPEG XL at 16 bits.
    void deep_pixels_through_jpeg_xl_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("RGB") << false;
        QTest::newRow("RGBA") << true;
    }

    void deep_pixels_through_jpeg_xl()
    {
        QFETCH(bool, alpha);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QImage image(32, 32, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        image.fill(QColor::fromRgba64(21845, 43690, 1000, 65535));
        const QString path = write_test_file(dir.filePath(u"deep.png"_s), encoded_image(image, "png"));

        QCOMPARE(convert(path, u"jxl"_s, false).message.section(u'\n', 0, 0), u"Converted 1 images."_s);
        QCOMPARE(convert(dir.filePath(u"deep.jxl"_s), u"png"_s, false).message.section(u'\n', 0, 0),
                 u"Converted 1 images."_s);

        const QImage back = read_image(path, Orientation::AsStored);
        QCOMPARE(back.depth(), 64);
        const QRgba64 pixel = back.pixelColor(7, 7).rgba64();
        QVERIFY2(qAbs(int(pixel.red()) - 21845) < 300 && qAbs(int(pixel.green()) - 43690) < 300,
                 qPrintable(u"%1 %2"_s.arg(pixel.red()).arg(pixel.green())));
        QCOMPARE(pixel.alpha(), quint16(65535));
    }

    // Alpha, a colour profile and the source's metadata go into the new formats.
    void new_targets_keep_alpha_profile_and_metadata_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("avif") << u"avif"_s;
        QTest::newRow("jxl") << u"jxl"_s;
    }

    void new_targets_keep_alpha_profile_and_metadata()
    {
        QFETCH(QString, target);
        QTemporaryDir tmp;
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(qRgba(200, 120, 40, 255));
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
        image.setColorSpace(QColorSpace::AdobeRgb);
        const QString path = write_test_file(QDir(tmp.path()).filePath(u"logo.png"_s), encoded_image(image, "png"));
        {
            auto png = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
            png->readMetadata();
            Exiv2::ExifData exif;
            exif["Exif.Photo.DateTimeOriginal"] = "2023:01:02 03:04:05";
            png->setExifData(exif);
            png->writeMetadata();
        }

        QStringList lines;
        QCOMPARE(convert(path, target, true, &lines).message, u"Converted 1 images."_s);
        QCOMPARE(lines, QStringList());

        QByteArray exif;
        const QImage written = decode_modern(QDir(tmp.path()).filePath(u"logo."_s + target), &exif);
        QCOMPARE(written.size(), QSize(64, 64));
        QVERIFY(written.hasAlphaChannel());
        QVERIFY(qAlpha(written.pixel(10, 10)) < 16);
        QVERIFY(qAlpha(written.pixel(10, 50)) > 240);
        QCOMPARE(written.colorSpace().primaries(), QColorSpace::Primaries::AdobeRgb);
        QCOMPARE(exif_value(exif_of_block(exif), "Exif.Photo.DateTimeOriginal"), u"2023:01:02 03:04:05"_s);
    }

    // A JPEG goes into JPEG XL without loss: converted back, it is the same file, byte for byte.
    // Its EXIF orientation becomes the JPEG XL file's own, so the picture shows upright.
    void jpeg_comes_back_from_jpeg_xl_byte_for_byte()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QByteArray jpeg = encoded_image(halves(64, 32), "jpeg");
        const QByteArray tiff = phone_exif(6);
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
        jpeg.insert(2, QByteArray::fromHex("ffe1") + char((app1.size() + 2) >> 8) + char((app1.size() + 2) & 0xFF) + app1);
        const QString path = write_test_file(dir.filePath(u"photo.jpg"_s), jpeg);

        QVERIFY(convert(path, u"jxl"_s, false).message.startsWith(u"Converted 1 images."_s));
        const QString jxl = dir.filePath(u"photo.jxl"_s);
        const QImage shown = decode_modern(jxl);
        QCOMPARE(shown.size(), QSize(32, 64));
        QVERIFY(reddish(shown.pixel(16, 5)));

        QVERIFY(convert(jxl, u"jpg"_s, false).message.startsWith(u"Converted 1 images."_s));
        QCOMPARE(read_test_file(path), jpeg);
        QVERIFY(!QFile::exists(jxl));
    }

    // A grid of tiles converts whole; one that makes more pixels than the limit, whatever its size
    // box says, is refused from its boxes before a tile is decoded.
    void image_grids_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");  // empty: converts
        QTest::newRow("2 x 2 tiles") << make_grid_heif({}) << QString();
        GridFile understated;
        understated.ispe = QSize(64, 64);
        QTest::newRow("2 x 2 tiles claiming 64 x 64") << make_grid_heif(understated) << QString();
        GridFile bomb{40, 40, 512, QSize(20480, 20480), QSize(64, 64)};
        QTest::newRow("grid of 20480 x 20480 claiming 64 x 64")
            << make_grid_heif(bomb) << u"the image is too large (20480 x 20480 pixels; at most 268 megapixels are converted)"_s;
        bomb.output = QSize(64, 64);
        QTest::newRow("64 x 64 grid of 1600 tiles of 512")
            << make_grid_heif(bomb) << u"the image is too large (20480 x 20480 pixels; at most 268 megapixels are converted)"_s;
        GridFile endless;
        endless.tiles_are_the_grid = true;
        QTest::newRow("grid made of itself") << make_grid_heif(endless) << u"the image is built of images nested too deeply"_s;
    }

    void image_grids()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString path = write_test_file(QDir(tmp.path()).filePath(u"grid.heic"_s), bytes);
        QStringList lines;

        const RunOutcome outcome = convert(path, u"png"_s, true, &lines);

        if (reason.isEmpty()) {
            QCOMPARE(lines, QStringList());
            QCOMPARE(outcome.message, u"Converted 1 images."_s);
            const QImage image = read_image(QDir(tmp.path()).filePath(u"grid.png"_s), Orientation::AsStored);
            QCOMPARE(image.size(), QSize(128, 128));
            // Each tile is red on its left half, blue on its right.
            QVERIFY(reddish(image.pixel(80, 100)));
            QVERIFY(bluish(image.pixel(50, 100)));
            // The memory held while decoding is that of the output, whatever the size box says.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            MemoryBudget budget(qint64(1) << 30);
            const image_decoding::Decoded decoded = image_decoding::decode(file, &budget);
            QCOMPARE(decoded.image.size(), QSize(128, 128));
            QVERIFY(budget.peak() >= image_decoding::working_memory(QSize(128, 128), 4));
        } else {
            QCOMPARE(lines, QStringList{u"Failed to convert grid.heic: "_s + reason});
            QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{u"grid.heic"_s});
        }
    }

    // A file of the general brand "mif1" converts by the brand of its coding, as the others;
    // one holding several images is kept.
    void general_brand_files_convert_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        HeifFile avif;
        avif.compression = heif_compression_AV1;
        HeifFile burst;
        burst.images = 2;
        QTest::newRow("HEIC") << with_general_brand(make_heif(halves(64, 32), {})) << QString();
        QTest::newRow("AVIF") << with_general_brand(make_heif(halves(64, 32), avif)) << QString();
        QTest::newRow("HEIC collection") << with_general_brand(make_heif(halves(64, 32), burst))
                                         << u"photo.heic holds 2 images; only the first was converted, the file is kept"_s;
    }

    void general_brand_files_convert()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QTemporaryDir tmp;
        const QString path = write_test_file(QDir(tmp.path()).filePath(u"photo.heic"_s), bytes);
        QStringList lines;

        const RunOutcome outcome = convert(path, u"png"_s, false, &lines);

        QCOMPARE(lines, line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(outcome.message.section(u'\n', 0, 0), u"Converted 1 images."_s);
        QCOMPARE(QFile::exists(path), !line.isEmpty());
        const QImage image = read_image(QDir(tmp.path()).filePath(u"photo.png"_s), Orientation::AsStored);
        QCOMPARE(image.size(), QSize(64, 32));
        QVERIFY(reddish(image.pixel(10, 16)));
    }

    // A size is weighed against the limit without overflowing, up to the largest sides a header
    // can claim.
    void allocation_limit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bytes_per_pixel");
        QTest::addColumn<bool>("fits");
        QTest::newRow("at the limit") << QSize(16384, 16384) << 4 << true;
        QTest::newRow("one row over") << QSize(16384, 16385) << 4 << false;
        QTest::newRow("largest sides") << QSize(INT_MAX, INT_MAX) << 4 << false;
        QTest::newRow("largest sides, deep pixels") << QSize(INT_MAX, INT_MAX) << 16 << false;
    }

    void allocation_limit()
    {
        QFETCH(QSize, size);
        QFETCH(int, bytes_per_pixel);
        QFETCH(bool, fits);
        QCOMPARE(image_decoding::fits_allocation_limit(size, bytes_per_pixel), fits);
        QVERIFY(image_decoding::working_memory(size, bytes_per_pixel) >= qint64(size.width()) * size.height());
    }

    // Damaged files fail with a reason and stay as they are; a claimed size beyond the limit is
    // refused before anything is decoded.
    void hostile_files_fail_cleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray heic = make_heif(halves(64, 64), {});
        HeifFile avif_file;
        avif_file.compression = heif_compression_AV1;
        const QByteArray avif = make_heif(halves(64, 64), avif_file);
        QBuffer jxl_buffer;
        jxl_buffer.open(QIODevice::WriteOnly);
        jxl_coding::encode(jxl_buffer, halves(64, 64), {}, 1);
        const QByteArray jxl = jxl_buffer.data();
        // The image's size box ("ispe") claims 30000 x 30000 pixels.
        QByteArray huge = heic;
        const qsizetype ispe = huge.indexOf("ispe");
        qToBigEndian(quint32(30000), huge.data() + ispe + 8);
        qToBigEndian(quint32(30000), huge.data() + ispe + 12);

        QTest::newRow("empty heic") << u"empty.heic"_s << QByteArray() << u"the file is empty"_s;
        QTest::newRow("heic cut in half") << u"cut.heic"_s << heic.left(heic.size() / 2) << QString();
        QTest::newRow("avif cut in half") << u"cut.avif"_s << avif.left(avif.size() / 2) << QString();
        QTest::newRow("jxl cut in half") << u"cut.jxl"_s << jxl.left(jxl.size() / 2) << u"the file is truncated"_s;
        QTest::newRow("jxl signature only") << u"sig.jxl"_s << QByteArray::fromHex("ff0a") << u"the file is truncated"_s;
        QTest::newRow("file-type box only") << u"box.heic"_s << heic.left(32) << QString();
        QTest::newRow("heic claiming 900 megapixels") << u"huge.heic"_s << huge
                                                      << u"the image is too large (30000 x 30000 pixels; at most 268 megapixels are converted)"_s;
        QByteArray garbage = avif;
        for (qsizetype i = avif.size() / 2; i < avif.size(); i += 7)
            garbage[i] = char(garbage[i] ^ 0x5A);
        QTest::newRow("avif with scrambled data") << u"noise.avif"_s << garbage << QString();
    }

    void hostile_files_fail_cleanly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString path = write_test_file(QDir(tmp.path()).filePath(name), bytes);
        QStringList lines;

        const RunOutcome outcome = convert(path, u"png"_s, false, &lines);

        QCOMPARE(read_test_file(path), bytes);
        QCOMPARE(lines.size(), 1);
        const QString prefix = u"Failed to convert %1: "_s.arg(name);
        QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
        if (!reason.isEmpty())
            QCOMPARE(lines.first(), prefix + reason);
        else
            QVERIFY(lines.first().size() > prefix.size() + 5);
        QVERIFY(outcome.kind != RunOutcome::Kind::Information);
    }
};

QTEST_GUILESS_MAIN(TestPhoneAndWebFormats)
#include "test_phone_and_web_formats.moc"
