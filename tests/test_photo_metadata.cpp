/*
 * Builds small photos in memory, converts them with convert_image() and checks what became of
 * their EXIF, XMP, IPTC, colour space, orientation and file dates. A fixture starts as
 * encoded_image(landscape(), ...), gets its metadata through edited() or a hand-made EXIF block,
 * and is written into a temporary folder as the source. The written file is then read back into a
 * Found, by metadata_of() or metadata_in(), and compared key by key with the source, with fixed
 * values or with a second conversion. Exiv2 serves both the fixtures and the checks, so its
 * process-wide XMP state has to be set up before the first test runs.
 */
#include "converting/image_conversion.h"
#include "converting/image_decoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <exiv2/error.hpp>
#include <exiv2/image.hpp>
#include <exiv2/properties.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "image_fixtures.h"
#include "photo_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

// A make whose maker note Exiv2 can write, so that the fixture carries one.
const char *const MAKE = "NIKON CORPORATION";

// Wider than high, with a red left and a blue right half, so that a turned picture shows.
QImage landscape()
{
    QImage image(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 32 ? qRgb(200, 30, 30) : qRgb(30, 30, 200));
    }
    // Not plain sRGB, so that a target which drops the colour profile fails the comparison in
    // travels_with_the_photo().
    image.setColorSpace(QColorSpace::DisplayP3);
    return image;
}

// The bytes of an image with Exiv2's edit applied, as Exiv2 writes them.
QByteArray edited(const QByteArray &bytes, const std::function<void(Exiv2::Image &)> &edit)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.constData()), bytes.size());
    // Read first, so that edit finds what the image already holds. with_own_layout() and
    // located_photo() build on those tags; without this step they would start from nothing and the
    // write would drop the rest.
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    // The mapped memory belongs to image, which ends with this function, so the bytes are copied
    // into the array here.
    return QByteArray(reinterpret_cast<const char *>(io.mmap()), qsizetype(io.size()));
}

// What a camera and a photo manager leave in a photo.
Exiv2::ExifData camera_exif()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = MAKE;
    exif["Exif.Image.Model"] = "AT-1";
    // Orientation 6 asks the viewer for a quarter turn clockwise: the stored 64x32 picture is
    // shown as 32x64, and its left, red half comes out on top.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.Artist"] = "Jo Quenby";
    exif["Exif.Image.Copyright"] = "(c) 2019 Jo Quenby";
    exif["Exif.Photo.DateTimeOriginal"] = "2019:07:14 16:20:05";
    // The dimensions as stored, before any turn. A conversion that turns the pixels has to swap
    // them to 32 and 64.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(32);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 2964/100";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "2/1 17/1 4020/100";
    // Filled: an image left as QImage makes it holds whatever memory it got, and a fixture of
    // another size each run.
    QImage thumbnail_image(16, 8, QImage::Format_RGB32);
    thumbnail_image.fill(qRgb(90, 120, 150));
    const QByteArray thumbnail = encoded_image(thumbnail_image, "jpeg");
    // Adds a small picture in the old orientation, which a conversion that turns the pixels must
    // not carry along.
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                                            thumbnail.size());
    // The maker note, with a preview of its own.
    exif["Exif.Nikon3.Version"] = "48 50 49 48";
    exif["Exif.Nikon3.ISOSpeed"] = "0 200";
    QImage preview_image(64, 32, QImage::Format_RGB32);
    preview_image.fill(qRgb(150, 120, 90));
    const QByteArray preview = encoded_image(preview_image, "jpeg");
    exif["Exif.NikonPreview.Compression"] = uint16_t(6);
    // The length tag has to agree with the data area attached to the offset tag below, because the
    // two together describe the preview.
    exif["Exif.NikonPreview.JPEGInterchangeFormatLength"] = uint32_t(preview.size());
    exif["Exif.NikonPreview.JPEGInterchangeFormat"] = uint32_t(0);
    // The preview's bytes hang on the offset tag as its data area; the number 0 set above does not
    // point to them.
    exif.findKey(Exiv2::ExifKey("Exif.NikonPreview.JPEGInterchangeFormat"))
        ->setDataArea(reinterpret_cast<const Exiv2::byte *>(preview.constData()), preview.size());
    return exif;
}

// exif beside the tags that lay out a TIFF's pixels.
Exiv2::ExifData with_own_layout(const Exiv2::Image &image, const Exiv2::ExifData &exif)
{
    // Starts from the image's own tags and lays exif over them. A key found in both takes the
    // value from exif; a tag found only in the image, such as a TIFF's strip offsets, survives.
    // Setting exif alone would lose the tags that say where the pixels are.
    Exiv2::ExifData merged = image.exifData();
    for (const auto &datum : exif)
        merged[datum.key()].setValue(&datum.value());
    if (image.mimeType() == "image/tiff")
        Exiv2::ExifThumb(merged).erase();  // a TIFF would hold it as a second page
    return merged;
}

