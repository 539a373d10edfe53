#include "image_metadata/containers.h"

#include "image_metadata/heif_metadata.h"
#include "image_metadata/jxl_metadata.h"

#include <QIODevice>
#include <QtEndian>

#include <libheif/heif.h>

namespace image_metadata {

namespace {

const QByteArray EXIF_HEADER("Exif\0\0", 6);
const QByteArray XMP_HEADER("http://ns.adobe.com/xap/1.0/\0", 29);

// HEIF or AVIF by the brands of the file-type box, or None.
Container heif_kind(const uchar *data, qint64 size)
{
    if (size < 12)
        return Container::None;
    const int length = int(qMin<qint64>(size, 4096));
    // The brands of the file-type box: the major one, then the compatible ones.
    const qint64 box = qMin<qint64>(length, qFromBigEndian<quint32>(data));
    const auto brand_at = [data](qint64 at) { return QByteArrayView(data + at, 4); };
    switch (heif_check_filetype(data, length)) {
    case heif_filetype_yes_supported: {
        // The major brand, or for a general "mif1" file the brands it lists.
        const heif_brand brand = heif_main_brand(data, length);
        if (brand == heif_avif || brand == heif_avis)
            return Container::Avif;
        if (brand == heif_mif1 || brand == heif_msf1) {
            for (qint64 at = 16; at + 4 <= box; at += 4) {
                if (brand_at(at) == "avif")
                    return Container::Avif;
            }
        }
        return Container::Heif;
    }
    case heif_filetype_maybe:
        // A general brand ("mif1", as many encoders and cameras write): the compatible brands
        // name the coding.
        for (qint64 at = 16; at + 4 <= box; at += 4) {
            const QByteArrayView brand = brand_at(at);
            if (brand == "avif")
                return Container::Avif;
            if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis")
                return Container::Heif;
        }
        return Container::None;
    default:
        return Container::None;
    }
}

// JPEG: the metadata are APP1 segments before the first scan.
void walk_jpeg(FileHead &file, const BlockVisitor &visitor)
{
    qint64 at = 2;
    for (int segments = 0; segments < 256; ++segments) {
        const QByteArray marker = file.bytes(at, 4);
        if (marker.size() < 4 || quint8(marker.at(0)) != 0xFF)
            break;
        const quint8 kind = quint8(marker.at(1));
        if (kind == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (kind == 0xD8 || kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (kind == 0xDA || kind == 0xD9)  // the image data begin: no metadata after this
            break;
        const qint64 length = qFromBigEndian<quint16>(marker.constData() + 2);
        if (length < 2)
            break;
        if (kind == 0xE1) {
            const QByteArray segment = file.bytes(at + 4, length - 2);
            bool enough = false;
            if (segment.startsWith(EXIF_HEADER))
                enough = visitor(BlockKind::Exif, segment.sliced(EXIF_HEADER.size()));
            else if (segment.startsWith(XMP_HEADER))
                enough = visitor(BlockKind::Xmp, segment.sliced(XMP_HEADER.size()));
            if (enough)
                break;
        }
        at += 2 + length;
    }
}

// TIFF: the file is the EXIF block. Its directories may point past the head; then once more with
// the whole file.
void walk_tiff(FileHead &file, const BlockVisitor &visitor)
{
    if (!visitor(BlockKind::Exif, file.head()) && file.head().size() == FileHead::HEAD_BYTES)
        visitor(BlockKind::Exif, file.bytes(0, FileHead::LARGEST_BLOCK));
}

// PNG: an eXIf chunk, and XMP in an uncompressed iTXt chunk; chunks anywhere in the file, so
// the image data are stepped over by their lengths rather than read.
void walk_png(FileHead &file, const BlockVisitor &visitor)
{
    static const QByteArray XMP_KEYWORD("XML:com.adobe.xmp\0\0\0\0\0", 22);  // keyword, no compression, no language
    qint64 at = 8;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray header = file.bytes(at, 8);
        if (header.size() < 8)
            break;
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.sliced(4, 4);
        if (type == "IEND")
            break;
        bool enough = false;
        if (type == "eXIf") {
            enough = visitor(BlockKind::Exif, file.bytes(at + 8, length));
        } else if (type == "iTXt") {
            const QByteArray text = file.bytes(at + 8, length);
            if (text.startsWith(XMP_KEYWORD))
                enough = visitor(BlockKind::Xmp, text.sliced(XMP_KEYWORD.size()));
        }
        if (enough)
            break;
        at += 12 + length;
    }
}

// WebP: RIFF chunks "EXIF" (some writers keep JPEG's "Exif" header in it) and "XMP ".
void walk_webp(FileHead &file, const BlockVisitor &visitor)
{
    qint64 at = 12;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray header = file.bytes(at, 8);
        if (header.size() < 8)
            break;
        const qint64 length = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray type = header.first(4);
        bool enough = false;
        if (type == "EXIF") {
            QByteArray exif = file.bytes(at + 8, length);
            if (exif.startsWith(EXIF_HEADER))
                exif.remove(0, EXIF_HEADER.size());
            enough = visitor(BlockKind::Exif, exif);
        } else if (type == "XMP ") {
            enough = visitor(BlockKind::Xmp, file.bytes(at + 8, length));
        }
        if (enough)
            break;
        at += 8 + length + (length & 1);
    }
}

// HEIF (HEIC) and AVIF, and JPEG XL: their libraries find the EXIF and XMP blocks, wherever in
// the file they lie.
void visit_found(const MetadataBlocks &blocks, const BlockVisitor &visitor)
{
    if (visitor(BlockKind::Exif, blocks.exif))
        return;
    if (!blocks.xmp.isEmpty())
        visitor(BlockKind::Xmp, blocks.xmp);
}

} // namespace

Container container_of(const uchar *data, qint64 size)
{
    const QByteArrayView head(data, qMax<qint64>(0, size));
    if (head.startsWith("\xFF\xD8\xFF"))
        return Container::Jpeg;
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return Container::Tiff;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return Container::Png;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WEBP")
        return Container::WebP;
    const Container heif = heif_kind(data, size);
    if (heif != Container::None)
        return heif;
    if (jxl_metadata::is_jxl(data, size))
        return Container::JpegXl;
    return Container::None;
}

Container container_of(const QByteArray &head)
{
    return container_of(reinterpret_cast<const uchar *>(head.constData()), head.size());
}

FileHead::FileHead(QIODevice &device)
    : m_device(device)
{
    if (m_device.seek(0))
        m_head = m_device.read(HEAD_BYTES);
}

QByteArray FileHead::all()
{
    constexpr qint64 LARGEST_FILE = 256 * 1024 * 1024;
    const qint64 size = m_device.size();
    if (size <= m_head.size())
        return m_head;
    if (size > LARGEST_FILE || !m_device.seek(0))
        return {};
    return m_device.read(size);
}

QByteArray FileHead::bytes(qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0 || length > LARGEST_BLOCK)
        return {};
    if (offset + length <= m_head.size())
        return m_head.mid(offset, length);
    if (!m_device.seek(offset))
        return {};
    return m_device.read(length);
}

void walk(Container container, FileHead &file, const BlockVisitor &visitor)
{
    switch (container) {
    case Container::Jpeg:
        return walk_jpeg(file, visitor);
    case Container::Tiff:
        return walk_tiff(file, visitor);
    case Container::Png:
        return walk_png(file, visitor);
    case Container::WebP:
        return walk_webp(file, visitor);
    case Container::Heif:
    case Container::Avif: {
        const QByteArray bytes = file.all();
        return visit_found(heif_metadata::read(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()), visitor);
    }
    case Container::JpegXl: {
        const QByteArray bytes = file.all();
        return visit_found(jxl_metadata::read(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()), visitor);
    }
    case Container::None:
        return;
    }
}

} // namespace image_metadata
