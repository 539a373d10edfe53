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
#include <jxl/encode.h>
#include <libheif/heif.h>

#include <memory>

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

struct HeifFile
{
    heif_compression_format compression = heif_compression_HEVC;
    heif_orientation orientation = heif_orientation_normal;  // stored as the file's own turning
    QByteArray exif;
    bool display_p3 = false;
    int images = 1;
    int bit_depth = 8;  // 10: one grey value in 10-bit samples, at the highest quality
    quint16 deep_value = 0;
};

heif_error write_bytes(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// A HEIF or AVIF file of image, made as a phone or an encoder would make one.
QByteArray make_heif(const QImage &source, const HeifFile &file)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context.get(), file.compression, &encoder);
    const bool deep = file.bit_depth > 8;
    heif_encoder_set_lossy_quality(encoder, deep ? 100 : 90);
    for (int index = 0; index < file.images; ++index) {
        const QImage image = source.convertToFormat(QImage::Format_RGB888);
        heif_image *picture = nullptr;
        heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), file.bit_depth);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < image.height(); ++y) {
            if (deep) {
                auto *samples = reinterpret_cast<quint16 *>(plane + stride * y);
                for (int x = 0; x < image.width() * 3; ++x)
                    samples[x] = qToLittleEndian(file.deep_value);
            } else {
                std::memcpy(plane + stride * y, image.constScanLine(y), size_t(image.width() * 3));
            }
        }
        heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
        nclx->color_primaries = file.display_p3 ? heif_color_primaries_SMPTE_EG_432_1 : heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(picture, nclx);
        heif_encoding_options *options = heif_encoding_options_alloc();
        options->image_orientation = file.orientation;
        options->output_nclx_profile = nclx;
        heif_image_handle *handle = nullptr;
        const heif_error error = heif_context_encode_image(context.get(), picture, encoder, options, &handle);
        if (error.code != heif_error_Ok)
            qFatal("libheif could not make the fixture: %s", error.message);
        if (!file.exif.isEmpty())
            heif_context_add_exif_metadata(context.get(), handle, file.exif.constData(), int(file.exif.size()));
        heif_image_handle_release(handle);
        heif_encoding_options_free(options);
        heif_nclx_color_profile_free(nclx);
        heif_image_release(picture);
    }
    heif_encoder_release(encoder);
    QByteArray bytes;
    heif_writer writer{1, write_bytes};
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

// A JPEG XL animation of two frames.
QByteArray two_frame_jxl()
{
    std::unique_ptr<JxlEncoder, decltype(&JxlEncoderDestroy)> encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = 16;
    info.ysize = 16;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_FALSE;
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
    JxlEncoderSetBasicInfo(encoder.get(), &info);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder.get(), &srgb);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (const uchar value : {uchar(40), uchar(200)}) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = 1;
        JxlEncoderSetFrameHeader(settings, &header);
        const QByteArray pixels(16 * 16 * 3, char(value));
        JxlEncoderAddImageFrame(settings, &format, pixels.constData(), size_t(pixels.size()));
    }
    JxlEncoderCloseInput(encoder.get());
    QByteArray bytes(1 << 16, Qt::Uninitialized);
    uint8_t *next = reinterpret_cast<uint8_t *>(bytes.data());
    size_t room = size_t(bytes.size());
    if (JxlEncoderProcessOutput(encoder.get(), &next, &room) != JXL_ENC_SUCCESS)
        qFatal("libjxl could not make the fixture");
    bytes.resize(bytes.size() - qsizetype(room));
    return bytes;
}

// Red on the left half, blue on the right: where the halves end up shows how the picture turned.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(220, 30, 30) : qRgb(30, 30, 220));
    }
    return image;
}