// A photo in the given format with camera_exif() and one keyword each in XMP and IPTC. The two
// keywords differ, so that a test can tell from which block a keyword in the result came.
QByteArray tagged_photo(const char *format)
{
    return edited(encoded_image(landscape(), format), [](Exiv2::Image &image) {
        image.setExifData(with_own_layout(image, camera_exif()));
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.subject"] = "harbour";
        image.setXmpData(xmp);
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Keywords"] = "lighthouse";
        image.setIptcData(iptc);
    });
}

// The three kinds of metadata as copies of their own, which stay valid after the Exiv2 image they
// were read from is gone.
struct Found
{
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
};

// Reads the file into memory first and opens it from there. bytes has to outlive image, which is
// given a pointer into it. For formats Exiv2 cannot open, use metadata_in().
Found metadata_of(const QString &path)
{
    const QByteArray bytes = read_test_file(path);
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.constData()), bytes.size());
    image->readMetadata();
    return {image->exifData(), image->xmpData(), image->iptcData()};
}

// Looks a key up in one of the Exiv2 containers, with the key type that belongs to it. A missing
// key gives a null string, which compares equal to an empty one, so two missing keys also compare
// equal. A test that needs the value to be there has to check that separately.
template<typename Container, typename Key>
QString value_of(const Container &container, const char *key)
{
    const auto datum = container.findKey(Key(key));
    return datum == container.end() ? QString() : QString::fromStdString(datum->toString());
}

QString exif_value(const Found &found, const char *key)
{
    return value_of<Exiv2::ExifData, Exiv2::ExifKey>(found.exif, key);
}

// The items of an XMP list one by one and in their order, so that a test sees an added or doubled
// keyword. A missing key gives an empty list.
QStringList xmp_items(const Found &found, const char *key)
{
    QStringList items;
    const auto datum = found.xmp.findKey(Exiv2::XmpKey(key));
    if (datum != found.xmp.end()) {
        // The index takes its type from count(), so the comparison never mixes signed and unsigned
        // numbers.
        for (decltype(datum->count()) i = 0; i < datum->count(); ++i)
            items.append(QString::fromStdString(datum->toString(i)));
    }
    return items;
}

using photo_fixtures::set_modified;

// The fixed beginning of the note; has_note() expects the reason after it.
QString metadata_note(const QString &name)
{
    return u"Metadata of %1 could not be kept: "_s.arg(name);
}

// True if one note names this file and goes on after the colon. The size check is strict: a note
// that ends right after the fixed beginning, without a reason, does not count.
bool has_note(const ConversionResult &result, const QString &name)
{
    for (const QString &note : result.notes) {
        if (note.startsWith(metadata_note(name)) && note.size() > metadata_note(name).size())
            return true;
    }
    return false;
}

// A little-endian TIFF header pointing at its first directory.
QByteArray tiff_header(quint32 first_directory = 8)
{
    // The length is given because the fourth byte is a zero, which would otherwise end the string.
    // Four bytes of mark and four of offset make 8, so the default offset points right behind the
    // header.
    return QByteArray("II*\0", 4) + le32(first_directory);
}

// One directory entry of 12 bytes: 2 for the tag, 2 for the type, 4 for the count and 4 for the
// value. Data of up to four bytes stands in the last field itself; for longer data the field holds
// its offset from the start of the block. A SHORT of 6 written as a 32-bit number still reads as
// 6, since the low bytes come first.
QByteArray entry(quint16 tag, quint16 type, quint32 count, quint32 value)
{
    return le16(tag) + le16(type) + le32(count) + le32(value);
}

// A directory of entries and the offset of the next one.
QByteArray directory(const QList<QByteArray> &entries, quint32 next)
{
    // A directory takes 2 + 12 * entries + 4 bytes, which is 18 for a single entry. The offsets in
    // broken_exif_data() are counted with this. A next of 0 ends the chain.
    QByteArray bytes = le16(quint16(entries.size()));
    for (const QByteArray &one : entries)
        bytes += one;
    return bytes + le32(next);
}

constexpr quint16 ASCII = 2;
constexpr quint16 SHORT = 3;
constexpr quint16 LONG = 4;
constexpr quint16 TAG_MAKE = 0x010F;
constexpr quint16 TAG_ORIENTATION = 0x0112;
constexpr quint16 TAG_EXIF_DIRECTORY = 0x8769;

// The EXIF block Exiv2 writes for camera_exif().
QByteArray good_exif_block()
{
    Exiv2::Blob blob;
    // Gives the bare TIFF structure, without the "Exif" marker that jpeg_with_exif_block() puts in
    // front.
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, camera_exif());
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

// A JPEG whose EXIF segment holds block, whatever it is.
QByteArray jpeg_with_exif_block(const QByteArray &block)
{
    const QByteArray jpeg = encoded_image(landscape(), "jpeg");
    // Six bytes, with both zeros counted, hence the explicit length.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + block;
    QByteArray length(2, Qt::Uninitialized);
    // JPEG lengths are big-endian and count their own two bytes but not the marker. An empty block
    // gives a payload of 6 and a length of 8. The field has 16 bits, so block may hold at most
    // 65535 - 2 - 6 = 65527 bytes.
    qToBigEndian(quint16(payload.size() + 2), length.data());
    // The segment goes right behind the two-byte start marker, ahead of all segments the encoder
    // wrote.
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + length + payload + jpeg.mid(2);
}

