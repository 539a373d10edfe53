#include "converting/convert_run.h"
#include "converting/ico_encoding.h"
#include "converting/image_conversion.h"
#include "converting/output_file.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

QString write_bytes(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    return write_test_file(dir.filePath(name), bytes);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot encode test image");
    return bytes;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList all_entries(const QDir &dir)
{
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray content_format(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&file);
}

// The largest image in the file: an icon holds several.
QImage read_image(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage largest = reader.read();
    while (reader.jumpToNextImage()) {
        const QImage next = reader.read();
        if (next.width() > largest.width())
            largest = next;
    }
    return largest;
}

bool near(QRgb actual, QRgb expected, int tolerance = 12)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// Left half one colour, right half another: blocks large enough for JPEG to keep them.
QImage two_halves(QRgb left, QRgb right, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(32, 16, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 16 ? left : right);
    }
    return image;
}

// Two 1x1 frames from a two-colour palette: red, then blue.
QByteArray two_frame_gif()
{
    return QByteArray::fromHex("474946383961" "01000100" "800000" "ff0000" "0000ff"
                               "2c00000000010001000002024401" "00"
                               "2c00000000010001000002024c01" "00"
                               "3b");
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims width x height pixels, with a valid checksum.
QByteArray png_claiming(quint32 width, quint32 height)
{
    QByteArray png = encoded(QImage(4, 4, QImage::Format_RGB32), "png");
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// Orientation 6: shown turned 90 degrees clockwise.
QByteArray with_exif_orientation_6(const QByteArray &jpeg)
{
    const QByteArray tiff = QByteArray::fromHex("49492a0008000000" "0100" "120103000100000006000000" "00000000");
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF)).append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

class TestConvertImage : public QObject
{
    Q_OBJECT

private slots:
    void targets_data()
    {
        QTest::addColumn<QString>("source_name");
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<QString>("expected_name");
        QTest::addColumn<QByteArray>("expected_format");
        QTest::newRow("png to jpg") << u"logo.png"_s << QByteArray("png") << u"jpg"_s << false << u"logo.jpg"_s << QByteArray("jpeg");
        QTest::newRow("png to jpeg") << u"logo.png"_s << QByteArray("png") << u"jpeg"_s << true << u"logo.jpeg"_s << QByteArray("jpeg");
        QTest::newRow("dotted stem") << u"photo.final.jpg"_s << QByteArray("jpeg") << u"png"_s << false << u"photo.final.png"_s << QByteArray("png");
        QTest::newRow("webp") << u"a.png"_s << QByteArray("png") << u"webp"_s << false << u"a.webp"_s << QByteArray("webp");
        QTest::newRow("bmp") << u"a.png"_s << QByteArray("png") << u"bmp"_s << true << u"a.bmp"_s << QByteArray("bmp");
        QTest::newRow("tiff") << u"a.webp"_s << QByteArray("webp") << u"tiff"_s << false << u"a.tiff"_s << QByteArray("tiff");
        QTest::newRow("ico") << u"a.bmp"_s << QByteArray("bmp") << u"ico"_s << false << u"a.ico"_s << QByteArray("ico");
        QTest::newRow("decoded by content") << u"really-png.jpg"_s << QByteArray("png") << u"webp"_s << false << u"really-png.webp"_s << QByteArray("webp");
        QTest::newRow("upper-case source extension") << u"SCAN.TIFF"_s << QByteArray("tiff") << u"png"_s << false << u"SCAN.png"_s << QByteArray("png");
    }

    void targets()
    {
        QFETCH(QString, source_name);
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QFETCH(bool, keep_old);
        QFETCH(QString, expected_name);
        QFETCH(QByteArray, expected_format);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString source = write_bytes(dir, source_name, encoded(two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200)), source_format));
        const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(source, permissions));

        const ConversionResult result = convert_image(source, target, keep_old);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.written_path, dir.filePath(expected_name));
        QCOMPARE(content_format(result.written_path), expected_format);
        QCOMPARE(read_image(result.written_path).size(), QSize(32, 16));
        // The temporary file it was written through is private; the result is not.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(result.written_path) & others, permissions & others);
        QStringList expected_entries{expected_name};
        if (keep_old)
            expected_entries.append(source_name);
        expected_entries.sort();
        QCOMPARE(all_entries(dir), expected_entries);
    }

    void jpeg_drops_alpha_without_blending_data()
    {
        QTest::addColumn<QImage>("source");
        const QRgb clear_red = qRgba(220, 40, 40, 0);
        const QRgb half_blue = qRgba(40, 40, 220, 128);
        const QImage argb = two_halves(clear_red, half_blue);
        QTest::newRow("RGBA") << argb;
        QTest::newRow("16-bit RGBA") << argb.convertToFormat(QImage::Format_RGBA64);
        QImage palette(32, 16, QImage::Format_Indexed8);
        palette.setColorTable({clear_red, half_blue});
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x)
                palette.setPixel(x, y, x < 16 ? 0 : 1);
        }
        QTest::newRow("palette with transparency") << palette;
    }

    void jpeg_drops_alpha_without_blending()
    {
        QFETCH(QImage, source);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), u"logo.png"_s, encoded(source, "png"));

        const ConversionResult result = convert_image(path, u"jpg"_s, false);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        QVERIFY(!written.hasAlphaChannel());
        QVERIFY2(near(written.pixel(4, 8), qRgb(220, 40, 40)), qPrintable(QString::number(written.pixel(4, 8), 16)));
        QVERIFY2(near(written.pixel(28, 8), qRgb(40, 40, 220)), qPrintable(QString::number(written.pixel(28, 8), 16)));
        QVERIFY(!QFile::exists(path));
    }

    void taken_names_are_never_replaced()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString source = write_bytes(dir, u"photo.jpg"_s, encoded(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "jpeg"));
        const QString taken = write_bytes(dir, u"photo.png"_s, "not mine to touch");
        const QString also_taken = write_bytes(dir, u"photo_1.png"_s, "nor this");

        const ConversionResult result = convert_image(source, u"png"_s, false);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.written_path, dir.filePath(u"photo_2.png"_s));
        QCOMPARE(result.notes, QStringList{u"photo.png already exists, so photo.jpg was converted to photo_2.png"_s});
        QCOMPARE(read_all(taken), QByteArray("not mine to touch"));
        QCOMPARE(read_all(also_taken), QByteArray("nor this"));
        QCOMPARE(content_format(result.written_path), QByteArray("png"));
        QVERIFY(!QFile::exists(source));
    }

    void source_already_in_target_format_is_left_alone()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QByteArray bytes = encoded(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "png");
        const QString source = write_bytes(dir, u"logo.png"_s, bytes);

        const ConversionResult result = convert_image(source, u"png"_s, false);

        QVERIFY(!result.written());
        QCOMPARE(result.error, u"already in the PNG format, left as it is"_s);
        QCOMPARE(read_all(source), bytes);
        QCOMPARE(all_entries(dir), QStringList{u"logo.png"_s});
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QImage picture = two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200)).scaled(320, 160);
        const QByteArray jpeg = encoded(picture, "jpeg");
        const QByteArray png = encoded(picture, "png");
        QByteArray broken_checksum = png;
        broken_checksum[29] = char(broken_checksum[29] ^ 0xFF);  // the header chunk's CRC
        QTest::newRow("text named png") << u"fake.png"_s << QByteArray("just some text\n") << u"Unsupported image format"_s;
        QTest::newRow("zero bytes") << u"empty.jpg"_s << QByteArray() << u"the file is empty"_s;
        QTest::newRow("truncated jpeg") << u"cut.jpg"_s << jpeg.left(jpeg.size() / 2) << u"the file is truncated"_s;
        QTest::newRow("jpeg cut in its headers") << u"cut.jpg"_s << jpeg.left(40) << u"the file is truncated"_s;
        QTest::newRow("truncated png") << u"cut.png"_s << png.left(png.size() / 2) << u"Unable to read image data"_s;
        QTest::newRow("broken png checksum") << u"crc.png"_s << broken_checksum << u"Unable to read image data"_s;
        QTest::newRow("truncated gif") << u"cut.gif"_s << two_frame_gif().left(31) << u"the file is truncated"_s;
        const QByteArray webp = encoded(picture, "webp");
        QTest::newRow("truncated webp") << u"cut.webp"_s << webp.left(webp.size() - 10) << u"the file is truncated"_s;
        const QByteArray bmp = encoded(picture, "bmp");
        QTest::newRow("truncated bmp") << u"cut.bmp"_s << bmp.left(bmp.size() - 100) << u"the file is truncated"_s;
        QTest::newRow("decompression bomb") << u"bomb.png"_s << png_claiming(100000, 100000)
                                            << u"the image is too large (100000 x 100000 pixels; at most 268 megapixels are converted)"_s;
        QTest::newRow("listed, then deleted") << u"gone.png"_s << QByteArray() << u"No such file or directory"_s;
        QTest::newRow("unreadable") << u"locked.png"_s << png << u"Permission denied"_s;
    }

    void bad_input()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QString path = dir.filePath(name);
        if (name != u"gone.png")
            write_bytes(dir, name, bytes);
        if (name == u"locked.png") {
#ifdef Q_OS_UNIX
            if (::geteuid() == 0)
                QSKIP("file permissions do not stop root from reading");
#endif
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }

        const ConversionResult result = convert_image(path, u"tiff"_s, false);

        QVERIFY(!result.written());
        QCOMPARE(result.error, error);
        QCOMPARE(all_entries(dir), name == u"gone.png" ? QStringList() : QStringList{name});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(read_all(path), bytes);
    }

    void failed_encode_leaves_nothing_behind()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const auto fail_half_way = [](QIODevice &device) {
            device.write(QByteArray(4096, 'x'));
            return u"disk full"_s;
        };

        const output_file::Placed placed = output_file::write_new(dir.filePath(u"out.png"_s), fail_half_way,
                                                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner, true);

        QCOMPARE(placed.error, u"disk full"_s);
        QCOMPARE(placed.path, QString());
        QCOMPARE(all_entries(dir), QStringList());
    }

    void upright_and_first_frame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QRgb>("colour");
        const QByteArray jpeg = encoded(two_halves(qRgb(220, 30, 30), qRgb(30, 30, 220), QImage::Format_RGB32), "jpeg");
        // Turned clockwise, the left half comes to the top.
        QTest::newRow("EXIF orientation") << u"turned.jpg"_s << with_exif_orientation_6(jpeg) << QSize(16, 32)
                                          << QPoint(8, 4) << qRgb(220, 30, 30);
        QTest::newRow("animated GIF gives its first frame") << u"anim.gif"_s << two_frame_gif() << QSize(1, 1)
                                                            << QPoint(0, 0) << qRgb(255, 0, 0);
        QImage square(300, 300, QImage::Format_RGB32);
        square.fill(qRgb(30, 160, 30));
        QTest::newRow("icon gives its largest image") << u"app.ico"_s << ico_encoding::encode(square)
                                                      << QSize(256, 256) << QPoint(128, 128) << qRgb(30, 160, 30);
    }

    void upright_and_first_frame()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QPoint, probe);
        QFETCH(QRgb, colour);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), name, bytes);

        const ConversionResult result = convert_image(path, u"png"_s, true);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        QCOMPARE(written.size(), size);
        QVERIFY2(near(written.pixel(probe), colour), qPrintable(QString::number(written.pixel(probe), 16)));
    }

    void colour_profile_data()
    {
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("profile_kept");
        QTest::newRow("png") << QByteArray("jpeg") << u"png"_s << true;
        QTest::newRow("jpg") << QByteArray("png") << u"jpg"_s << true;
        QTest::newRow("webp") << QByteArray("png") << u"webp"_s << true;
        QTest::newRow("tiff") << QByteArray("png") << u"tiff"_s << true;
        QTest::newRow("bmp gets sRGB pixels") << QByteArray("png") << u"bmp"_s << false;
    }

    void colour_profile()
    {
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QFETCH(bool, profile_kept);
        QTemporaryDir tmp;
        const QRgb adobe = qRgb(60, 160, 200);
        QImage image = two_halves(adobe, adobe, QImage::Format_RGB32);
        image.setColorSpace(QColorSpace::AdobeRgb);
        const QString path = write_bytes(QDir(tmp.path()), u"wide.src"_s, encoded(image, source_format));

        const ConversionResult result = convert_image(path, target, true);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        if (profile_kept) {
            QCOMPARE(written.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
            QVERIFY(near(written.pixel(8, 8), adobe, 3));
        } else {
            const QRgb srgb = QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace::SRgb).map(adobe);
            QVERIFY(!near(srgb, adobe, 10));  // the probe colour differs visibly between the two
            QVERIFY2(near(written.pixel(8, 8), srgb, 2), qPrintable(QString::number(written.pixel(8, 8), 16)));
        }
    }

    void icon_sizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::newRow("large, not square")
            << QSize(1000, 800) << QList<QSize>{{16, 13}, {32, 26}, {48, 38}, {256, 205}};
        QTest::newRow("large, portrait") << QSize(400, 1600) << QList<QSize>{{4, 16}, {8, 32}, {12, 48}, {64, 256}};
        QTest::newRow("exactly 256") << QSize(256, 256) << QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}};
        QTest::newRow("between the sizes") << QSize(40, 40) << QList<QSize>{{16, 16}, {32, 32}, {40, 40}};
        QTest::newRow("smaller than all") << QSize(10, 6) << QList<QSize>{{10, 6}};
        QTest::newRow("a thin line") << QSize(3000, 2) << QList<QSize>{{16, 1}, {32, 1}, {48, 1}, {256, 1}};
    }

    void icon_sizes()
    {
        QFETCH(QSize, source);
        QFETCH(QList<QSize>, sizes);
        QCOMPARE(ico_encoding::icon_sizes(source), sizes);
    }

    void icon_opens_in_other_decoders()
    {
        QTemporaryDir tmp;
        QImage logo(1000, 800, QImage::Format_ARGB32);
        logo.fill(Qt::transparent);
        for (int y = 200; y < 600; ++y) {
            for (int x = 250; x < 750; ++x)
                logo.setPixel(x, y, qRgba(210, 170, 50, 255));
        }
        const QString path = write_bytes(QDir(tmp.path()), u"logo.png"_s, encoded(logo, "png"));

        const ConversionResult result = convert_image(path, u"ico"_s, true);
        QCOMPARE(result.error, QString());

        QImageReader reader(result.written_path, "ico");
        QCOMPARE(reader.imageCount(), 4);
        QList<QSize> sizes;
        for (int index = 0; index < reader.imageCount(); ++index) {
            QVERIFY(reader.jumpToImage(index));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), qRgba(210, 170, 50, 255));
            sizes.append(image.size());
        }
        QCOMPARE(sizes, ico_encoding::icon_sizes(QSize(1000, 800)));

        const QString identify = QStandardPaths::findExecutable(u"identify"_s);
        if (identify.isEmpty())
            QSKIP("ImageMagick's identify is not installed");
        QProcess process;
        process.start(identify, {u"-format"_s, u"%m %wx%h\\n"_s, result.written_path});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QString());
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"ICO 16x13"_s, u"ICO 32x26"_s, u"ICO 48x38"_s, u"PNG 256x205"_s}));
    }

    // Qt's own allocation limit (128 MB) refuses such a photo; ours admits it.
    void hundred_megapixel_photo()
    {
        QTemporaryDir tmp;
        QString path;
        {
            QImage photo(10000, 10000, QImage::Format_RGB32);
            photo.fill(qRgb(90, 120, 150));
            path = write_bytes(QDir(tmp.path()), u"huge.jpg"_s, encoded(photo, "jpeg"));
        }
        const ConversionResult result = convert_image(path, u"webp"_s, true);
        QCOMPARE(result.error, QString());
        QCOMPARE(QImageReader(result.written_path).size(), QSize(10000, 10000));
    }

    void run_counts_reports_and_goes_on()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QByteArray png = encoded(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "png");
        const QStringList files{write_bytes(dir, u"one.png"_s, png), write_bytes(dir, u"fake.png"_s, "text"),
                                write_bytes(dir, u"three.png"_s, png), write_bytes(dir, u"same.jpg"_s, "x")};
        QStringList lines;

        const RunOutcome outcome = convert_files({files, u"JPG"_s, false}, [&lines](const QString &line) { lines.append(line); });

        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        QCOMPARE(outcome.title, u"Success"_s);
        QCOMPARE(outcome.message, u"Converted 2 images."_s);
        QVERIFY(outcome.clear_list);
        QCOMPARE(lines, (QStringList{u"Failed to convert fake.png: Unsupported image format"_s,
                                     u"Failed to convert same.jpg: already in the JPEG format, left as it is"_s}));
        QCOMPARE(all_entries(dir), (QStringList{u"fake.png"_s, u"one.jpg"_s, u"same.jpg"_s, u"three.jpg"_s}));

        const RunOutcome empty = convert_files({{}, u"png"_s, false}, [](const QString &) { QFAIL("no line expected"); });
        QCOMPARE(empty.kind, RunOutcome::Kind::Warning);
        QCOMPARE(empty.title, u"Warning"_s);
        QCOMPARE(empty.message, u"No files selected."_s);
        QVERIFY(!empty.clear_list);
    }
};

QTEST_GUILESS_MAIN(TestConvertImage)
#include "test_convert_image.moc"