// ISO base media boxes, big-endian, for the files written by hand below.
QByteArray be(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray box(const char *type, const QByteArray &body)
{
    return be(quint64(8 + body.size()), 4) + QByteArray(type, 4) + body;
}

QByteArray full_box(const char *type, int version, quint32 flags, const QByteArray &body)
{
    return box(type, be(quint64(version), 1) + be(flags, 3) + body);
}

// The contents of one box of a file libheif wrote (the first of its type), with its header.
QByteArray box_of(const QByteArray &file, const char *type)
{
    const qsizetype at = file.indexOf(QByteArray(type, 4)) - 4;
    if (at < 0)
        qFatal("no %s box", type);
    return file.mid(at, qFromBigEndian<quint32>(file.constData() + at));
}

// A HEIF file whose primary image is a grid of rows x columns tiles, laid out as phones lay
// out theirs, made box by box (libheif writes no grids). Every tile is the same coded picture
// of tile x tile pixels; the grid's data give the output size and its size box "ispe".
struct GridFile
{
    int rows = 2;
    int columns = 2;
    int tile = 64;
    QSize output{128, 128};
    QSize ispe{128, 128};
    bool tiles_are_the_grid = false;  // a grid made of itself
};

QByteArray make_grid_heif(const GridFile &grid)
{
    const QByteArray coded = make_heif(halves(grid.tile, grid.tile), {});
    const QByteArray mdat = box_of(coded, "mdat");
    const QByteArray picture = mdat.mid(8);
    const bool wide = grid.output.width() > 0xFFFF || grid.output.height() > 0xFFFF;
    const QByteArray grid_data = be(0, 1) + be(wide ? 1 : 0, 1) + be(quint64(grid.rows - 1), 1) + be(quint64(grid.columns - 1), 1)
        + be(quint64(grid.output.width()), wide ? 4 : 2) + be(quint64(grid.output.height()), wide ? 4 : 2);
    QByteArray tiles;
    for (int i = 0; i < grid.rows * grid.columns; ++i)
        tiles += be(grid.tiles_are_the_grid ? 1 : 2, 2);  // the same item each time
    const auto infe = [](int id, const char *type, bool hidden) {
        return full_box("infe", 2, hidden ? 1 : 0, be(quint64(id), 2) + be(0, 2) + QByteArray(type, 4));
    };
    const auto ispe = [](QSize size) { return full_box("ispe", 0, 0, be(quint64(size.width()), 4) + be(quint64(size.height()), 4)); };
    // Properties: 1 the tile's coding, 2 the tile's size, 3 the grid's size.
    const QByteArray properties = box("ipco", box_of(coded, "hvcC") + ispe(QSize(grid.tile, grid.tile)) + ispe(grid.ispe))
        + full_box("ipma", 0, 0, be(2, 4) + be(1, 2) + be(1, 1) + be(3, 1) + be(2, 2) + be(2, 1) + be(0x81, 1) + be(2, 1));
    const auto meta = [&](quint64 picture_at) {
        // Item 1, the grid, has its data in the item data box; item 2, the tile, in the file.
        const QByteArray locations = full_box("iloc", 1, 0, be(0x44, 1) + be(0, 1) + be(2, 2)
            + be(1, 2) + be(1, 2) + be(0, 2) + be(1, 2) + be(0, 4) + be(quint64(grid_data.size()), 4)
            + be(2, 2) + be(0, 2) + be(0, 2) + be(1, 2) + be(picture_at, 4) + be(quint64(picture.size()), 4));
        return full_box("meta", 0, 0,
                        full_box("hdlr", 0, 0, be(0, 4) + "pict" + QByteArray(13, '\0'))
                            + full_box("pitm", 0, 0, be(1, 2))
                            + full_box("iinf", 0, 0, be(2, 2) + infe(1, "grid", false) + infe(2, "hvc1", true))
                            + full_box("iref", 0, 0, box("dimg", be(1, 2) + be(quint64(grid.rows * grid.columns), 2) + tiles))
                            + box("iprp", properties) + box("idat", grid_data) + locations);
    };
    const QByteArray ftyp = box("ftyp", "heic" + be(0, 4) + "mif1heic");
    const quint64 picture_at = quint64(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(picture_at) + mdat;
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

QImage read_image(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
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
        const QImage image = modern ? decode_modern(written, &exif_block) : read_image(written);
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

        const QImage image = read_image(QDir(tmp.path()).filePath(u"deep."_s + target));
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

        const QImage back = read_image(path);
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

    void multi_image_sources_are_kept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("images");
        HeifFile burst;
        burst.images = 2;
        QTest::newRow("HEIF collection") << u"burst.heic"_s << make_heif(halves(32, 32), burst) << 2;
        QTest::newRow("JPEG XL animation") << u"anim.jxl"_s << two_frame_jxl() << 2;
    }

    void multi_image_sources_are_kept()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, images);
        QTemporaryDir tmp;
        const QString path = write_test_file(QDir(tmp.path()).filePath(name), bytes);
        QStringList lines;

        QCOMPARE(convert(path, u"png"_s, false, &lines).message, u"Converted 1 images."_s);

        QCOMPARE(lines, QStringList{u"%1 holds %2 images; only the first was converted, the file is kept"_s.arg(name).arg(images)});
        QCOMPARE(read_test_file(path), bytes);
        QVERIFY(!read_image(QDir(tmp.path()).filePath(QFileInfo(name).completeBaseName() + u".png"_s)).isNull());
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
            const QImage image = read_image(QDir(tmp.path()).filePath(u"grid.png"_s));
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
        const QImage image = read_image(QDir(tmp.path()).filePath(u"photo.png"_s));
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