// The targets that carry metadata, for a JPEG source.
const QStringList TARGETS{u"png"_s, u"webp"_s, u"tiff"_s};

// tagged_photo() with a location in its XMP too, beside a place name someone typed.
QByteArray located_photo(const char *format)
{
    return edited(tagged_photo(format), [](Exiv2::Image &image) {
        Exiv2::XmpData xmp = image.xmpData();
        // The same place as in the EXIF block, written as minutes with a fraction: 29.64 seconds
        // are 0.494 minutes, so 51 minutes and 29.64 seconds become 51.494.
        xmp["Xmp.exif.GPSLatitude"] = "48,51.494N";
        xmp["Xmp.exif.GPSLongitude"] = "2,17.67E";
        xmp["Xmp.exif.GPSAltitude"] = "35/1";
        // City and the date have to survive when the location is left out: City is in another
        // namespace, and the date shares the exif namespace with the GPS keys, so removing that
        // namespace as a whole would show.
        xmp["Xmp.photoshop.City"] = "Paris";
        xmp["Xmp.exif.DateTimeOriginal"] = "2019-07-14T16:20:05";
        image.setXmpData(xmp);
    });
}

// A JPEG from its first scan on: the pixels as they were coded, after every metadata segment.
QByteArray scan_of(const QByteArray &jpeg)
{
    // Walks the segments from behind the start marker. Each step skips the two marker bytes and
    // the length, which counts itself: a length of 16 moves on by 18. The loop condition keeps all
    // four bytes read here inside the array. If the chain breaks off before a scan marker, the
    // result is empty, so callers check for that before comparing two scans.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg.at(at)) == 0xFF) {
        if (uchar(jpeg.at(at + 1)) == 0xDA)
            return jpeg.mid(at);
        at += 2 + ((uchar(jpeg.at(at + 2)) << 8) | uchar(jpeg.at(at + 3)));
    }
    return {};
}

// The metadata of a written file, also of a format Exiv2 does not read (AVIF, JPEG XL), whose
// decoder finds the blocks.
Found metadata_in(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // The decoder names the format from the opened file. Anything but AVIF and JPEG XL goes to
    // metadata_of(), which also reads IPTC; for those two, found.iptc stays empty.
    const image_decoding::Decoded decoded = image_decoding::decode(file);
    if (decoded.format != ImageFormat::Avif && decoded.format != ImageFormat::JpegXl)
        return metadata_of(path);
    Found found;
    if (!decoded.exif.isEmpty())
        Exiv2::ExifParser::decode(found.exif, reinterpret_cast<const Exiv2::byte *>(decoded.exif.constData()),
                                  uint32_t(decoded.exif.size()));
    if (!decoded.xmp.isEmpty())
        Exiv2::XmpParser::decode(found.xmp, decoded.xmp.toStdString());
    return found;
}

// The keys of found that name a location.
QStringList location_keys(const Found &found)
{
    // Matches "GPS" anywhere in the key, which covers the group in Exif.GPSInfo.GPSLatitude as
    // well as the name in Xmp.exif.GPSLatitude. A typed place name such as Xmp.photoshop.City is
    // not counted. IPTC is not searched.
    QStringList keys;
    for (const auto &datum : found.exif) {
        if (QString::fromStdString(datum.key()).contains(u"GPS"_s))
            keys.append(QString::fromStdString(datum.key()));
    }
    for (const auto &datum : found.xmp) {
        if (QString::fromStdString(datum.key()).contains(u"GPS"_s))
            keys.append(QString::fromStdString(datum.key()));
    }
    return keys;
}

} // namespace

