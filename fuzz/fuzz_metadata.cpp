/*
 * Fuzzes the reading and writing of photo metadata. One input is cut into flags and EXIF, IPTC and
 * XMP blocks, which are wrapped into a small JPEG or PNG, or for TIFF stand as the file. That
 * source is read, and the metadata found is written into a fresh base image of each format marked
 * for Exiv2, which must still decode at its size and is then read again. Any bytes may be refused
 * as metadata, but a moved file position, a writing error or a damaged picture aborts the run. The
 * scratch files are shared between runs, so each run rewrites them first.
 */
#include "fuzz_input.h"
#include "fuzz_targets.h"

#include "converting/image_conversion.h"
#include "converting/photo_metadata.h"
#include "renaming/photo_dates.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <array>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// The largest payload of a JPEG segment, less room for its signature.
constexpr size_t SEGMENT_PAYLOAD = 65000;

// Unequal sides, so a picture turned on its side would show as 2 x 3 in the size check.
const QSize BASE_SIZE(3, 2);

QByteArray big_endian_16(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray big_endian_32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The CRC that PNG chunks carry, one table lookup per byte, with the register starting at all ones
// and inverted at the end. The four bytes "IEND" alone give 0xAE426082.
quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ uchar(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The length counts the data alone, while the CRC covers the type and the data. Ten bytes of data
// therefore make a chunk of 4 + 4 + 10 + 4 = 22 bytes.
QByteArray png_chunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return big_endian_32(quint32(data.size())) + typed + big_endian_32(crc32(typed));
}

// The length field counts its own two bytes but not the marker, so a payload may have at most
// 65533 bytes before the field wraps.
QByteArray jpeg_segment(uchar marker, const QByteArray &payload)
{
    return QByteArray(1, char(0xFF)) + char(marker) + big_endian_16(quint16(payload.size() + 2)) + payload;
}

// A small picture as this program's encoder writes it, the file the metadata goes into.
const QByteArray &base_image(ImageFormat format)
{
    static std::map<ImageFormat, QByteArray> files;
    // References into a std::map stay valid as other formats are added, so the one returned can be
    // kept. An empty entry means not encoded yet.
    QByteArray &bytes = files[format];
    if (bytes.isEmpty()) {
        QImage image(BASE_SIZE, QImage::Format_RGB32);
        image.fill(qRgb(200, 120, 40));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (const QString error = encode_image(buffer, prepare_for_format(image, format), format); !error.isEmpty())
            fuzz_input::fail(u"cannot encode the %1 base image: %2"_s.arg(formats::traits(format).name, error));
    }
    return bytes;
}

// The EXIF, IPTC and XMP blocks in a photo of the chosen format, as cameras and editors store
// them. For TIFF the EXIF block is the file itself: it has the same structure.
QByteArray photo_with(ImageFormat format, const QByteArray &exif, const QByteArray &iptc, const QByteArray &xmp)
{
    if (format == ImageFormat::Tiff)
        return exif;
    const QByteArray &base = base_image(format);
    if (format == ImageFormat::Png) {
        // The 8-byte signature and the IHDR chunk, which is 25 bytes: 13 of data and 12 of
        // framing. IHDR has to come first, so the new chunks go right behind it.
        constexpr qsizetype after_header = 8 + 25;
        QByteArray chunks;
        if (!exif.isEmpty())
            chunks += png_chunk("eXIf", exif);
        // The five zero bytes end the keyword, mark the text as uncompressed with method 0, and
        // leave the language and the translated keyword empty.
        if (!xmp.isEmpty())
            chunks += png_chunk("iTXt", QByteArray("XML:com.adobe.xmp") + QByteArray(5, '\0') + xmp);
        return base.left(after_header) + chunks + base.mid(after_header);
    }
    QByteArray segments;
    if (!exif.isEmpty())
        segments += jpeg_segment(0xE1, QByteArray("Exif\0\0", 6) + exif);
    if (!xmp.isEmpty())
        segments += jpeg_segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + xmp);
    if (!iptc.isEmpty()) {
        QByteArray resource = QByteArray("8BIM\x04\x04\0\0", 8) + big_endian_32(quint32(iptc.size())) + iptc;
        // Resource data is padded to an even length, but the size written before it stays the
        // unpadded one.
        if (iptc.size() % 2)
            resource += '\0';
        segments += jpeg_segment(0xED, QByteArray("Photoshop 3.0", 14) + resource);
    }
    // The first two bytes are the start-of-image marker; the segments go between it and the rest
    // of the base image.
    return base.left(2) + segments + base.mid(2);
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncating matters because the paths are reused: the tail of a longer earlier file would
    // otherwise stay behind a shorter one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz_input::fail(u"cannot write %1"_s.arg(path));
}

} // namespace

