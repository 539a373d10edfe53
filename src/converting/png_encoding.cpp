/*
 * Turns a QImage into a PNG stream on a QIODevice. The picture is first mapped to a layout whose
 * rows match PNG rows apart from byte order and padding; header, colour, palette, resolution and
 * text chunks follow, and the image data comes last. Rows are fetched one at a time, filtered into
 * a single buffer holding the whole picture, compressed in one call and cut into IDAT chunks. One
 * compressor serves both the colour profile and the pixels. A failure ends the encoding with a
 * reason, and whatever the device has already taken stays there.
 */
#include "converting/png_encoding.h"

#include "common/platform.h"

#include <QColorSpace>
#include <QIODevice>
#include <QtEndian>

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace png_encoding {

namespace {

// The values are PNG's own colour type codes, and header() writes them to the file unchanged.
enum ColourType : uchar { GREY = 0, RGB = 2, PALETTE = 3, RGBA = 6 };

// Chunks of image data no larger than this, as most writers do.
constexpr qsizetype IDAT_CHUNK = 1 << 20;

// Owns the libdeflate handle and frees it once, hence no copying. The handle is null when
// allocation fails, so it must be checked before use.
struct Compressor
{
    explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
    ~Compressor()
    {
        if (handle)
            libdeflate_free_compressor(handle);
    }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;
    libdeflate_compressor *handle;
};

// PNG stores its integers most significant byte first: 300 becomes 00 00 01 2C on any machine.
QByteArray big_endian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Keeps only a reference, so the device must outlive the writer.
class ChunkWriter
{
public:
    explicit ChunkWriter(QIODevice &device) : m_device(device) {}

    // Puts out length, type, data and checksum in that order. The length counts the data alone,
    // while the checksum covers type and data but not the length. The type must have four
    // characters. The first refused part stops the rest and gives false.
    bool write(const char *type, const char *data, qsizetype size)
    {
        char head[8];
        qToBigEndian(quint32(size), head);
        std::memcpy(head + 4, type, 4);
        quint32 crc = libdeflate_crc32(0, head + 4, 4);
        if (size > 0)  // given no buffer, libdeflate answers its initial value, not crc
            crc = libdeflate_crc32(crc, data, size_t(size));
        const QByteArray tail = big_endian(crc);
        return put(head, 8) && (size == 0 || put(data, size)) && put(tail.constData(), 4);
    }
    bool write(const char *type, const QByteArray &data) { return write(type, data.constData(), data.size()); }
    // A write that takes fewer bytes than asked counts as a failure.
    bool put(const char *data, qsizetype size) { return m_device.write(data, size) == size; }

private:
    QIODevice &m_device;
};

// The image in a layout whose rows are, after byte order, the rows of a PNG.
struct Layout
{
    QImage image;
    ColourType colour_type = RGB;
    int bit_depth = 8;
    int channels = 3;         // samples a pixel in the file
    bool swap_16 = false;     // 16-bit samples stored in the machine's order
    bool drop_fourth = false; // RGBX64: the padding sample is not written
    bool from_rgb32 = false;  // RGB32 read as it is, a row at a time: no copy of the whole picture
};

// Whether the image's colour space is one that a grey PNG may not carry: PNG allows only a grey
// profile in a grey file, and decoders drop any other.
bool describes_colour(const QColorSpace &colour_space)
{
    if (!colour_space.isValid() || colour_space == QColorSpace::SRgb)
        return false;  // sRGB has a chunk of its own that grey files may carry
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return colour_space.colorModel() != QColorSpace::ColorModel::Gray;
#else
    return true;  // Qt before 6.8 knows no grey profiles
#endif
}

// Picks the layout that keeps the source's depth and transparency, converting only where the rows
// would not fit a PNG. A failed conversion leaves a null image in the result, which encode()
// checks before using it.
Layout layout_for(const QImage &source)
{
    Layout layout;
    // Grey values under a colour profile are written as RGB: exact, and the profile stays.
    const bool grey = source.format() == QImage::Format_Grayscale8 || source.format() == QImage::Format_Grayscale16;
    if (grey && describes_colour(source.colorSpace())) {
        const bool wide = source.format() == QImage::Format_Grayscale16;
        layout.image = source.convertToFormat(wide ? QImage::Format_RGBX64 : QImage::Format_RGB888);
        layout.bit_depth = wide ? 16 : 8;
        layout.swap_16 = wide;
        layout.drop_fourth = wide;
        return layout;
    }
    switch (source.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // Two colours stay at one bit a pixel, with the leftmost pixel in the highest bit as PNG
        // wants. Any other table size goes to Indexed8, so the bit depth is read from the
        // converted image: 1 or 8.
        layout.image = source.colorCount() == 2 ? source.convertToFormat(QImage::Format_Mono)
                                                : source.convertToFormat(QImage::Format_Indexed8);
        layout.colour_type = PALETTE;
        layout.bit_depth = layout.image.depth();
        layout.channels = 1;
        return layout;
    case QImage::Format_Indexed8:
        layout.image = source;
        layout.colour_type = PALETTE;
        layout.channels = 1;
        return layout;
    case QImage::Format_Grayscale8:
        layout.image = source;
        layout.colour_type = GREY;
        layout.channels = 1;
        return layout;
    case QImage::Format_Grayscale16:
        layout.image = source;
        layout.colour_type = GREY;
        layout.bit_depth = 16;
        layout.channels = 1;
        layout.swap_16 = true;
        return layout;
    default:
        break;
    }
    if (source.format() == QImage::Format_RGB32) {
        // What decoded photos come as.
        layout.image = source;
        layout.from_rgb32 = true;
        return layout;
    }
    const bool alpha = source.hasAlphaChannel();
    // Formats wider than 32 bits a pixel are written with 16-bit samples, the rest with 8.
    if (source.depth() >= 64 || source.pixelFormat().bitsPerPixel() > 32) {
        layout.image = source.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        layout.colour_type = alpha ? RGBA : RGB;
        layout.bit_depth = 16;
        layout.channels = alpha ? 4 : 3;
        layout.swap_16 = true;
        layout.drop_fourth = !alpha;
        return layout;
    }
    layout.image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    layout.colour_type = alpha ? RGBA : RGB;
    layout.channels = alpha ? 4 : 3;
    return layout;
}

// One row in the file's byte order: big-endian 16-bit samples, no padding sample.
void row_bytes(const Layout &layout, int y, uchar *out, qsizetype length)
{
    const uchar *line = layout.image.constScanLine(y);
    if (layout.from_rgb32) {
        // QRgb is a whole integer, so taking the colours by shifts gives the same bytes on
        // machines of either byte order.
        const auto *pixels = reinterpret_cast<const QRgb *>(line);
        const int width = layout.image.width();
        for (int x = 0; x < width; ++x) {
            out[3 * x] = uchar(qRed(pixels[x]));
            out[3 * x + 1] = uchar(qGreen(pixels[x]));
            out[3 * x + 2] = uchar(qBlue(pixels[x]));
        }
        return;
    }
    if (!layout.swap_16) {
        // Only length bytes are copied, because QImage pads its lines to four bytes: five RGB888
        // pixels fill 15 bytes of a 16-byte line.
        std::memcpy(out, line, size_t(length));
        return;
    }
    const auto *samples = reinterpret_cast<const quint16 *>(line);
    const int width = layout.image.width();
    if (layout.drop_fourth) {
        // Eight bytes are read and six written for each pixel: pixel 2 takes samples 8 to 10 and
        // fills bytes 12 to 17.
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                qToBigEndian(samples[4 * x + c], out + 6 * x + 2 * c);
        }
        return;
    }
    const qsizetype count = length / 2;
    for (qsizetype i = 0; i < count; ++i)
        qToBigEndian(samples[i], out + 2 * i);
}

// Stores each byte as its difference from a prediction made of the bytes to the left (a), above
// (b) and above left (c). Both input rows must be unfiltered, since a decoder predicts from
// restored bytes. With a = 100, b = 110 and c = 105 the distances are 5, 5 and 0, so c is chosen
// and a byte of 108 is stored as 3.
void paeth(const uchar *row, const uchar *previous, uchar *out, qsizetype length, int bpp)
{
    // The first pixel has nothing to its left; with a and c zero the prediction is always the byte
    // above.
    for (int i = 0; i < bpp && i < length; ++i)
        out[i] = uchar(row[i] - previous[i]);
    for (qsizetype i = bpp; i < length; ++i) {
        const int a = row[i - bpp];
        const int b = previous[i];
        const int c = previous[i - bpp];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        // Ties go to a, then b, then c. A decoder repeats this choice, so another order would
        // corrupt the picture.
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        // The difference wraps modulo 256: 3 less 250 is stored as 9, and adding 250 again gives
        // 3.
        out[i] = uchar(row[i] - predicted);
    }
}

QByteArray header(const QImage &image, const Layout &layout)
{
    QByteArray ihdr = big_endian(quint32(image.width())) + big_endian(quint32(image.height()));
    ihdr.append(char(layout.bit_depth)).append(char(layout.colour_type));
    ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
    return ihdr;
}

// The buffer starts at libdeflate's worst-case size, so one call is enough, and is then cut to the
// bytes used. A result of size 0 means failure.
QByteArray zlib_compressed(Compressor &compressor, const QByteArray &data)
{
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor.handle, size_t(data.size()))), Qt::Uninitialized);
    platform::prefer_large_pages(out.data(), out.size());
    const size_t size = libdeflate_zlib_compress(compressor.handle, data.constData(), size_t(data.size()), out.data(),
                                                 size_t(out.size()));
    out.resize(qsizetype(size));
    return out;
}

