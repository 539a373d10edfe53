#include "converting/image_decoding.h"

#include "common/platform.h"
#include "converting/bmp_decoding.h"
#include "converting/codec_threads.h"
#include "converting/formats.h"
#include "converting/heif_coding.h"
#include "converting/jxl_coding.h"
#include "converting/png_decoding.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace image_decoding {

namespace {

const QString TRUNCATED = u"the file is truncated"_s;

// libjpeg pads a file that ends early with grey and only warns, so the entropy-coded data has
// to be walked to its end-of-image marker here.
QString jpeg_problem(const uchar *d, qint64 n)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return QString();  // not for this check to judge; the decoder will fail
    qint64 i = 2;
    while (i < n) {
        if (d[i] != 0xFF) {
            // Stray bytes between segments are tolerated by libjpeg; look for the next marker.
            const void *next = std::memchr(d + i, 0xFF, size_t(n - i));
            if (!next)
                return TRUNCATED;
            i = static_cast<const uchar *>(next) - d;
        }
        while (i < n && d[i] == 0xFF)
            ++i;  // fill bytes
        if (i >= n)
            return TRUNCATED;
        const uchar marker = d[i++];
        if (marker == 0xD9)
            return QString();  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        if (i + 2 > n)
            return TRUNCATED;
        const qint64 length = (qint64(d[i]) << 8) | d[i + 1];
        if (length < 2 || i + length > n)
            return TRUNCATED;
        i += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data follows a start of scan up to the next marker that is neither a
        // stuffed zero nor a restart marker.
        for (;;) {
            const void *next = i < n ? std::memchr(d + i, 0xFF, size_t(n - i)) : nullptr;
            if (!next)
                return TRUNCATED;
            i = static_cast<const uchar *>(next) - d;
            if (i + 1 >= n)
                return TRUNCATED;
            const uchar following = d[i + 1];
            if (following == 0x00 || following == 0xFF || (following >= 0xD0 && following <= 0xD7)) {
                i += following == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return TRUNCATED;
}

// Qt's GIF decoder shows whatever rows arrived; only the first frame is converted, so only it
// has to be complete.
QString gif_problem(const uchar *d, qint64 n)
{
    if (n < 13)
        return TRUNCATED;
    qint64 i = 13;
    if (d[10] & 0x80)
        i += 3 * (qint64(1) << ((d[10] & 7) + 1));
    const auto skip_sub_blocks = [&]() {
        for (;;) {
            if (i >= n)
                return false;
            const uchar block = d[i++];
            if (block == 0)
                return true;
            i += block;
        }
    };
    for (;;) {
        if (i >= n)
            return TRUNCATED;
        const uchar introducer = d[i];
        if (introducer == 0x21) {
            i += 2;
            if (!skip_sub_blocks())
                return TRUNCATED;
        } else if (introducer == 0x2C) {
            i += 10;
            if (i > n)
                return TRUNCATED;
            const uchar packed = d[i - 1];
            if (packed & 0x80)
                i += 3 * (qint64(1) << ((packed & 7) + 1));
            i += 1;  // LZW minimum code size
            return skip_sub_blocks() ? QString() : TRUNCATED;
        } else {
            return QString();  // a trailer or garbage: the decoder decides
        }
    }
}

QString webp_problem(const uchar *d, qint64 n)
{
    if (n < 12)
        return TRUNCATED;
    const qint64 riff_size = qFromLittleEndian<quint32>(d + 4);
    return n < 8 + riff_size ? TRUNCATED : QString();
}

// Walks run-length encoded pixel data (compression 1: 8 bits, 2: 4 bits) to its end-of-bitmap
// code or its last row. Qt's decoder leaves missing rows black instead of failing.
QString bmp_rle_problem(const uchar *d, qint64 n, qint64 start, qint64 height, bool four_bits)
{
    qint64 i = start;
    qint64 row = 0;
    while (row < height) {
        if (i + 2 > n)
            return TRUNCATED;
        const uchar count = d[i];
        const uchar code = d[i + 1];
        i += 2;
        if (count > 0)
            continue;  // a run of one value
        if (code == 0) {
            ++row;  // end of line
        } else if (code == 1) {
            return QString();  // end of bitmap: the rest stays as the format defines
        } else if (code == 2) {
            if (i + 2 > n)
                return TRUNCATED;
            row += d[i + 1];
            i += 2;
        } else {
            // Literal pixels, padded to an even number of bytes.
            const qint64 bytes = four_bits ? (qint64(code) + 1) / 2 : code;
            i += bytes + (bytes & 1);
            if (i > n)
                return TRUNCATED;
        }
    }
    return QString();
}

QString bmp_problem(const uchar *d, qint64 n)
{
    if (n < 30)
        return TRUNCATED;
    const qint64 pixel_offset = qFromLittleEndian<quint32>(d + 10);
    const quint32 header_size = qFromLittleEndian<quint32>(d + 14);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    if (header_size == 12) {
        width = qFromLittleEndian<quint16>(d + 18);
        height = qFromLittleEndian<quint16>(d + 20);
        bits = qFromLittleEndian<quint16>(d + 24);
    } else if (header_size >= 40 && n >= 34) {
        width = qFromLittleEndian<qint32>(d + 18);
        height = qAbs(qint64(qFromLittleEndian<qint32>(d + 22)));
        bits = qFromLittleEndian<quint16>(d + 28);
        compression = qFromLittleEndian<quint32>(d + 30);
    } else {
        return QString();
    }
    if (width <= 0 || bits <= 0 || width > (1 << 24) || height > (1 << 24))
        return QString();
    if (compression == 1 || compression == 2) {
        if (pixel_offset >= n)
            return TRUNCATED;
        return bmp_rle_problem(d, n, pixel_offset, height, compression == 2);
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed)
        return QString();
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return n < pixel_offset + stride * height ? TRUNCATED : QString();
}

// Every image an icon's directory lists has to lie within the file; Qt's decoder reads a cut
// entry as a smaller or blank picture.
QString ico_problem(const uchar *d, qint64 n)
{
    if (n < 6)
        return TRUNCATED;
    const qint64 count = qFromLittleEndian<quint16>(d + 4);
    if (n < 6 + 16 * count)
        return TRUNCATED;
    for (qint64 entry = 0; entry < count; ++entry) {
        const uchar *e = d + 6 + 16 * entry;
        const qint64 size = qFromLittleEndian<quint32>(e + 8);
        const qint64 offset = qFromLittleEndian<quint32>(e + 12);
        if (offset + size > n)
            return TRUNCATED;
    }
    return QString();
}

// Qt's icon reader skips an entry it cannot read; a file with such an entry fails instead, as
// a converted copy would silently lack it.
// An icon entry of fewer than 32 bits per pixel keeps its transparency in a 1-bit mask after
// the colours, which Qt's reader leaves out: the entry would come out opaque.
QImage with_icon_mask(QImage image, const uchar *d, qint64 n, int entry)
{
    if (n < 6 + 16 * qint64(entry + 1))
        return image;
    const uchar *e = d + 6 + 16 * entry;
    const qint64 entry_size = qFromLittleEndian<quint32>(e + 8);
    const qint64 offset = qFromLittleEndian<quint32>(e + 12);
    const qint64 end = qMin(n, offset + entry_size);
    if (offset + 40 > end || std::memcmp(d + offset, "\x89PNG", 4) == 0)
        return image;
    const uchar *header = d + offset;
    const qint64 header_size = qFromLittleEndian<quint32>(header);
    const qint64 width = qFromLittleEndian<qint32>(header + 4);
    const qint64 height = qFromLittleEndian<qint32>(header + 8) / 2;  // colours and mask
    const qint64 bits = qFromLittleEndian<quint16>(header + 14);
    const qint64 colours_used = qFromLittleEndian<quint32>(header + 32);
    if (bits >= 32 || bits <= 0 || width != image.width() || height != image.height() || header_size < 40)
        return image;
    const qint64 palette = bits <= 8 ? (colours_used > 0 && colours_used <= 256 ? colours_used : qint64(1) << bits) * 4 : 0;
    const qint64 colour_stride = (width * bits + 31) / 32 * 4;
    const qint64 mask_stride = (width + 31) / 32 * 4;
    const qint64 mask_at = offset + header_size + palette + colour_stride * height;
    if (mask_at < offset || mask_at + mask_stride * height > end)
        return image;  // an entry without its mask: nothing to take
    const uchar *mask = d + mask_at;
    if (std::all_of(mask, mask + mask_stride * height, [](uchar byte) { return byte == 0; }))
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (qint64 row = 0; row < height; ++row) {
        const uchar *bits_of_row = mask + mask_stride * row;  // bottom-up, like the colours
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(int(height - 1 - row)));
        for (qint64 x = 0; x < width; ++x) {
            if (bits_of_row[x / 8] & (0x80 >> (x % 8)))
                pixels[x] &= 0x00FFFFFFu;
        }
    }
    return image;
}

QImage largest_icon_image(QImageReader &reader, QString &error, int &chosen)
{
    QImage best;
    chosen = 0;
    const int count = reader.imageCount();
    for (int index = 0; index < count; ++index) {
        if (!reader.jumpToImage(index)) {
            error = TRUNCATED;
            return QImage();
        }
        const QImage image = reader.read();
        if (image.isNull()) {
            error = reader.errorString();
            return QImage();
        }
        if (qint64(image.width()) * image.height() > qint64(best.width()) * best.height()) {
            best = image;
            chosen = index;
        }
    }
    if (count > 0)
        return best;
    QImage only = reader.read();
    if (only.isNull())
        error = reader.errorString();
    return only;
}

// The pixels turned and mirrored as the file's orientation asks, with their colour profile.
QImage turned_upright(QImage image, QImageIOHandler::Transformations orientation)
{
    const QColorSpace colour_space = image.colorSpace();
    // In place: no second copy of the pixels for a mirror or a half turn.
    image = std::move(image).mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                                      orientation.testFlag(QImageIOHandler::TransformationFlip));
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    image.setColorSpace(colour_space);
    return image;
}

// Formats whose decoders read the header when asked for the size: no size means a header that
// could not be read, and the file fails there instead of in a decoder working from it.
bool reports_header(ImageFormat format)
{
    return format == ImageFormat::Jpeg || format == ImageFormat::Png || format == ImageFormat::Bmp
        || format == ImageFormat::Gif || format == ImageFormat::WebP;
}

QString header_error(const QImageReader &reader)
{
    const QString error = reader.errorString();
    static const QString unknown = QImageReader().errorString();
    return error.isEmpty() || error == unknown ? u"the image header cannot be read"_s : error;
}

QString too_large(QSize size, int bytes_per_pixel)
{
    return u"the image is too large (%1 x %2 pixels; at most %3 megapixels are converted)"_s.arg(size.width())
        .arg(size.height())
        .arg(ALLOCATION_LIMIT_BYTES / bytes_per_pixel / 1000000);
}

// Hands work the whole file's bytes: mapped where the system allows, read otherwise.
template<typename Work>
void with_bytes(QFile &file, Work &&work)
{
    const qint64 size = file.size();
    if (const uchar *mapped = file.map(0, size)) {
        work(mapped, size);
        file.unmap(const_cast<uchar *>(mapped));
        return;
    }
    const QByteArray all = file.seek(0) ? file.readAll() : QByteArray();
    work(reinterpret_cast<const uchar *>(all.constData()), all.size());
}

// HEIF, AVIF and JPEG XL through their libraries, from the whole file's bytes. Their decoders
// keep the coded planes beside the pixels they hand out, so they get twice the usual memory.
Decoded decode_modern(QFile &file, Decoded result, MemoryBudget *budget, bool original_jpeg)
{
    const bool jxl = result.format == ImageFormat::JpegXl;
    with_bytes(file, [&](const uchar *bytes, qint64 length) {
        if (length != file.size()) {
            result.error = file.errorString();
            return;
        }
        QSize size;
        int bytes_per_pixel = 4;
        if (jxl) {
            const jxl_coding::Header header = jxl_coding::read_header(bytes, length);
            result.error = header.error;
            size = header.size;
            bytes_per_pixel = header.bytes_per_pixel;
        } else {
            const heif_coding::Header header = heif_coding::read_header(bytes, length);
            result.error = header.error;
            size = header.size;
            bytes_per_pixel = header.bytes_per_pixel;
        }
        if (!result.error.isEmpty())
            return;
        if (!fits_allocation_limit(size, bytes_per_pixel)) {
            result.error = too_large(size, bytes_per_pixel);
            return;
        }
        if (budget)
            result.memory = budget->acquire(2 * working_memory(size, bytes_per_pixel));
        const int threads = codec_threads::per_image();
        if (jxl) {
            jxl_coding::Decoded decoded = jxl_coding::decode(bytes, length, original_jpeg, threads);
            result.image = std::move(decoded.image);
            result.error = decoded.error;
            result.image_count = decoded.frames;
            result.turned = decoded.turned;
            result.exif = std::move(decoded.exif);
            result.xmp = std::move(decoded.xmp);
            result.jpeg = std::move(decoded.jpeg);
        } else {
            heif_coding::Decoded decoded = heif_coding::decode(bytes, length, threads);
            result.image = std::move(decoded.image);
            result.error = decoded.error;
            result.image_count = decoded.images;
            // The file's own turning and mirroring are applied; an EXIF orientation inside only
            // repeats them and must not count a second time.
            result.turned = true;
            result.exif = std::move(decoded.exif);
            result.xmp = std::move(decoded.xmp);
        }
    });
    if (!result.error.isEmpty()) {
        result.image = QImage();
        result.jpeg = QByteArray();
    } else if (result.image.isNull() && result.jpeg.isEmpty()) {
        result.error = u"Unable to read image data"_s;
    }
    return result;
}

// Pixels of a size, none for a negative side. Two sides of up to INT_MAX fit in 62 bits, but
// that count times a pixel's bytes may not fit in 64: callers divide their limit instead.
qint64 pixel_count(QSize size)
{
    return qint64(qMax(0, size.width())) * qMax(0, size.height());
}

} // namespace