int fuzz_metadata_one(const uint8_t *data, size_t size)
{
    fuzz_input::Reader in(data, size);
    const uint8_t flags = in.byte();
    // JPEG stands twice so that both low bits can index the table without a bounds check. Flags of
    // 6 (binary 110) choose TIFF and set upright.
    static const ImageFormat sources[] = {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Jpeg};
    const ImageFormat source_format = sources[flags & 3];
    const bool upright = flags & 4;
    // Each length is taken from the input just before its block, so the order of these statements
    // is the input's layout. A length beyond the end yields what is left, and later blocks come
    // out empty.
    const QByteArray exif = in.bytes(qMin<size_t>(in.u16(), SEGMENT_PAYLOAD));
    const QByteArray iptc = in.bytes(qMin<size_t>(in.u16(), SEGMENT_PAYLOAD));
    const QByteArray xmp = in.bytes(SEGMENT_PAYLOAD);

    static const QString source_path = fuzz_input::scratch_path(u"source"_s);
    write_file(source_path, photo_with(source_format, exif, iptc, xmp));
    QFile source(source_path);
    if (!source.open(QIODevice::ReadOnly))
        fuzz_input::fail(u"cannot open %1"_s.arg(source_path));
    const photo_metadata::Reading reading = photo_metadata::read(source, source_format);
    if (source.pos() != 0)
        fuzz_input::fail(u"reading moved the file to %1"_s.arg(source.pos()));
    // The date a name takes is read from the same blocks, and from any bytes at all.
    photo_dates::read_taken(source);
    {
        // The whole input again, flags byte included, this time without any wrapping.
        QBuffer raw;
        raw.setData(reinterpret_cast<const char *>(data), qsizetype(size));
        raw.open(QIODevice::ReadOnly);
        photo_dates::read_taken(raw);
    }

    static const QString target_path = fuzz_input::scratch_path(u"target"_s);
    for (const formats::Traits &row : formats::all()) {
        if (row.metadata != formats::MetadataWay::Exiv2)
            continue;  // the formats Exiv2 writes into
        const ImageFormat format = row.format;
        write_file(target_path, base_image(format));
        {
            // The inner scope closes the target, which flushes it, before the image reader opens
            // the same path.
            QFile target(target_path);
            if (!target.open(QIODevice::ReadWrite))
                fuzz_input::fail(u"cannot open %1"_s.arg(target_path));
            const photo_metadata::Writing writing =
                photo_metadata::write(target, format, BASE_SIZE, upright, reading.metadata);
            if (!writing.error.isEmpty())
                fuzz_input::fail(u"writing into a %1 failed: %2"_s.arg(row.name, writing.error));
        }
        // Metadata that cannot be written is left out; the picture always stays whole.
        QImageReader reader(target_path, row.qt_name);
        const QImage written = reader.read();
        // A picture that fails to decode is a null image of size 0 x 0, so this one comparison
        // catches that too.
        if (written.size() != BASE_SIZE)
            fuzz_input::fail(u"the %1 no longer holds its image: %2"_s.arg(row.name,
                                                                             reader.errorString()));
        QFile target(target_path);
        if (!target.open(QIODevice::ReadOnly))
            fuzz_input::fail(u"cannot open %1"_s.arg(target_path));
        // Reads back what was just written; the results are dropped, as only a crash or a
        // sanitizer finding counts here.
        photo_metadata::read(target, format);
        photo_dates::read_taken(target);
    }
    return 0;
}