// Each private slot is a test that Qt Test calls by itself; a slot ending in _data fills the table
// of rows for the test of the same name, which then runs once per row. Each test works in a
// temporary folder of its own, so none depends on files left by another.
class TestPhotoMetadata : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test, so the setup happens on a single thread, long
    // before parallel_conversions() starts its own.
    void initTestCase()
    {
        // The fixtures use Exiv2 here before the program does; the XMP toolkit is set up once.
        Exiv2::XmpParser::initialize();
    }

    // carries is false for targets that are expected to hold no metadata; for them the test stops
    // after size, date and the absence of the make. iptc_in_xmp marks the target where the IPTC
    // keyword is expected among the XMP subjects instead of in an IPTC block.
    void travels_with_the_photo_data()
    {
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("carries");
        QTest::addColumn<bool>("iptc_in_xmp");
        QTest::newRow("jpeg to png") << QByteArray("jpeg") << u"png"_s << true << false;
        QTest::newRow("tiff to jpg") << QByteArray("tiff") << u"jpg"_s << true << false;
        QTest::newRow("jpeg to webp: IPTC keywords join the XMP ones") << QByteArray("jpeg") << u"webp"_s << true << true;
        QTest::newRow("jpeg to tiff") << QByteArray("jpeg") << u"tiff"_s << true << false;
        QTest::newRow("jpeg to bmp") << QByteArray("jpeg") << u"bmp"_s << false << false;
        QTest::newRow("jpeg to ico") << QByteArray("jpeg") << u"ico"_s << false << false;
    }

    void travels_with_the_photo()
    {
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QFETCH(bool, carries);
        QFETCH(bool, iptc_in_xmp);
        QTemporaryDir tmp;
        const QString source = write_test_file(QDir(tmp.path()).filePath(u"photo."_s + QString::fromLatin1(source_format)),
                                               tagged_photo(source_format.constData()));
        // The milliseconds are part of the check: a date copied in whole seconds would differ from
        // the source by 123 ms.
        set_modified(source, QDateTime(QDate(2019, 7, 14), QTime(16, 20, 5, 123)));

        // With true as the third argument the source stays in place, and it is read again below
        // for comparison.
        const ConversionResult result = convert_image(source, target, true);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.notes, QStringList());
        QCOMPARE(QFileInfo(result.written_path).lastModified(), QFileInfo(source).lastModified());
        // Read as stored, so that a tag left at 6 could not turn the picture on reading and hide
        // that the pixels were never turned.
        const QImage written = read_image(result.written_path, Orientation::AsStored);
        QCOMPARE(written.size(), QSize(32, 64));
        if (!carries) {
            // Searches the raw bytes, since there is no metadata block to look into.
            QVERIFY(!read_test_file(result.written_path).contains(MAKE));
            return;
        }
        QCOMPARE(written.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // Red is 200 in the one half and 30 in the other, so 150 tells them apart even after lossy
        // encoding. The size alone would not show a turn in the wrong direction, which puts blue
        // on top.
        QVERIFY2(qRed(written.pixel(16, 8)) > 150, "the red half turned to the top");

        const Found found = metadata_of(result.written_path);
        const char *const kept[] = {"Exif.Image.Make",           "Exif.Image.Model",
                                    "Exif.Image.Artist",         "Exif.Image.Copyright",
                                    "Exif.Photo.DateTimeOriginal", "Exif.GPSInfo.GPSLatitudeRef",
                                    "Exif.GPSInfo.GPSLatitude",  "Exif.GPSInfo.GPSLongitude",
                                    "Exif.Nikon3.ISOSpeed"};
        // Compared with what Exiv2 reads from the source file rather than with the literals in
        // camera_exif(), so both sides have gone through the same writing and formatting.
        const Found original = metadata_of(source);
        for (const char *key : kept)
            QCOMPARE(exif_value(found, key), exif_value(original, key));
        // The pixels are turned already. A 6 left here would make a viewer turn them a second
        // time, and the dimensions have to follow the swapped sides.
        QCOMPARE(exif_value(found, "Exif.Image.Orientation"), u"1"_s);
        QCOMPARE(exif_value(found, "Exif.Photo.PixelXDimension"), u"32"_s);
        QCOMPARE(exif_value(found, "Exif.Photo.PixelYDimension"), u"64"_s);
        // Pictures of the old orientation are gone.
        for (const auto &datum : found.exif)
            QVERIFY2(datum.groupName() != "Thumbnail" && datum.groupName() != "NikonPreview", datum.key().c_str());
        if (iptc_in_xmp) {
            // The order matters too: the XMP keyword comes first, the one from IPTC is added
            // behind it.
            QCOMPARE(xmp_items(found, "Xmp.dc.subject"), (QStringList{u"harbour"_s, u"lighthouse"_s}));
        } else {
            QCOMPARE(xmp_items(found, "Xmp.dc.subject"), QStringList{u"harbour"_s});
            QCOMPARE((value_of<Exiv2::IptcData, Exiv2::IptcKey>(found.iptc, "Iptc.Application2.Keywords")),
                     u"lighthouse"_s);
        }
    }

    void unturned_pixels_keep_their_orientation_data()
    {
        QTest::addColumn<QByteArray>("source_format");
        QTest::newRow("png") << QByteArray("png");
        QTest::newRow("webp") << QByteArray("webp");
        QTest::newRow("tiff") << QByteArray("tiff");
    }

    // Only where the decoder turned the pixels may the orientation become "top-left"; a decoder
    // that ignores it leaves the turning to the viewer, as the source did.
    void unturned_pixels_keep_their_orientation()
    {
        QFETCH(QByteArray, source_format);
        QTemporaryDir tmp;
        // The name ends in .src and gives no hint of the format, so the conversion has to find it
        // in the content.
        const QString source =
            write_test_file(QDir(tmp.path()).filePath(u"photo.src"_s), tagged_photo(source_format.constData()));

        const ConversionResult result = convert_image(source, u"jpg"_s, true);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.notes, QStringList());
        QImageReader reader(result.written_path);
        // The reader must report the size as stored, because that size is the evidence for whether
        // the decoder turned the pixels.
        reader.setAutoTransform(false);
        const bool turned = reader.size() == QSize(32, 64);
        const Found found = metadata_of(result.written_path);
        // Both outcomes pass as long as tag and pixels agree: 32x64 with orientation 1, or 64x32
        // with orientation 6. What fails is a mixture, which a viewer would show turned once too
        // often or not at all.
        QCOMPARE(exif_value(found, "Exif.Image.Orientation"), turned ? u"1"_s : u"6"_s);
        QCOMPARE(exif_value(found, "Exif.Photo.PixelXDimension"), QString::number(reader.size().width()));
        QCOMPARE(exif_value(found, "Exif.Image.Make"), QString::fromLatin1(MAKE));
    }

    void carried_bytes_keep_their_dates()
    {
        QTemporaryDir tmp;
        const QByteArray photo = tagged_photo("jpeg");
        const QString source = write_test_file(QDir(tmp.path()).filePath(u"photo.jpeg"_s), photo);
        set_modified(source, QDateTime(QDate(2011, 3, 9), QTime(8, 1, 2, 345)));
#ifdef Q_OS_LINUX
        // The first time is the access time, the second the modification time. They differ, so
        // mixing them up would show. The fraction has nanoseconds on purpose: a date passed on in
        // milliseconds would arrive as 987000000 instead of 987654321.
        const struct timespec times[2] = {{1300000000, 111111111}, {1299657662, 987654321}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
#endif

        const ConversionResult result = convert_image(source, u"jpg"_s, true);

        QCOMPARE(result.error, QString());
        // The source is a JPEG already, so its bytes are expected unchanged, with orientation and
        // thumbnail as they were.
        QCOMPARE(read_test_file(result.written_path), photo);
        QCOMPARE(QFileInfo(result.written_path).lastModified(), QFileInfo(source).lastModified());
#ifdef Q_OS_LINUX
        struct stat written;
        QCOMPARE(::stat(QFile::encodeName(result.written_path).constData(), &written), 0);
        QCOMPARE(written.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(written.st_mtim.tv_nsec, times[1].tv_nsec);
#endif
    }

    void broken_exif_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("said");  // whether the damage shows; a flipped bit in a value does not
        // One entry whose text follows its directory.
        const QByteArray make_entry = entry(TAG_MAKE, ASCII, 6, 8 + 2 + 12 + 4);
        const QByteArray canon("Canon\0", 6);
        const QByteArray turned = entry(TAG_ORIENTATION, SHORT, 1, 6);
        QTest::newRow("empty: nothing lost") << QByteArray() << false;
        QTest::newRow("random bytes") << [] {
            QByteArray bytes(300, Qt::Uninitialized);
            // A fixed seed gives the same 300 bytes, filled as 75 numbers of 32 bits, on each run.
            QRandomGenerator random(20190714);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            return bytes;
        }() << true;
        QTest::newRow("no byte order") << QByteArray("XX*\0", 4) + le32(8) + directory({make_entry}, 0) + canon << true;
        QTest::newRow("header only") << tiff_header() << true;
        QTest::newRow("first directory beyond the end") << tiff_header(0x7FFFFFF0) << true;
        // Announces 40 entries, which would take 480 bytes, and supplies one of 12.
        QTest::newRow("directory cut short")
            << tiff_header() + le16(40) + turned << true;
        QTest::newRow("value beyond the end")
            << tiff_header() + directory({entry(TAG_MAKE, ASCII, 64, 0xFFFFFF00)}, 0) << true;
        // Offset and count together wrap around in 32 bits: 26 + 0xFFFFFFFF gives 25, which looks
        // as if it lay inside the block.
        QTest::newRow("huge count")
            << tiff_header() + directory({entry(TAG_MAKE, ASCII, 0xFFFFFFFF, 26)}, 0) + canon << true;
        // A LONG has 4 bytes, and 4 * 0x40000001 is 0x100000004. Cut to 32 bits that leaves 4, a
        // size that would seem to fit.
        QTest::newRow("count whose size wraps around")
            << tiff_header() + directory({entry(TAG_MAKE, LONG, 0x40000001, 26)}, 0) + canon << true;
        QTest::newRow("directory that follows itself") << tiff_header() + directory({turned}, 8) << true;
        // The first directory starts at 8 and takes 18 bytes, so the second is at 26 and points
        // back to 8. A reader that only checks whether a directory names itself would go round
        // forever.
        QTest::newRow("two directories that follow each other")
            << tiff_header() + directory({turned}, 8 + 18) + directory({turned}, 8) << true;
        QTest::newRow("EXIF directory that is the first one")
            << tiff_header() + directory({entry(TAG_EXIF_DIRECTORY, LONG, 1, 8)}, 0) << true;
        // A TIFF keeps such tags in its own first directory, where libtiff refuses them.
        QTest::newRow("a storage tag of a type no format has")
            << tiff_header() + directory({entry(0x0119, 1794, 1, 0xFF)}, 0) << false;
        QTest::newRow("a storage tag")
            << tiff_header() + directory({entry(0x0119, SHORT, 1, 0x0F)}, 0) << false;
        const QByteArray good = good_exif_block();
        // One generator runs through all twelve blocks, so they differ from each other but are the
        // same on each run. That holds only while the good block keeps its size and content, since
        // the size bounds the random positions.
        QRandomGenerator random(7);
        for (int seed = 0; seed < 12; ++seed) {
            QByteArray flipped = good;
            for (int flip = 0; flip < 8; ++flip)
                flipped[random.bounded(int(flipped.size()))] ^= char(1 << random.bounded(8));
            QTest::addRow("good block with flipped bits, %d", seed) << flipped << false;
        }
        QTest::newRow("good block cut in half") << good.left(good.size() / 2) << true;
    }

    // Whatever the EXIF block holds, the image is converted: at worst without its metadata,
    // with one line that says so.
    void broken_exif()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, said);
        QTemporaryDir tmp;
        const QString source = write_test_file(QDir(tmp.path()).filePath(u"broken.jpg"_s), jpeg_with_exif_block(block));

        for (const QString &target : TARGETS) {
            const ConversionResult result = convert_image(source, target, true);
            QCOMPARE(result.error, QString());
            QVERIFY(!QImageReader(result.written_path).read().isNull());
            // At most one note for each conversion, however many complaints the damaged block
            // caused.
            QVERIFY2(result.notes.size() <= 1, qPrintable(result.notes.join(u'\n')));
            // With said false a note is allowed but not required; if there is one, it must still
            // name the file and give a reason.
            if (said)
                QVERIFY2(has_note(result, u"broken.jpg"_s), qPrintable(target + u": "_s + result.notes.join(u'\n')));
            else if (!result.notes.isEmpty())
                QVERIFY2(has_note(result, u"broken.jpg"_s), qPrintable(result.notes.join(u'\n')));
            QVERIFY(QFile::remove(result.written_path));
        }
    }

    void too_large_for_a_jpeg_data()
    {
        QTest::addColumn<QString>("too_large");
        QTest::newRow("EXIF tag") << u"exif"_s;
        QTest::newRow("XMP packet") << u"xmp"_s;
    }

    // A JPEG holds each kind of metadata in one segment of at most 64 KiB; what does not fit is
    // left out, the rest is kept. A TIFF holds any amount.
    void too_large_for_a_jpeg()
    {
        QFETCH(QString, too_large);
        // More than the 65535 bytes a segment length can express, so the text cannot fit whatever
        // else is in the block.
        const std::string long_text(70000, 'x');
        const QByteArray tiff = edited(encoded_image(landscape(), "tiff"), [&](Exiv2::Image &image) {
            Exiv2::ExifData exif = with_own_layout(image, camera_exif());
            Exiv2::XmpData xmp;
            xmp["Xmp.dc.subject"] = "harbour";
            // The charset prefix is Exiv2's notation for the character code of a user comment; it
            // is not part of the text.
            if (too_large == u"exif")
                exif["Exif.Photo.UserComment"] = "charset=Ascii " + long_text;
            else
                xmp["Xmp.dc.description"] = long_text;
            image.setExifData(exif);
            image.setXmpData(xmp);
        });
        QTemporaryDir tmp;
        const QString source = write_test_file(QDir(tmp.path()).filePath(u"large.tiff"_s), tiff);

        const ConversionResult result = convert_image(source, u"jpg"_s, true);

        QCOMPARE(result.error, QString());
        QVERIFY2(has_note(result, u"large.tiff"_s), qPrintable(result.notes.join(u'\n')));
        QCOMPARE(result.notes.size(), 1);
        const Found found = metadata_of(result.written_path);
        // Holds in both rows. When the EXIF tag is too large, that tag alone may go, and the make
        // beside it has to stay.
        QCOMPARE(exif_value(found, "Exif.Image.Make"), QString::fromLatin1(MAKE));
        // The XMP packet is kept or dropped as a whole, so the short subject disappears exactly
        // when the description is too long.
        QCOMPARE(xmp_items(found, "Xmp.dc.subject").isEmpty(), too_large == u"xmp");
        // The whole file is smaller than the long text, which shows that the text was not stored
        // in some other way.
        QVERIFY(read_test_file(result.written_path).size() < 70000);
    }

    void webp_xmp_chunk_has_even_length_data()
    {
        QTest::addColumn<QString>("description");
        // The two descriptions differ by one byte, so without any adjustment one of the two
        // packets would have an odd length.
        QTest::newRow("one letter") << u"a"_s;
        QTest::newRow("two letters") << u"ab"_s;
    }

    // A chunk of odd length ends in a pad byte that some readers take for part of the packet.
    void webp_xmp_chunk_has_even_length()
    {
        QFETCH(QString, description);
        const QByteArray jpeg = edited(encoded_image(landscape(), "jpeg"), [&](Exiv2::Image &image) {
            Exiv2::XmpData xmp;
            xmp["Xmp.dc.subject"] = "harbour";
            xmp["Xmp.dc.description"] = description.toStdString();
            image.setXmpData(xmp);
        });
        QTemporaryDir tmp;
        const QString source = write_test_file(QDir(tmp.path()).filePath(u"photo.jpg"_s), jpeg);

        const ConversionResult result = convert_image(source, u"webp"_s, true);

        QCOMPARE(result.error, QString());
        const QByteArray webp = read_test_file(result.written_path);
        qsizetype xmp_length = -1;
        // The chunks start behind the 12 bytes of RIFF mark, size and WEBP mark. Each has 4 bytes
        // of name, 4 of length and its data, padded to an even number of bytes that the length
        // does not count: a length of 5 takes 8 + 5 + 1 = 14 bytes. xmp_length stays -1 if there
        // is no XMP chunk.
        for (qsizetype at = 12; at + 8 <= webp.size();) {
            const quint32 length = qFromLittleEndian<quint32>(webp.constData() + at + 4);
            if (webp.mid(at, 4) == "XMP ")
                xmp_length = length;
            at += 8 + length + (length & 1);
        }
        QVERIFY(xmp_length > 0);
        QCOMPARE(xmp_length % 2, 0);
        QCOMPARE(xmp_items(metadata_of(result.written_path), "Xmp.dc.subject"), QStringList{u"harbour"_s});
    }

    // Photos converted side by side: each good one with XMP in a namespace Exiv2 first meets
    // while reading it (which changes Exiv2's process-wide table of namespaces), between them
    // broken ones whose complaints must land on their own result only.
    void parallel_conversions()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        constexpr int count = 12;
        QStringList sources;
        for (int index = 0; index < count; ++index) {
            QByteArray photo;
            // Odd numbers are broken, even ones good. As there are three targets, each target gets
            // two good and two broken photos among the twelve.
            if (index % 2) {
                photo = jpeg_with_exif_block(tiff_header(0x7FFFFFF0));
            } else {
                const std::string space = "http://ambrel.test/ns" + std::to_string(index) + "/";
                const std::string prefix = "ambrel" + std::to_string(index);
                // Exiv2 has to know the namespace to write the fixture. It is unregistered again
                // below, since otherwise the conversion would find it in the table and have
                // nothing to add.
                Exiv2::XmpProperties::registerNs(space, prefix);
                photo = edited(encoded_image(landscape(), "jpeg"), [&](Exiv2::Image &image) {
                    image.setExifData(camera_exif());
                    Exiv2::XmpData xmp;
                    xmp["Xmp." + prefix + ".Note"] = "note " + std::to_string(index);
                    image.setXmpData(xmp);
                });
                Exiv2::XmpProperties::unregisterNs(space);
            }
            sources.append(write_test_file(dir.filePath(u"photo%1.jpg"_s.arg(index)), photo));
        }

        // Sized before the threads start: each thread writes to its own element and the vector
        // never moves, so no lock is needed.
        std::vector<ConversionResult> results(count);
        std::vector<std::thread> threads;
        for (int index = 0; index < count; ++index) {
            threads.emplace_back(
                [&, index] { results[index] = convert_image(sources[index], TARGETS[index % TARGETS.size()], true); });
        }
        // All threads are joined before the first check. A failing check returns from the
        // function, and destroying a thread that has not been joined ends the whole process.
        for (std::thread &thread : threads)
            thread.join();

        for (int index = 0; index < count; ++index) {
            const ConversionResult &result = results[index];
            QCOMPARE(result.error, QString());
            if (index % 2) {
                QCOMPARE(result.notes.size(), 1);
                QVERIFY2(has_note(result, u"photo%1.jpg"_s.arg(index)), qPrintable(result.notes.first()));
                continue;
            }
            QCOMPARE(result.notes, QStringList());
            const Found found = metadata_of(result.written_path);
            QCOMPARE(exif_value(found, "Exif.Image.Make"), QString::fromLatin1(MAKE));
            const std::string note = "note " + std::to_string(index);
            // Searched by value instead of by key, so the check does not depend on the prefix
            // being registered at this moment.
            const bool noted = std::any_of(found.xmp.begin(), found.xmp.end(),
                                           [&](const Exiv2::Xmpdatum &datum) { return datum.toString() == note; });
            QVERIFY2(noted, qPrintable(result.written_path));
        }
    }

    // Without location, whichever way the file is made (encoded with Exiv2 writing the
    // metadata, encoded by an encoder that embeds it, weighed in memory under a size limit,
    // repacked, carried over): no GPS in its EXIF or XMP, all else as without the option, and
    // the source as it was.
    void location_is_left_out_data()
    {
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<QString>("target");
        // A limit of 0 leaves max_bytes unset. The 100 bytes in the last row are fewer than the
        // EXIF tags that must survive, and the conversion is still expected to end without an
        // error or a note.
        QTest::addColumn<qint64>("limit");
        // The words "repacked" and "untouched" in the row names switch on further checks at the
        // end of the test, so they have to stay when a row is renamed.
        QTest::newRow("jpeg to png") << QByteArray("jpeg") << u"png"_s << qint64(0);
        QTest::newRow("jpeg to webp") << QByteArray("jpeg") << u"webp"_s << qint64(0);
        QTest::newRow("tiff to jpg") << QByteArray("tiff") << u"jpg"_s << qint64(0);
        QTest::newRow("jpeg to tiff") << QByteArray("jpeg") << u"tiff"_s << qint64(0);
        QTest::newRow("jpeg to avif") << QByteArray("jpeg") << u"avif"_s << qint64(0);
        QTest::newRow("jpeg repacked into jxl, still repacked") << QByteArray("jpeg") << u"jxl"_s << qint64(0);
        QTest::newRow("jpeg carried into jpg, pixels untouched") << QByteArray("jpeg") << u"jpg"_s << qint64(0);
        QTest::newRow("tiff to webp under a limit") << QByteArray("tiff") << u"webp"_s << qint64(1 << 20);
        QTest::newRow("jpeg to jpg under a tight limit") << QByteArray("jpeg") << u"jpg"_s << qint64(100);
    }

    void location_is_left_out()
    {
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QFETCH(qint64, limit);
        QTemporaryDir tmp;
        const QByteArray photo = located_photo(source_format.constData());
        // The name stays photo.jpeg for the TIFF rows as well; the format must come from the
        // content.
        const QString source = write_test_file(QDir(tmp.path()).filePath(u"photo.jpeg"_s), photo);
        ConvertOptions options;
        if (limit > 0)
            options.max_bytes = limit;
        // The same conversion with the location kept serves as the yardstick. Some values depend
        // on the route, such as the orientation, which stays 6 in carried bytes and becomes 1
        // where the pixels were turned. Its file is removed before the second run, so that both
        // start from the same folder.
        const ConversionResult with_location = convert_image(source, target, true, nullptr, options);
        QCOMPARE(with_location.error, QString());
        const Found kept = metadata_in(with_location.written_path);
        QVERIFY(QFile::remove(with_location.written_path));
        options.strip_location = true;

        const ConversionResult result = convert_image(source, target, true, nullptr, options);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.notes, QStringList());
        QCOMPARE(read_test_file(source), photo);
        const Found found = metadata_in(result.written_path);
        QCOMPARE(location_keys(found), QStringList());
        // Shows that the location would have been there without the option; otherwise its absence
        // in the other file would prove nothing.
        QVERIFY2(location_keys(kept).contains(u"Exif.GPSInfo.GPSLatitude"_s), qPrintable(location_keys(kept).join(u' ')));
        QVERIFY2(location_keys(kept).contains(u"Xmp.exif.GPSLatitude"_s), qPrintable(location_keys(kept).join(u' ')));
        for (const char *key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Orientation", "Exif.Image.Artist",
                                "Exif.Photo.DateTimeOriginal", "Exif.Photo.PixelXDimension", "Exif.Nikon3.ISOSpeed"}) {
            // Checked first because two missing keys would compare equal.
            QVERIFY2(!exif_value(kept, key).isEmpty(), key);
            QCOMPARE(exif_value(found, key), exif_value(kept, key));
        }
        QCOMPARE(xmp_items(found, "Xmp.dc.subject"), xmp_items(kept, "Xmp.dc.subject"));
        for (const char *key : {"Xmp.photoshop.City", "Xmp.exif.DateTimeOriginal"}) {
            QVERIFY2(!(value_of<Exiv2::XmpData, Exiv2::XmpKey>(kept.xmp, key).isEmpty()), key);
            QCOMPARE((value_of<Exiv2::XmpData, Exiv2::XmpKey>(found.xmp, key)), (value_of<Exiv2::XmpData, Exiv2::XmpKey>(kept.xmp, key)));
        }
        QFile written(result.written_path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!image_decoding::decode(written).image.isNull());
        // Bytes carried over or repacked lose their location without being encoded again.
        const QByteArray bytes = read_test_file(result.written_path);
        if (QByteArray(QTest::currentDataTag()).contains("repacked"))
            QVERIFY(bytes.contains("jbrd"));
        if (QByteArray(QTest::currentDataTag()).contains("untouched")) {
            // scan_of() gives an empty array when it finds no scan, and two empty ones would pass
            // as equal.
            QVERIFY(!scan_of(photo).isEmpty());
            QCOMPARE(scan_of(bytes), scan_of(photo));
        }
    }

    // A JPEG already in the format goes into an output folder without its location: its bytes
    // are copied there with the GPS left out, never moved, and the source then goes to the trash
    // whole, its location still in it.
    void location_is_left_out_of_a_copy_in_an_output_folder()
    {
        // Created before the conversion, since the source is afterwards looked for in the files
        // folder under its path.
        TestTrash trash;
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QVERIFY(dir.mkdir(u"out"_s));
        const QByteArray photo = located_photo("jpeg");
        const QString source = write_test_file(dir.filePath(u"photo.jpg"_s), photo);
        ConvertOptions options;
        options.strip_location = true;
        options.output_folder = dir.filePath(u"out"_s);

        // With false as the third argument the source does not stay, which is what sends it to the
        // trash.
        const ConversionResult result = convert_image(source, u"jpg"_s, false, nullptr, options);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.written_path, dir.filePath(u"out/photo.jpg"_s));
        QVERIFY(!QFile::exists(source));
        QCOMPARE(read_test_file(trash.path() + u"/files/photo.jpg"_s), photo);
        QCOMPARE(location_keys(metadata_in(result.written_path)), QStringList());
        const QByteArray bytes = read_test_file(result.written_path);
        // Leaving out the GPS changes segments near the front and may shift everything behind
        // them, so the second half is compared counting from the end.
        QCOMPARE(bytes.right(photo.size() / 2), photo.right(photo.size() / 2));
    }
};

// Runs without a GUI application, which QImage and its readers do not need, so no display is
// required. The included moc file belongs to the class above, which is declared in a source file
// instead of a header.
QTEST_GUILESS_MAIN(TestPhotoMetadata)
#include "test_photo_metadata.moc"