QString unrecognised_content(const QString &path)
{
    const QString extension = u'.' + QFileInfo(path).suffix().toLower();
    for (const formats::Traits &format : formats::all()) {
        if (format.source_extensions.contains(extension))
            return u"not a %1 image, or damaged"_s.arg(format.name);
    }
    return u"Unsupported image format"_s;
}

QString truncation_problem(ImageFormat format, const uchar *data, qint64 size)
{
    if (format == ImageFormat::Jpeg)
        return jpeg_problem(data, size);
    if (format == ImageFormat::Gif)
        return gif_problem(data, size);
    if (format == ImageFormat::WebP)
        return webp_problem(data, size);
    if (format == ImageFormat::Bmp)
        return bmp_problem(data, size);
    if (format == ImageFormat::Ico)
        return ico_problem(data, size);
    return QString();
}

int png_frame_count(const uchar *d, qint64 n)
{
    // Chunks after the signature: length, type, data, checksum. The animation control chunk
    // has to come before the image data.
    qint64 i = 8;
    while (i + 8 <= n) {
        const qint64 length = qFromBigEndian<quint32>(d + i);
        const uchar *type = d + i + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return 1;
        if (std::memcmp(type, "acTL", 4) == 0) {
            if (length < 8 || i + 12 > n)
                return 1;
            return int(qBound<quint32>(1, qFromBigEndian<quint32>(d + i + 8), quint32(INT_MAX)));
        }
        i += 12 + length;
    }
    return 1;
}