// A keyword of 1 to 79 printable Latin-1 characters, as PNG text and profile chunks require.
QByteArray keyword(const QString &text)
{
    // Unsuitable characters are dropped, not replaced, so a text without any Latin-1 characters
    // comes out empty; the callers handle that.
    QByteArray latin1;
    for (const QChar ch : text) {
        if (ch.unicode() >= 32 && ch.unicode() <= 255 && ch.unicode() != 127 && (ch.unicode() < 128 || ch.unicode() >= 161))
            latin1.append(char(ch.unicode()));
    }
    return latin1.trimmed().left(79);
}

} // namespace

QString encode(const QImage &image, QIODevice &device, int level)
{
    if (image.isNull())
        return u"the image is empty"_s;
    const Layout layout = layout_for(image);
    if (layout.image.isNull())
        return u"not enough memory to prepare the image"_s;
    Compressor compressor(level);
    if (!compressor.handle)
        return u"the compressor could not be set up"_s;

    ChunkWriter out(device);
    const auto refused = [&device] {
        const QString reason = device.errorString();
        return reason.isEmpty() ? u"the file could not be written"_s : reason;
    };
    if (!out.put("\x89PNG\r\n\x1a\n", 8) || !out.write("IHDR", header(image, layout)))
        return refused();

    // Taken from the source image, not from the converted one. Colour space chunks must stand
    // before the palette and the image data.
    const QColorSpace colour_space = image.colorSpace();
    if (colour_space.isValid()) {
        if (colour_space == QColorSpace::SRgb) {
            if (!out.write("sRGB", QByteArray(1, '\0')))  // perceptual
                return refused();
        } else if (const QByteArray profile = colour_space.iccProfile(); !profile.isEmpty()) {
            QByteArray name = keyword(colour_space.description());
            if (name.isEmpty())
                name = "ICC profile";
            if (!out.write("iCCP", name + '\0' + '\0' + zlib_compressed(compressor, profile)))
                return refused();
        }
    }
    if (layout.colour_type == PALETTE) {
        const QList<QRgb> table = layout.image.colorTable();
        QByteArray palette;
        QByteArray alpha;
        for (const QRgb colour : table) {
            palette.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
            alpha.append(char(qAlpha(colour)));
        }
        // Entries missing from the end of tRNS count as opaque, so alphas 0, 255, 128, 255, 255
        // shrink to 0, 255, 128. A fully opaque palette gets no tRNS at all.
        while (!alpha.isEmpty() && uchar(alpha.back()) == 255)
            alpha.chop(1);
        if (!out.write("PLTE", palette) || (!alpha.isEmpty() && !out.write("tRNS", alpha)))
            return refused();
    }
    // The final byte, 1, sets the unit to the metre, which is what QImage counts in.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        const QByteArray phys = big_endian(quint32(image.dotsPerMeterX())) + big_endian(quint32(image.dotsPerMeterY()))
            + QByteArray(1, '\1');
        if (!out.write("pHYs", phys))
            return refused();
    }
    const QStringList keys = image.textKeys();
    for (const QString &key : keys) {
        const QByteArray name = keyword(key);
        if (name.isEmpty())
            continue;
        // International text: UTF-8, uncompressed, no language.
        if (!out.write("iTXt", name + QByteArray(5, '\0') + image.text(key).toUtf8()))
            return refused();
    }

    const int width = image.width();
    const int height = image.height();
    // Rounded up to whole bytes: ten 1-bit pixels take 2 bytes, ten 16-bit RGB pixels 60. The cast
    // comes first so that the product is not computed in int.
    const qsizetype row_length = (qsizetype(width) * layout.channels * layout.bit_depth + 7) / 8;
    // The distance in bytes to the same sample of the pixel on the left: 3 for 8-bit RGB, 8 for
    // 16-bit RGBA.
    const int bpp = qMax(1, layout.channels * layout.bit_depth / 8);
    QByteArray filtered;
    // Each row is preceded by one byte naming its filter.
    filtered.resize((row_length + 1) * height);
    if (filtered.size() != (row_length + 1) * height)
        return u"not enough memory to encode the image"_s;
    platform::prefer_large_pages(filtered.data(), filtered.size());
    // Stays zero for the first row, as PNG defines the row above the picture.
    std::vector<uchar> previous(size_t(row_length), 0);
    std::vector<uchar> current(size_t(row_length), 0);
    // Palette indexes are labels rather than amounts, so differences between them seldom compress
    // better.
    const bool unfiltered = layout.colour_type == PALETTE || layout.bit_depth < 8;
    uchar *target = reinterpret_cast<uchar *>(filtered.data());
    for (int y = 0; y < height; ++y) {
        row_bytes(layout, y, current.data(), row_length);
        uchar *line = target + qsizetype(y) * (row_length + 1);
        if (unfiltered) {
            line[0] = 0;
            std::memcpy(line + 1, current.data(), size_t(row_length));
        } else {
            line[0] = 4;
            paeth(current.data(), previous.data(), line + 1, row_length, bpp);
            // Must follow the filtering: the raw row becomes the one above for the next round, and
            // the older buffer is overwritten.
            previous.swap(current);
        }
    }

    QByteArray compressed = zlib_compressed(compressor, filtered);
    // Releases the filtered rows, as large as the whole picture, before the writing starts.
    filtered = QByteArray();
    if (compressed.isEmpty())
        return u"the image data could not be compressed"_s;
    // The chunks form one zlib stream, so the cuts may fall anywhere; 2.5 MiB gives two full
    // chunks and a half one.
    for (qsizetype start = 0; start < compressed.size(); start += IDAT_CHUNK) {
        if (!out.write("IDAT", compressed.constData() + start, qMin(IDAT_CHUNK, compressed.size() - start)))
            return refused();
    }
    if (!out.write("IEND", nullptr, 0))
        return refused();
    return QString();
}

} // namespace png_encoding