qint64 working_memory(QSize size, int bytes_per_pixel)
{
    const qint64 per_pixel = qint64(qMax(1, bytes_per_pixel)) * 3;
    const qint64 pixels = pixel_count(size);
    return pixels > std::numeric_limits<qint64>::max() / per_pixel ? std::numeric_limits<qint64>::max()
                                                                  : pixels * per_pixel;
}

bool fits_allocation_limit(QSize size, int bytes_per_pixel)
{
    return pixel_count(size) <= ALLOCATION_LIMIT_BYTES / qMax(1, bytes_per_pixel);
}

std::optional<ImageFormat> content_format(QFile &file)
{
    const QByteArray head = file.peek(64);
    const std::optional<ImageFormat> library =
        formats::for_library_content(reinterpret_cast<const uchar *>(head.constData()), head.size());
    if (library)
        return library;
    const QByteArray qt_name = QImageReader::imageFormat(&file);
    file.seek(0);
    return formats::for_qt_name(qt_name);
}

QSize shown_size(QFile &file)
{
    QSize size;
    const QByteArray head = file.peek(64);
    if (const std::optional<ImageFormat> library =
            formats::for_library_content(reinterpret_cast<const uchar *>(head.constData()), head.size())) {
        with_bytes(file, [&](const uchar *bytes, qint64 length) {
            size = *library == ImageFormat::JpegXl ? jxl_coding::read_header(bytes, length).size
                                                   : heif_coding::read_header(bytes, length).size;
        });
    } else {
        QImageReader reader(&file);
        reader.setAutoTransform(false);
        size = reader.size();
        if (size.height() < 0 && size.height() > INT_MIN)
            size.setHeight(-size.height());  // a BMP stored top-down
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            size.transpose();
    }
    file.seek(0);
    return size;
}

QSize jpeg_scaled_size(QSize stored_size, QSize wanted, bool turned)
{
    if (turned)
        wanted.transpose();
    for (const int divisor : {8, 4, 2}) {
        if (stored_size.width() % divisor != 0 || stored_size.height() % divisor != 0)
            continue;  // libjpeg would round up a pixel that Qt then scales away again, blurring it
        const QSize scaled = stored_size / divisor;
        if (scaled.width() >= wanted.width() && scaled.height() >= wanted.height())
            return scaled;
    }
    return stored_size;
}

namespace {

Decoded decode_file(QFile &file, MemoryBudget *budget, bool original_jpeg, const ResizeSpec &resize)
{
    // A process-wide setting in Qt; Qt's default of 128 MB refuses ordinary 40-megapixel photos.
    [[maybe_unused]] static const bool limit_set = [] {
        QImageReader::setAllocationLimit(ALLOCATION_LIMIT_MB);
        return true;
    }();

    Decoded result;
    const qint64 size = file.size();
    if (size == 0) {
        result.error = u"the file is empty"_s;
        return result;
    }
    {
        const QByteArray head = file.peek(64);
        result.format = formats::for_library_content(reinterpret_cast<const uchar *>(head.constData()), head.size());
        if (result.format)
            return decode_modern(file, std::move(result), budget, original_jpeg);
    }
    const QByteArray qt_name = QImageReader::imageFormat(&file);
    if (!file.seek(0)) {
        result.error = file.errorString();
        return result;
    }
    if (qt_name.isEmpty()) {
        result.error = unrecognised_content(file.fileName());
        return result;
    }
    result.format = formats::for_qt_name(qt_name);
    if (!result.format) {
        result.error = u"Unsupported image format (%1)"_s.arg(QString::fromLatin1(qt_name));
        return result;
    }
    const ImageFormat format = *result.format;

    // Mapped where the system allows it, read otherwise: the checks must run either way.
    QByteArray read_bytes;
    const uchar *data = file.map(0, size);
    const bool mapped = data != nullptr;
    if (!mapped) {
        read_bytes = file.readAll();
        if (read_bytes.size() != size || !file.seek(0)) {
            result.error = file.errorString();
            return result;
        }
        data = reinterpret_cast<const uchar *>(read_bytes.constData());
    }
    const QString problem = truncation_problem(format, data, size);
    bool own_png = false;
    if (format == ImageFormat::Png) {
        result.image_count = png_frame_count(data, size);
        own_png = png_decoding::needs_own_decoder(data, size);
    }
    // Qt widens 5- and 6-bit fields by shifting, which darkens every colour (white turns 248).
    const QSize own_bmp = format == ImageFormat::Bmp ? bmp_decoding::size_of_16_bit(data, size) : QSize();
    if (mapped)
        file.unmap(const_cast<uchar *>(data));
    read_bytes = QByteArray();
    if (!problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    if (own_bmp.isValid()) {
        // Qt widens 5- and 6-bit fields by shifting, which darkens every colour (white turns
        // 248), and reads no alpha field in some headers.
        if (!fits_allocation_limit(own_bmp, 4)) {
            result.error = too_large(own_bmp, 4);
            return result;
        }
        if (budget)
            result.memory = budget->acquire(working_memory(own_bmp, 4));
        with_bytes(file, [&](const uchar *bytes, qint64 length) { result.image = bmp_decoding::decode_16_bit(bytes, length); });
        if (result.image.isNull())
            result.error = u"Unable to read image data"_s;
        return result;
    }

    QImageReader reader(&file, qt_name);
    // Turned below: Qt's own turning (autoTransform) drops the colour profile, which would shift
    // the colours of a wide-gamut photo taken in portrait.
    reader.setAutoTransform(false);
    // Asked first: once the TIFF decoder has read a header, it counts only the page it is on.
    if (format == ImageFormat::Ico || format == ImageFormat::Gif || format == ImageFormat::WebP || format == ImageFormat::Tiff)
        result.image_count = qMax(1, reader.imageCount());
    QSize claimed = reader.size();
    // Qt gives the height of a BMP stored top-down as its header holds it: negative. Such files
    // are common (many Windows programs write them) and Qt decodes them the right way up.
    if (format == ImageFormat::Bmp && claimed.height() < 0 && claimed.height() > INT_MIN)
        claimed.setHeight(-claimed.height());
    // The layout the decoder will use decides the memory: 16-bit images take twice as much.
    // Decoders answer from a header they may have failed to read: Qt's JPEG decoder then hands
    // back whatever its layout field held, so neither answer is trusted before it is checked.
    // Held as a number until checked: an enum holding a value outside its range is undefined.
    const int layout_value = int(reader.imageFormat());
    const bool known_layout = layout_value >= QImage::Format_Invalid && layout_value < QImage::NImageFormats;
    const auto layout = known_layout ? QImage::Format(layout_value) : QImage::Format_Invalid;
    if (!known_layout || (reports_header(format) && !claimed.isValid())
        || (claimed.isValid() && claimed.isEmpty())) {
        result.error = header_error(reader);
        return result;
    }
    const int bytes_per_pixel = layout == QImage::Format_Invalid
        ? 4
        : qMax(4, QImage::toPixelFormat(layout).bitsPerPixel() / 8);
    if (claimed.isValid() && !fits_allocation_limit(claimed, bytes_per_pixel)) {
        result.error = too_large(claimed, bytes_per_pixel);
        return result;
    }
    if (budget)
        result.memory = budget->acquire(claimed.isValid() ? working_memory(claimed, bytes_per_pixel) : size * 8);
    if (format == ImageFormat::Ico) {
        int entry = 0;
        result.image = largest_icon_image(reader, result.error, entry);
        if (!result.image.isNull()) {
            with_bytes(file, [&](const uchar *bytes, qint64 length) {
                result.image = with_icon_mask(std::move(result.image), bytes, length, entry);
            });
        }
        return result;
    }
    if (format == ImageFormat::Jpeg && resize.changes_size() && claimed.isValid()) {
        // The JPEG decoder has read the EXIF orientation with the header.
        const bool on_side = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize full_size = on_side ? claimed.transposed() : claimed;
        const QSize scaled = jpeg_scaled_size(claimed, resize.applied_to(full_size), on_side);
        if (scaled != claimed) {
            reader.setScaledSize(scaled);
            result.full_size = full_size;
        }
    }
    // A JPEG goes into a picture made here, on large pages: Qt's JPEG decoder writes every pixel
    // of a picture of the size and layout it would make itself, and makes its own for any other.
    QImage target;
    if (format == ImageFormat::Jpeg && layout != QImage::Format_Invalid && claimed.isValid())
        target = QImage(reader.scaledSize().isValid() ? reader.scaledSize() : claimed, layout);
    if (!target.isNull()) {
        platform::prefer_large_pages(target.bits(), target.sizeInBytes());
        if (reader.read(&target))
            result.image = std::move(target);
    } else {
        result.image = reader.read();
    }
    if (result.image.isNull()) {
        result.error = reader.errorString();
        return result;
    }
    if (own_png) {
        // Qt's reading still gives the colour space, which libpng leaves to the caller.
        const QColorSpace colour_space = result.image.colorSpace();
        result.image = QImage();
        with_bytes(file, [&](const uchar *bytes, qint64 length) {
            result.image = png_decoding::decode(bytes, length, result.error);
        });
        if (result.image.isNull())
            return result;
        result.image.setColorSpace(colour_space);
    }
    const QImageIOHandler::Transformations orientation = reader.transformation();
    result.turned = orientation != QImageIOHandler::TransformationNone;
    if (result.turned)
        result.image = turned_upright(std::move(result.image), orientation);
    return result;
}

} // namespace

Decoded decode(QFile &file, MemoryBudget *budget, bool original_jpeg, const ResizeSpec &resize)
{
    Decoded result = decode_file(file, budget, original_jpeg, resize);
    if (!result.full_size.isValid() || result.image.isNull())
        result.full_size = result.image.size();
    return result;
}

} // namespace image_decoding
