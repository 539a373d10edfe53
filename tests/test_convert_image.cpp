/*
 * Drives the image converter end to end and checks what lands on the disk: the name, format,
 * pixels, size and messages of the new file, and what became of the source. Helpers in the
 * anonymous namespace first build files byte by byte, with layouts or damage an ordinary encoder
 * would not give, along with the picture each should decode to. The test class then writes such a
 * file into a fresh temporary folder, calls convert_image or convert_files, and compares. Most
 * tests come as a pair, a slot ending in _data that fills a table and a slot that runs once for
 * each row. State that outlives one test, such as the sync hook, the working directory or the file
 * size limit, is put back by a scope guard.
 */
#include "converting/convert_run.h"
#include "converting/ico_encoding.h"
#include "converting/image_conversion.h"
#include "converting/image_decoding.h"
#include "converting/output_file.h"
#include "converting/quality_search.h"
#include "converting/resample.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

#include "image_fixtures.h"
#include "modern_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;

// These let QTest::addColumn and QFETCH carry the two types through a test table. The macro
// specialises a template of Qt's own, so it has to stand at global scope, ahead of the anonymous
// namespace and of the first table that uses the types.
Q_DECLARE_METATYPE(ResizeSpec)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Hidden and system entries are listed too, so a temporary file left behind under a dotted name
// would make a comparison fail. The result is sorted by name, so an expected list with several
// entries has to be in that order as well.
QStringList all_entries(const QDir &dir)
{
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray content_format(const QString &path)
{
    // The reader is handed an open device and not a path, so the answer comes from the bytes
    // alone. A PNG wrongly written under a .jpg name would be reported as png here, which a check
    // of the suffix could not reveal.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&file);
}

bool near(QRgb actual, QRgb expected, int tolerance = 12)
{
    // Each channel is judged on its own and the bound is inclusive: with the default of 12, a red
    // of 208 passes for 220 and 207 does not. Alpha is not looked at, so tests that care about it
    // have to check it separately. The slack is there for lossy targets, which move flat colours
    // by a few steps.
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// Two 1x1 frames from a two-colour palette: red, then blue.
QByteArray two_frame_gif()
{
    return QByteArray::fromHex("474946383961" "01000100" "800000" "ff0000" "0000ff"
                               "2c00000000010001000002024401" "00"
                               "2c00000000010001000002024c01" "00"
                               "3b");
}

// A small PNG whose header claims width x height pixels, with a valid checksum.
QByteArray png_claiming(quint32 width, quint32 height)
{
    // The pixel data stays that of a 4 x 4 picture, and only the claim in the header changes. A
    // PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte type,
    // which puts the width at offset 16 and the height at 20.
    QByteArray png = encoded_image(halves(4, 4), "png");
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The checksum has to be computed after both sides are patched. It covers the chunk's type and
    // its 13 data bytes, 17 bytes from offset 12, and is stored right behind them at 12 + 17 = 29.
    // With a stale checksum the decoder would reject the header before the claimed size mattered.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// Orientation 6: shown turned 90 degrees clockwise.
QByteArray with_exif_orientation_6(const QByteArray &jpeg)
{
    const QByteArray tiff = QByteArray::fromHex("49492a0008000000" "0100" "120103000100000006000000" "00000000");
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // The length of a JPEG segment is big-endian and counts its own two bytes but not the marker.
    // Here the payload is 6 + 26 = 32 bytes, so 34 is stored, as a high byte of 0 and a low byte
    // of 34.
    segment.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF)).append(app1);
    // The segment goes in directly after the two-byte start-of-image marker, ahead of whatever the
    // encoder wrote next. The compressed data is untouched, so the stored pixels stay as they were
    // and only the way they are to be shown changes.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A second start-of-frame segment right after the first: libjpeg refuses the header.
QByteArray with_second_sof(const QByteArray &jpeg)
{
    // Only the baseline frame marker is looked for, so the input has to be a baseline JPEG.
    const qsizetype sof = jpeg.indexOf(QByteArray::fromHex("ffc0"));
    // The stored length counts its own two bytes but not the two of the marker, which is why the
    // copied segment is 2 + length bytes long. A three-component frame stores 17, so 19 bytes are
    // doubled. The bytes are read as unsigned, or a value of 128 and more would turn negative.
    const qsizetype length = (qsizetype(quint8(jpeg[sof + 2])) << 8) | quint8(jpeg[sof + 3]);
    const QByteArray segment = jpeg.mid(sof, 2 + length);
    return jpeg.left(sof) + segment + segment + jpeg.mid(sof + segment.size());
}

// A PNG of a layout Qt cannot write itself; rows are given without their filter byte.
QByteArray png_of(int width, int height, int bit_depth, int colour_type, const QList<QByteArray> &rows)
{
    // The caller has to hand over exactly height rows, each already packed to the width and bit
    // depth claimed here, since nothing is checked. The three zero bytes appended to the header
    // are compression method, filter method and no interlacing.
    QByteArray header = be32(quint32(width)) + be32(quint32(height));
    header.append(char(bit_depth)).append(char(colour_type)).append(3, '\0');
    QByteArray raw;
    for (const QByteArray &row : rows)
        raw.append('\0').append(row);
    // Each row went into the raw data behind a zero byte, which is PNG's filter type for
    // unfiltered samples. qCompress puts a 4-byte length of its own ahead of the zlib stream, and
    // mid(4) drops it because an IDAT chunk must begin with the zlib header.
    return QByteArray::fromHex("89504e470d0a1a0a") + png_chunk("IHDR", header)
        + png_chunk("IDAT", qCompress(raw).mid(4)) + png_chunk("IEND", {});
}

// An uncompressed grey TIFF whose pages are 1 x 1 pixels of the given values.
QByteArray grey_tiff_pages(const QByteArray &values)
{
    // The file is an 8-byte header followed by one block per page: the directory, then the pixel,
    // then a padding byte. The header points at offset 8, where the first block begins. Each block
    // is 114 + 2 = 116 bytes, so the pages start at 8, 124 and 240.
    QByteArray tiff("II*\0", 4);
    tiff.append(le32(8));
    // This has to match the number of entry calls below, because it is both written as the
    // directory's count and used to work out where the pixel lies. Two bytes of count, nine
    // entries of 12 bytes and a 4-byte link give a directory of 114 bytes.
    const int entries = 9;
    const int ifd_size = 2 + entries * 12 + 4;
    for (int page = 0; page < values.size(); ++page) {
        const quint32 start = quint32(tiff.size());
        const quint32 pixel = start + ifd_size;
        // For the first of three pages the directory starts at 8, the pixel is at 122 and the next
        // directory at 124. The last page stores 0, which ends the chain. The padding byte keeps
        // every directory at an even offset, as TIFF asks.
        const quint32 next = page + 1 < values.size() ? pixel + 2 : 0;  // the pixel, padded
        tiff.append(le16(entries));
        // Writes one 12-byte directory entry that holds a single value. A 16-bit value (type 3)
        // sits in the first two bytes of the four-byte value field in a little-endian file, so two
        // zero bytes follow it, while a 32-bit value (type 4) fills the field. TIFF wants entries
        // in ascending tag order, so the calls below must keep theirs.
        const auto entry = [&tiff](quint16 tag, quint16 type, quint32 value) {
            tiff.append(le16(tag)).append(le16(type)).append(le32(1));
            tiff.append(type == 3 ? le16(quint16(value)) + le16(0) : le32(value));
        };
        entry(256, 3, 1);      // width
        entry(257, 3, 1);      // height
        entry(258, 3, 8);      // bits per sample
        entry(259, 3, 1);      // no compression
        entry(262, 3, 1);      // black is zero
        entry(273, 4, pixel);  // strip offset
        entry(277, 3, 1);      // samples per pixel
        entry(278, 3, 1);      // rows per strip
        entry(279, 4, 1);      // strip byte count
        tiff.append(le32(next));
        tiff.append(values.at(page)).append('\0');
    }
    return tiff;
}

// An animated WebP of two frames, each the lossless bitstream of a still one.
QByteArray two_frame_webp()
{
    // One still picture is encoded and its compressed data used for both frames, so no animation
    // encoder is needed. The two frames look the same, which is enough for tests that only count
    // them.
    QImage still(4, 4, QImage::Format_RGB32);
    still.fill(qRgb(200, 40, 40));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);  // lossless
    if (!writer.write(still))
        qFatal("cannot encode test image");
    const QByteArray webp = buffer.data();
    const qsizetype vp8l = webp.indexOf("VP8L");
    if (vp8l < 0)
        qFatal("the encoder wrote no lossless bitstream");
    // This takes everything from the chunk's name to the end of the file, so the chunk's own
    // length field and any padding come along. The result can therefore be placed inside a frame
    // as it is.
    const QByteArray bitstream = webp.mid(vp8l);
    // A RIFF chunk is a four-letter name, a little-endian length and the data. Data of odd length
    // gets one zero byte behind it so that the next chunk starts at an even offset, and the length
    // field does not count that byte.
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray bytes = QByteArray(type, 4) + le32(quint32(data.size())) + data;
        if (data.size() % 2)
            bytes.append('\0');
        return bytes;
    };
    const QByteArray size24 = QByteArray::fromHex("030000" "030000");  // 4 x 4, stored minus one
    // A frame's data starts with 16 bytes: six for its position, here the top left corner, six for
    // its size, three for its duration and one for flags. Only then comes the lossless bitstream
    // with its own chunk header.
    const QByteArray frame = QByteArray(6, '\0') + size24 + QByteArray::fromHex("640000" "00") + bitstream;
    const QByteArray body = QByteArray("WEBP") + chunk("VP8X", QByteArray::fromHex("02000000") + size24)
        + chunk("ANIM", QByteArray::fromHex("00000000" "0000")) + chunk("ANMF", frame) + chunk("ANMF", frame);
    // The outer length counts the word WEBP and the chunks, but not the 8 bytes of RIFF and length
    // that stand ahead of them.
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// A 4 x 4 BMP with 8-bit run-length encoded rows: left half red, right half blue.
QByteArray rle8_bmp()
{
    // Each of the four rows takes six bytes, a run of two pixels of colour 0, a run of two of
    // colour 1 and an end-of-line code, and a two-byte end-of-bitmap code closes the data. That
    // makes 4 x 6 + 2 = 26 bytes, and the truncation tests count back from the end of the file on
    // this basis.
    QByteArray pixels;
    for (int row = 0; row < 4; ++row)
        pixels.append(QByteArray::fromHex("0200" "0201" "0000"));
    pixels.append(QByteArray::fromHex("0001"));
    const QByteArray palette = QByteArray::fromHex("0000ff00" "ff000000");  // BGRA: red, blue
    // The pixels start behind the 14-byte file header, the 40-byte info header and the palette of
    // two four-byte colours, at 14 + 40 + 8 = 62. With 26 bytes of pixel data the whole file is 88
    // bytes long.
    const quint32 offset = 14 + 40 + quint32(palette.size());
    QByteArray info = le32(40) + le32(4) + le32(4) + le16(1) + le16(8) + le32(1) + le32(quint32(pixels.size()))
        + le32(2835) + le32(2835) + le32(2) + le32(0);
    return QByteArray("BM") + le32(offset + quint32(pixels.size())) + le32(0) + le32(offset) + info + palette + pixels;
}

// Every pixel of both images in one layout: at 16 bits a channel when the expected image has
// them and the target can hold them, at 8 otherwise. Empty when they match, else the first
// difference.
QString pixel_difference(const QImage &expected, const QImage &actual, bool target_is_deep)
{
    // The sizes have to agree before the loop, which walks the expected picture's extent and reads
    // both images at the same coordinates.
    if (expected.size() != actual.size())
        return u"size %1x%2 instead of %3x%4"_s.arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    // Depth 64 takes in the layouts with four 16-bit channels. 16-bit grey has a depth of only 16,
    // the same as some packed colour layouts of low precision, so it has to be named by its
    // format.
    const bool deep = target_is_deep && (expected.depth() >= 64 || expected.format() == QImage::Format_Grayscale16);
    // Both layouts hold plain colour that is not multiplied by alpha, so the comparison also
    // covers the colour stored beneath fully transparent pixels. A writer that blanks such pixels
    // fails here, whereas visible_difference would let it pass.
    const QImage::Format common = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    const QImage a = expected.convertToFormat(common);
    const QImage b = actual.convertToFormat(common);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgba64 p = a.pixelColor(x, y).rgba64();
            const QRgba64 q = b.pixelColor(x, y).rgba64();
            if (p != q)
                return u"(%1,%2) is %3 instead of %4"_s.arg(x).arg(y).arg(quint64(q), 16, 16, QLatin1Char('0')).arg(quint64(p), 16, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

// Samples packed into a PNG row at the given bit depth: below 8 bits most significant first, 16
// bits big-endian.
QByteArray packed_row(const QList<quint32> &samples, int bit_depth)
{
    // Samples have to be below 2 to the power of bit_depth, or at depths under 8 they would spill
    // into their neighbours' bits.
    QByteArray row;
    if (bit_depth >= 8) {
        for (const quint32 sample : samples) {
            if (bit_depth == 16)
                row.append(char(sample >> 8));
            row.append(char(sample & 0xFF));
        }
        return row;
    }
    int used = 0;
    uchar byte = 0;
    for (const quint32 sample : samples) {
        // At 2 bits the samples 1, 2, 3, 0 are shifted left by 6, 4, 2 and 0, giving the bits 01
        // 10 11 00, or 0x6C. A fifth sample of 1 starts a new byte, 0x40.
        byte = uchar(byte | (sample << (8 - bit_depth - used)));
        used += bit_depth;
        if (used == 8) {
            row.append(char(byte));
            byte = 0;
            used = 0;
        }
    }
    // A row whose samples do not fill its last byte still ends on a whole one, with the unused low
    // bits zero. The next row then starts in a new byte, as PNG requires.
    if (used > 0)
        row.append(char(byte));
    return row;
}

// A transparency form and the picture it stands for, alpha included.
struct TransparencyCase
{
    // The encoded file. Despite the field's name it also carries an ICO, which masked_icon puts
    // here so that both kinds can run through the same test table.
    QByteArray png;
    // What a faithful decoder should give. The colour beneath a fully transparent pixel is filled
    // in as well, but the comparison used with it disregards that colour.
    QImage expected;
};

// An 8 x 4 PNG whose transparency is a colour key (grey or RGB), or a palette with alphas.
TransparencyCase keyed_png(int colour_type, int bit_depth)
{
    // Colour types 0 (grey), 2 (RGB) and 3 (palette) are handled. A palette needs a depth of at
    // least 2 bits, since its indices run from 0 to 3.
    const int width = 8;
    const int height = 4;
    const quint32 max = (1u << bit_depth) - 1;
    const bool deep = bit_depth == 16;
    QImage expected(width, height, deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    // Gives the sample that goes into the file, repeatable from its position so that the key can
    // be looked up the same way. At 2 bits, the grey sample at (2, 1) is (2 + 3) % 4 = 1. At 16
    // bits the steps are uneven, so high and low bytes differ and a loss of the low byte shows.
    const auto sample = [&](int x, int y, int channel) {
        return deep ? quint32((x * 9001 + y * 3001 + channel * 17000) % 65536) : quint32((x + 3 * y + channel) % (max + 1));
    };
    // Brings a sample to 16 bits the way a PNG decoder scales it. At 2 bits, 1 becomes 1 * 255 / 3
    // = 85, and 85 * 257 = 21845. The division leaves no remainder for the depths used, because 1,
    // 3, 15 and 255 all divide 255.
    const auto widened = [&](quint32 value) { return deep ? quint16(value) : quint16(value * 255 / max * 257); };
    QList<QByteArray> rows;
    QByteArray chunks;
    if (colour_type == 3) {
        const QList<QRgb> colours{qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200), qRgb(240, 240, 240)};
        const QByteArray alphas = QByteArray::fromHex("ff8000");  // the last colour stays opaque
        QByteArray palette;
        for (const QRgb colour : colours)
            palette.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
        // The palette chunk has to come before the transparency chunk, because the alphas refer to
        // its entries. Three alphas are given for four colours, and PNG treats entries without one
        // as opaque, which is what the 255 below expects.
        chunks = png_chunk("PLTE", palette) + png_chunk("tRNS", alphas);
        for (int y = 0; y < height; ++y) {
            QList<quint32> indices;
            for (int x = 0; x < width; ++x) {
                const quint32 index = quint32(x + y) % 4;
                indices.append(index);
                const int alpha = index < 3 ? quint8(alphas[index]) : 255;
                expected.setPixelColor(x, y, QColor(qRed(colours[index]), qGreen(colours[index]), qBlue(colours[index]), alpha));
            }
            rows.append(packed_row(indices, bit_depth));
        }
    } else {
        const int channels = colour_type == 2 ? 3 : 1;
        QList<quint32> key;
        // The key is the colour of the pixel at (2, 1), so at least that pixel turns transparent,
        // and so does each other pixel with the same samples. In 8-bit grey the key is 5, which
        // also occurs at (5, 0). At 1 bit it is half of the picture.
        for (int channel = 0; channel < channels; ++channel)
            key.append(sample(2, 1, channel));
        // PNG stores each key sample in two bytes, high byte first, whatever the bit depth. A
        // 2-bit key of 1 is written as 0 and 1 and is not packed the way the rows are.
        QByteArray trns;
        for (const quint32 value : key)
            trns += QByteArray(1, char(value >> 8)) + QByteArray(1, char(value & 0xFF));
        chunks = png_chunk("tRNS", trns);
        for (int y = 0; y < height; ++y) {
            QList<quint32> samples;
            for (int x = 0; x < width; ++x) {
                QList<quint32> pixel;
                for (int channel = 0; channel < channels; ++channel)
                    pixel.append(sample(x, y, channel));
                samples += pixel;
                const quint16 r = widened(pixel.at(0));
                const quint16 g = widened(pixel.at(channels == 3 ? 1 : 0));
                const quint16 b = widened(pixel.at(channels == 3 ? 2 : 0));
                // The pixel has to match the key in every channel to be transparent; an RGB pixel
                // that shares only its red stays opaque. The comparison uses the raw samples and
                // not the widened ones, as a colour key is defined on the stored values.
                expected.setPixelColor(x, y, QColor::fromRgba64(r, g, b, pixel == key ? 0 : 65535));
            }
            rows.append(packed_row(samples, bit_depth));
        }
    }
    QByteArray png = png_of(width, height, bit_depth, colour_type, rows);
    // The signature takes 8 bytes and the header chunk 4 + 4 + 13 + 4 = 25, so 33 is where the
    // next chunk starts. The inserted chunks have to lie ahead of the pixel data, which png_of put
    // there.
    png.insert(33, chunks);  // right after the header chunk
    return {png, expected};
}

// A 4 x 4 icon of one 24-bit entry whose transparency is only its 1-bit mask: a checkerboard.
TransparencyCase masked_icon()
{
    // With a side of 4, a colour row is 4 x 3 = 12 bytes and needs no padding to a multiple of
    // four. Another side would need padding that the loop does not write.
    const int side = 4;
    QImage expected(side, side, QImage::Format_ARGB32);
    QByteArray colours;
    QByteArray mask;
    // Rows are written from the bottom of the picture up, colours and mask alike, so y is counted
    // down while the expected picture is filled at its true place.
    for (int row = 0; row < side; ++row) {  // bottom-up
        const int y = side - 1 - row;
        uchar bits = 0;
        for (int x = 0; x < side; ++x) {
            const QRgb colour = qRgb(10 + 60 * x, 50, 200 - 40 * y);
            colours.append(char(qBlue(colour))).append(char(qGreen(colour))).append(char(qRed(colour)));
            // A set mask bit means transparent, with the leftmost pixel in the highest bit. In the
            // top row the pixels at 1 and 3 are clear, giving 0x40 | 0x10 = 0x50. One byte holds
            // the row's four bits, and three zero bytes pad it to the four that a row must fill.
            const bool clear = (x + y) % 2 == 1;
            bits = uchar(bits | (clear ? 0x80 >> x : 0));
            expected.setPixel(x, y, clear ? (colour & 0x00FFFFFFu) : colour);
        }
        mask.append(char(bits)).append(3, '\0');
    }
    // An icon's bitmap header states twice the height, since it counts the colour rows and the
    // mask rows together. The colours take 48 bytes and the mask 16, so the whole entry is 40 + 64
    // = 104 bytes. With 24 bits a pixel there is no alpha channel, and the mask is the sole source
    // of transparency.
    const QByteArray header = le32(40) + le32(side) + le32(2 * side) + le16(1) + le16(24) + le32(0)
        + le32(quint32(colours.size() + mask.size())) + le32(0) + le32(0) + le32(0) + le32(0);
    const QByteArray entry = header + colours + mask;
    // The icon header takes 6 bytes and its single directory entry 16, which is why the bitmap is
    // said to start at offset 22.
    const QByteArray icon = le16(0) + le16(1) + le16(1) + QByteArray(1, char(side)) + QByteArray(1, char(side))
        + QByteArray(2, '\0') + le16(1) + le16(24) + le32(quint32(entry.size())) + le32(22) + entry;
    return {icon, expected};
}

// Where the two pictures differ in what shows: alpha everywhere, colour where a pixel is not
// fully transparent (within tolerance, for a lossy target).
QString visible_difference(const QImage &expected, const QImage &actual, bool deep, int tolerance)
{
    if (expected.size() != actual.size())
        return u"size %1x%2 instead of %3x%4"_s.arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    const QImage a = expected.convertToFormat(QImage::Format_RGBA64);
    const QImage b = actual.convertToFormat(QImage::Format_RGBA64);
    // At 8 bits the 16-bit values are divided by 257, which undoes the widening: 128 is held as
    // 32896, and 32896 / 257 = 128. The tolerance then counts in 8-bit steps, but in 16-bit ones
    // when deep is set.
    const int scale = deep ? 1 : 257;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgba64 p = a.pixelColor(x, y).rgba64();
            const QRgba64 q = b.pixelColor(x, y).rgba64();
            // Alpha has to match exactly whatever the tolerance. Where the expected alpha is 0 the
            // colour is skipped, as nobody can see it. A tolerance of 255 at 8 bits lets any
            // colour pass, so then only alpha is tested.
            const bool same = p.alpha() / scale == q.alpha() / scale
                && (p.alpha() == 0
                    || (qAbs(p.red() / scale - q.red() / scale) <= tolerance && qAbs(p.green() / scale - q.green() / scale) <= tolerance
                        && qAbs(p.blue() / scale - q.blue() / scale) <= tolerance));
            if (!same)
                return u"(%1,%2) is %3 instead of %4"_s.arg(x).arg(y).arg(quint64(q), 16, 16, QLatin1Char('0')).arg(quint64(p), 16, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

// A 16-bit BMP of the given pixels: compression 0 (5-5-5) or 3 (bit fields, with the masks
// after a 40-byte header; an alpha mask makes it a 56-byte header of its own).
QByteArray bmp16(int width, const QList<quint16> &pixels, const QList<quint32> &masks)
{
    // The height follows from the number of pixels, so that number has to be a multiple of the
    // width.
    const int height = int(pixels.size()) / width;
    // BMP rows are padded to whole groups of four bytes. Five pixels are 80 bits, and (80 + 31) /
    // 32 * 4 = 12 bytes, ten of data and two of padding.
    const int stride = (width * 16 + 31) / 32 * 4;
    const bool fields = !masks.isEmpty();
    // Four masks belong to the longer header itself, 40 + 16 = 56 bytes, so the pixels start at 14
    // + 56 = 70. Three masks lie between a 40-byte header and the pixels, at 14 + 40 + 12 = 66.
    // Without masks it is 54. The same loop below writes the masks in both cases, and only the
    // stated header size tells them apart.
    const quint32 header_size = masks.size() == 4 ? 56 : 40;
    const quint32 offset = 14 + header_size + (fields && header_size == 40 ? 12 : 0);
    QByteArray pixel_bytes;
    for (int y = height - 1; y >= 0; --y) {  // bottom-up
        QByteArray row;
        for (int x = 0; x < width; ++x)
            row += le16(pixels.at(y * width + x));
        row.append(stride - row.size(), '\0');
        pixel_bytes += row;
    }
    QByteArray bmp = "BM" + le32(offset + quint32(pixel_bytes.size())) + le32(0) + le32(offset);
    bmp += le32(header_size) + le32(quint32(width)) + le32(quint32(height)) + le16(1) + le16(16) + le32(fields ? 3 : 0)
        + le32(quint32(pixel_bytes.size())) + le32(2835) + le32(2835) + le32(0) + le32(0);
    for (const quint32 mask : masks)
        bmp += le32(mask);
    return bmp + pixel_bytes;
}

// A 5 x 4 picture of the eight colours whose channels are all 0 or 255, which every BMP layout
// holds exactly; each row differs from the others, so a picture upside down shows.
QList<QRgb> corner_colours()
{
    // The three low bits of the index switch red, green and blue: 0 is black, 1 red, 3 yellow, 7
    // white. Full or empty channels look the same at 1, 5, 6 or 8 bits, so a layout's precision
    // cannot cause a difference.
    QList<QRgb> colours;
    for (int i = 0; i < 8; ++i)
        colours.append(qRgb(i & 1 ? 255 : 0, i & 2 ? 255 : 0, i & 4 ? 255 : 0));
    return colours;
}

// Both the expected picture and the encoded file take their pattern from here, so they cannot
// drift apart. At up to eight colours the rows start at 0, 3, 6 and 1. With 1 bit just the first
// two colours are used and the starts alternate 0, 1, 0, 1, an order that a flip still reverses.
int corner_colour_at(int x, int y, int bits)
{
    return (x + 3 * y) % (bits == 1 ? 2 : 8);
}

// The decoded form of what corner_colour_bmp encodes for the same number of bits. The size of 5 x
// 4 is repeated there and has to stay equal. An odd width makes the rows need padding in most
// depths.
QImage corner_colour_picture(int bits)
{
    QImage image(5, 4, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, corner_colours().at(corner_colour_at(x, y, bits)));
    }
    return image;
}

// That picture as a BMP of the given depth: a palette up to 8 bits, 5-5-5 or the masks given
// after a 40-byte header, or within a 124-byte one (header_size 124, with an alpha mask). The
// rows are stored bottom-up, or top-down with a negative height.
QByteArray corner_colour_bmp(int bits, const QList<quint32> &masks, int header_size, bool top_down)
{
    const int width = 5;
    const int height = 4;
    const QList<QRgb> colours = corner_colours();
    // Gives the pixel as the file stores it in 16 bits or in bit fields. As a channel is either
    // empty or full, a full one simply sets its whole mask: yellow in 5-6-5 is 0xF800 | 0x07E0 =
    // 0xFFE0. With a fourth mask the alpha bits are set for each pixel, so the picture is opaque.
    const auto channel_bits = [&](QRgb colour) {
        if (masks.isEmpty() && bits == 16)
            return quint32((qRed(colour) ? 0x7C00 : 0) | (qGreen(colour) ? 0x03E0 : 0) | (qBlue(colour) ? 0x001F : 0));
        quint32 value = masks.size() > 3 ? masks.at(3) : 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int level = channel == 0 ? qRed(colour) : channel == 1 ? qGreen(colour) : qBlue(colour);
            if (level)
                value |= masks.at(channel);
        }
        return value;
    };
    const int stride = (width * bits + 31) / 32 * 4;
    QByteArray pixels;
    for (int row = 0; row < height; ++row) {
        // The content of a line depends on y, the row as seen, and only the order of storing
        // changes. Top-down and bottom-up files therefore decode to the same picture.
        const int y = top_down ? row : height - 1 - row;
        QByteArray line(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const int index = corner_colour_at(x, y, bits);
            const QRgb colour = colours.at(index);
            if (bits <= 8) {
                const int at = x * bits;
                // Puts the index into its bits, the leftmost pixel highest. At 4 bits, pixel 1
                // starts at bit 4 and is shifted by 8 - 4 - 4 = 0 into the low half of byte 0. The
                // bits already there are kept by the OR.
                line[at / 8] = char(quint8(line[at / 8]) | (index << (8 - bits - at % 8)));
            } else if (bits == 16) {
                line.replace(2 * x, 2, le16(quint16(channel_bits(colour))));
            } else if (bits == 24) {
                line[3 * x] = char(qBlue(colour));
                line[3 * x + 1] = char(qGreen(colour));
                line[3 * x + 2] = char(qRed(colour));
            } else if (masks.isEmpty()) {
                line.replace(4 * x, 4, le32(colour & 0xFFFFFFu));  // blue, green, red, an unused byte
            } else {
                line.replace(4 * x, 4, le32(channel_bits(colour)));
            }
        }
        pixels += line;
    }
    QByteArray palette;
    // A palette is written in full, 2, 16 or 256 entries, with the eight colours repeating. The
    // header gives 0 as the number of colours used, which BMP reads as the full count for the
    // depth, so a shorter palette would shift the pixels.
    for (int i = 0; bits <= 8 && i < (1 << bits); ++i)
        palette += le32(colours.at(i % colours.size()) & 0xFFFFFFu);
    // A negative height marks rows stored from the top down. It is written as a two's complement
    // number, so -4 becomes 0xFFFFFFFC.
    QByteArray header = le32(quint32(header_size)) + le32(quint32(width)) + le32(quint32(top_down ? -height : height))
        + le16(1) + le16(quint16(bits)) + le32(masks.isEmpty() ? 0 : 3) + le32(quint32(pixels.size())) + le32(2835)
        + le32(2835) + le32(0) + le32(0);
    for (const quint32 mask : masks)
        header += le32(mask);
    // The 40 bytes and four masks make 56, the colour space field brings it to 60, and zeros fill
    // the rest up to 124. The masks are added before this step because they have fixed places in
    // the long header.
    if (header_size > 40) {
        header += le32(0x73524742);  // "sRGB"
        header.append(header_size - header.size(), '\0');
    }
    // header.size() already includes the masks, whether they follow the 40-byte header or lie in
    // the long one, so one sum serves every layout. For 5-6-5 it is 14 + 52 = 66.
    const quint32 offset = 14 + quint32(header.size() + palette.size());
    return "BM" + le32(offset + quint32(pixels.size())) + le32(0) + le32(offset) + header + palette + pixels;
}

// A photo-like picture: smooth gradients with some fine detail, so that lossy encoders have
// something to spend bytes on.
QImage photo_like(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    // The pixels depend on nothing but position and size, so two calls give the same picture,
    // which the byte-for-byte comparisons need. Red and green are smooth ramps, while the blue
    // channel mixes its coordinates with an exclusive or and supplies the detail.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255) / size.width(), (y * 255) / size.height(), ((x * y) ^ (x + 3 * y)) & 0xFF));
    }
    return image.convertToFormat(format);
}

// Builds a size by the longer side, whichever that is, with the other following in proportion: 300
// x 200 at 150 becomes 150 x 100.
ResizeSpec longest_side(int pixels)
{
    ResizeSpec resize;
    resize.mode = ResizeSpec::Mode::LongestSide;
    resize.longest_side = pixels;
    return resize;
}

// Builds a size as a share of each side: 25 of a 300 x 200 picture gives 75 x 50. Fractions are
// allowed, as with 12.5 for one eighth.
ResizeSpec percentage(double percent)
{
    ResizeSpec resize;
    resize.mode = ResizeSpec::Mode::Percentage;
    resize.percentage = percent;
    return resize;
}

// Builds a size by the box the picture must fit in, its proportions kept: 300 x 200 within 100 x
// 100 gives 100 x 67, so one side may stay short of the box.
ResizeSpec fit_within(QSize box)
{
    ResizeSpec resize;
    resize.mode = ResizeSpec::Mode::FitWithin;
    resize.box = box;
    return resize;
}

// Bytes by quality as encoders give them, for the quality search: growing exponentially,
// faster near the top as JPEG's do, flat over the low half, with noise on the way, and as a
// photo's JPEG grew.
double sized(const QString &curve, int quality)
{
    // The result is in bytes. An unknown curve name gives 0, which would fit any limit, so a name
    // in a test table has to match one of these exactly.
    const double q = quality;
    if (curve == u"exponential")
        return 4000 * std::exp(0.035 * q);
    if (curve == u"steep at the top")
        return 6000 * std::exp(0.01 * q + 0.0004 * q * q);
    if (curve == u"flat below 50")
        return 20000 * std::exp(0.05 * std::max(0.0, q - 50));
    if (curve == u"noisy")
        return 4000 * std::exp(0.035 * q) * (1 + 0.04 * std::sin(q * 2.7));
    if (curve == u"a photo in jpeg") {
        // Kilobytes measured at some qualities, steep near the top and shallow below.
        const QList<QPointF> measured{{1, 51}, {47, 300.5}, {57, 342}, {70, 422}, {90, 761}, {100, 1400}};
        // Finds the stretch between two measured points and interpolates the logarithm of the
        // size, so the curve is exponential within each stretch and has a kink at each point.
        // Quality 80 lies halfway between 70 and 90 and gives the geometric mean of 422 and 761,
        // about 567 KB.
        for (qsizetype i = 1; i < measured.size(); ++i) {
            const QPointF &from = measured.at(i - 1);
            const QPointF &to = measured.at(i);
            if (q <= to.x()) {
                const double share = (q - from.x()) / (to.x() - from.x());
                return 1024 * std::exp(std::log(from.y()) + share * (std::log(to.y()) - std::log(from.y())));
            }
        }
    }
    return 0;
}

} // namespace

// Qt Test calls each private slot as a test and pairs a slot with the one of the same name ending
// in _data. The trash member is created with the object and so covers the whole run; the tests
// that look into the trash or change it make one of their own on top.
class TestConvertImage : public QObject
{
    Q_OBJECT

    TestTrash m_trash;  // keeps the sources the tests throw away out of the user's trash

private slots:
    // The source's name and its real format are separate columns. That allows a PNG under a .jpg
    // name, which has to be decoded by its content and still give its stem to the new file. A stem
    // may contain dots: only the last suffix is replaced.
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
        const QString source = write_bytes(dir, source_name, encoded_image(two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200)), source_format));
        // The permissions let group and others read. A file created privately and merely renamed
        // would lose that, so the comparison further down fails unless they are carried to the
        // result.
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
        // The folder has to hold the new file, the source if it was to be kept, and nothing else.
        // Sorting is needed because all_entries returns its list by name, and a source may come
        // before or after its result, as a.bmp and a.png do.
        QStringList expected_entries{expected_name};
        if (keep_old)
            expected_entries.append(source_name);
        expected_entries.sort();
        QCOMPARE(all_entries(dir), expected_entries);
    }

    // One half is fully transparent red and the other half-transparent blue, in three layouts:
    // 8-bit, 16-bit and palette. Each reaches the converter through a PNG and may go through a
    // different path on its way to pixels without alpha.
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

    // Formats without alpha lose transparent parts; the run says so, as the source may be gone.
    void lost_transparency_is_reported_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("remark");
        const QImage translucent = two_halves(qRgba(220, 40, 40, 255), qRgba(40, 40, 220, 128));
        const QImage opaque_with_alpha = two_halves(qRgba(220, 40, 40, 255), qRgba(40, 40, 220, 255));
        QImage palette(32, 16, QImage::Format_Indexed8);
        palette.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255)});
        // The palette picture is opaque white but for the one pixel at (3, 3). A single clear
        // pixel is enough for the remark, so the check cannot stop at a sample of the picture.
        palette.fill(1);
        palette.setPixel(3, 3, 0);
        const QString lost_jpeg = u"logo.png: its transparency is not kept in JPEG"_s;
        QTest::newRow("RGBA to jpg") << translucent << u"jpg"_s << lost_jpeg;
        QTest::newRow("RGBA to bmp") << translucent << u"bmp"_s << u"logo.png: its transparency is not kept in BMP"_s;
        QTest::newRow("16-bit RGBA to jpeg") << translucent.convertToFormat(QImage::Format_RGBA64) << u"jpeg"_s
                                             << u"logo.png: its transparency is not kept in JPEG"_s;
        QTest::newRow("one clear palette pixel to jpg") << palette << u"jpg"_s << lost_jpeg;
        // Having an alpha channel is not enough for a remark. When each pixel is opaque nothing is
        // lost, and a warning would be wrong.
        QTest::newRow("alpha channel, all opaque") << opaque_with_alpha << u"jpg"_s << QString();
        QTest::newRow("RGBA to webp keeps it") << translucent << u"webp"_s << QString();
        QTest::newRow("RGBA to ico keeps it") << translucent << u"ico"_s << QString();
    }

    void lost_transparency_is_reported()
    {
        QFETCH(QImage, source);
        QFETCH(QString, target);
        QFETCH(QString, remark);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), u"logo.png"_s, encoded_image(source, "png"));
        QStringList lines;

        // The arguments are the files, the target and whether to keep the sources, followed by a
        // function that receives each line as it is reported. The remark has to arrive both there
        // and in the details, while the run still counts as plain information and not as a
        // warning.
        const RunOutcome outcome = convert_files({{path}, target, true}, [&lines](const QString &line) { lines.append(line); });

        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        QCOMPARE(outcome.message, u"Converted 1 images."_s);
        QCOMPARE(lines, remark.isEmpty() ? QStringList() : QStringList{remark});
        QCOMPARE(outcome.details, remark);
    }

    // The new file's name reaches the disk before the source goes, not only its bytes.
    void folder_is_flushed_before_the_source_goes()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        TestTrash trash;
        const QString source = write_bytes(dir, u"photo.png"_s, encoded_image(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "png"));
        QStringList seen;
        // The hook is called when the folder has been synced, and it notes which files exist at
        // that moment. Seeing both names proves the order: the new file is already in place and
        // the source has not gone yet.
        output_file::folder_synced = [&](const QString &folder) {
            seen.append(QDir(folder).entryList(QDir::Files, QDir::Name).join(u','));
        };
        // The hook is a global that refers to a local list. It has to be cleared even when a check
        // returns early, or a later conversion would call it after the list is gone.
        const auto forget = qScopeGuard([] { output_file::folder_synced = nullptr; });

        const ConversionResult result = convert_image(source, u"webp"_s, false);

        QCOMPARE(result.error, QString());
        QCOMPARE(seen, QStringList{u"photo.png,photo.webp"_s});
        QVERIFY(!QFile::exists(source));
        // The second conversion keeps its source. The list is emptied first so that an entry left
        // from the first one cannot hide or fake a sync.
        seen.clear();
        QCOMPARE(convert_image(dir.filePath(u"photo.webp"_s), u"png"_s, true).error, QString());
        QCOMPARE(seen, QStringList());  // nothing goes, so nothing waits for the disk
    }

    void jpeg_drops_alpha_without_blending()
    {
        QFETCH(QImage, source);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), u"logo.png"_s, encoded_image(source, "png"));

        const ConversionResult result = convert_image(path, u"jpg"_s, false);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        QVERIFY(!written.hasAlphaChannel());
        // The probes lie at the middle of each 16-pixel half, away from the border where JPEG
        // mixes the colours. Red had alpha 0 and blue 128, yet both must come out at their stored
        // strength: blending with white or black would move them far beyond the tolerance.
        QVERIFY2(near(written.pixel(4, 8), qRgb(220, 40, 40)), qPrintable(QString::number(written.pixel(4, 8), 16)));
        QVERIFY2(near(written.pixel(28, 8), qRgb(40, 40, 220)), qPrintable(QString::number(written.pixel(28, 8), 16)));
        QVERIFY(!QFile::exists(path));
    }

    void taken_names_are_never_replaced()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString source = write_bytes(dir, u"photo.jpg"_s, encoded_image(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "jpeg"));
        // Two names are taken, so the search for a free one has to go past photo_1 to photo_2. The
        // taken files hold text and not images, which shows that their existence counts and not
        // their content.
        const QString taken = write_bytes(dir, u"photo.png"_s, "not mine to touch");
        const QString also_taken = write_bytes(dir, u"photo_1.png"_s, "nor this");

        const ConversionResult result = convert_image(source, u"png"_s, false);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.written_path, dir.filePath(u"photo_2.png"_s));
        QCOMPARE(result.notes, QStringList{u"photo.png already exists, so photo.jpg was converted to photo_2.png"_s});
        QCOMPARE(read_test_file(taken), QByteArray("not mine to touch"));
        QCOMPARE(read_test_file(also_taken), QByteArray("nor this"));
        QCOMPARE(content_format(result.written_path), QByteArray("png"));
        QVERIFY(!QFile::exists(source));
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    void sources_go_to_the_trash_data()
    {
        QTest::addColumn<QString>("source_name");
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<bool>("trash_usable");
        QTest::addColumn<bool>("trashed");
        QTest::newRow("into the trash") << u"logo.png"_s << QByteArray("png") << false << true << true;
        // No trash to be had: the file is deleted, and nothing lands under the working directory.
        QTest::newRow("no trash: deleted") << u"logo.png"_s << QByteArray("png") << false << false << false;
        QTest::newRow("kept") << u"logo.png"_s << QByteArray("png") << true << true << false;
        // The content is JPEG already and only the suffix changes, so the source itself becomes
        // the new file. Nothing is thrown away, and the trash has to stay empty although the
        // source was not to be kept.
        QTest::newRow("renamed into the new name") << u"logo.jpeg"_s << QByteArray("jpeg") << false << true << false;
    }

    void sources_go_to_the_trash()
    {
        QFETCH(QString, source_name);
        QFETCH(QByteArray, source_format);
        QFETCH(bool, keep_old);
        QFETCH(bool, trash_usable);
        QFETCH(bool, trashed);
        TestTrash trash;
        // The data folder, under which the user's trash lies on these systems, is pointed at a
        // plain file. No directory can be made beneath a file, so moving to the trash has to fail.
        if (!trash_usable)
            qputenv("XDG_DATA_HOME", QFile::encodeName(write_test_file(trash.path() + u"-blocker"_s)));
        // The current directory is set to an empty folder of its own. A trash path that came out
        // relative would create something there, which the last check on that folder would find.
        QTemporaryDir tmp, working_dir;
        const QString previous_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working_dir.path()));
        // This is declared after the temporary folder and so runs before the folder is removed.
        // The process has left it by then and does not stay in a directory that no longer exists.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous_dir); });
        const QDir dir(tmp.path());
        const QByteArray bytes = encoded_image(two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200)), source_format);
        const QString source = write_bytes(dir, source_name, bytes);

        const ConversionResult result = convert_image(source, u"jpg"_s, keep_old);

        QCOMPARE(result.error, QString());
        QCOMPARE(QFile::exists(source), keep_old);
        // A source deleted because the trash would not take it is not deleted without a word.
        const bool deleted = !keep_old && !trash_usable;
        QCOMPARE(result.remarks.filter(u"was deleted: the trash could not take it ("_s).size(), deleted ? 1 : 0);
        if (deleted)
            QVERIFY2(result.remarks.first().startsWith(source_name + u" was deleted"_s), qPrintable(result.remarks.first()));
        QCOMPARE(trash.contents(), trashed ? QByteArrayList{bytes} : QByteArrayList());
        QCOMPARE(trash.origins(), trashed ? QStringList{source} : QStringList());
        QCOMPARE(all_entries(QDir(working_dir.path())), QStringList());
        // What the run's box says of the source: a rename into the new file took nothing away.
        using Removal = ConversionResult::SourceRemoval;
        QCOMPARE(result.source_removal, deleted ? Removal::Deleted : trashed ? Removal::Trashed : Removal::None);
    }
#endif

    // Nothing to do for a file already in the target format under the new name; one whose
    // content is another format, or none, than its name says is a failure.
    void source_already_in_target_format_is_left_alone_data()
    {
        // The rows separate three cases: content and name both PNG, which is reported as a note
        // and not as an error; an image of another format; and no image at all. Only the first
        // sets already_in_format.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("already");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("notes");
        const QImage image = two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6));
        QTest::newRow("PNG") << u"logo.png"_s << encoded_image(image, "png") << true << QString()
                             << QStringList{u"logo.png is already in the PNG format, left as it is"_s};
        QTest::newRow("JPEG named png") << u"fake.png"_s << encoded_image(image, "jpeg") << false
                                        << u"is a JPEG image with a .png name, left as it is"_s << QStringList();
        QTest::newRow("no image named png") << u"notes.png"_s << QByteArray("plain text") << false
                                            << u"not a PNG image, or damaged"_s << QStringList();
    }

    void source_already_in_target_format_is_left_alone()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, already);
        QFETCH(QString, error);
        QFETCH(QStringList, notes);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString source = write_bytes(dir, name, bytes);

        // The source is not to be kept, so a converter that took its removal step without having
        // written anything would destroy the only copy. The checks below therefore cover the bytes
        // and the folder as well as the messages.
        const ConversionResult result = convert_image(source, u"png"_s, false);

        QVERIFY(!result.written());
        QCOMPARE(result.already_in_format, already);
        QCOMPARE(result.error, error);
        QCOMPARE(result.notes, notes);
        QCOMPARE(result.source_removal, ConversionResult::SourceRemoval::None);
        QCOMPARE(read_test_file(source), bytes);
        QCOMPARE(all_entries(dir), QStringList{name});
    }

    void multi_image_sources_are_kept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("images");
        QImage square(300, 300, QImage::Format_RGB32);
        square.fill(qRgb(30, 160, 30));
        QByteArray apng = encoded_image(square, "png");
        // The chunk announces three frames, but no frame data is added. The expected count of 3
        // can therefore come only from the announcement.
        apng.insert(33, png_chunk("acTL", be32(3) + be32(0)));  // right after the header chunk
        QTest::newRow("3-page TIFF") << u"scan.tiff"_s << grey_tiff_pages("\x10\x80\xf0") << u"png"_s << 3;
        QTest::newRow("animated GIF") << u"anim.gif"_s << two_frame_gif() << u"webp"_s << 2;
        QTest::newRow("animated WebP") << u"anim.webp"_s << two_frame_webp() << u"png"_s << 2;
        // A square of 300 pixels is larger than every icon size, so the encoder stores four
        // images: 16, 32, 48 and 256.
        QTest::newRow("icon of four sizes") << u"app.ico"_s << ico_encoding::encode(square) << u"png"_s << 4;
        QTest::newRow("animated PNG") << u"anim.png"_s << apng << u"jpg"_s << 3;
        HeifFile burst;
        burst.images = 2;
        QTest::newRow("HEIF collection") << u"burst.heic"_s << make_heif(halves(32, 32), burst) << u"png"_s << 2;
        QTest::newRow("JPEG XL animation") << u"anim.jxl"_s << two_frame_jxl() << u"png"_s << 2;
    }

    // Only the first image is written; the source, which holds more, stays.
    void multi_image_sources_are_kept()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, target);
        QFETCH(int, images);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString path = write_bytes(dir, name, bytes);
        QStringList lines;

        // The sources are not to be kept here, and they stay nevertheless. Removing them would
        // lose the images that the target cannot hold, so the number of images overrides the wish.
        const RunOutcome outcome = convert_files({{path}, target, false}, [&lines](const QString &line) { lines.append(line); });

        QCOMPARE(outcome.message, u"Converted 1 images."_s);
        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        QCOMPARE(lines, QStringList{u"%1 holds %2 images; only the first was converted, the file is kept"_s.arg(name).arg(images)});
        QCOMPARE(read_test_file(path), bytes);
        const QString written = dir.filePath(QFileInfo(name).completeBaseName() + u'.' + target);
        QVERIFY(!read_image(written).isNull());
    }

    void truncated_entries_fail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray rle = rle8_bmp();
        QImage square(300, 300, QImage::Format_RGB32);
        square.fill(qRgb(30, 160, 30));
        const QByteArray icon = ico_encoding::encode(square);
        QTest::newRow("whole RLE bitmap") << u"rle.bmp"_s << rle << QString();
        // The last 14 bytes are the end code and two rows of six, which leaves 12 of the 26 bytes
        // of pixel data, two whole rows. The data therefore ends on a clean row border, and the
        // loss can only be noticed by counting rows.
        QTest::newRow("RLE bitmap cut in half") << u"rle.bmp"_s << rle.left(rle.size() - 14) << u"the file is truncated"_s;
        // Without the last two bytes just the end code is missing. All four rows are there, so
        // this has to convert like the whole file.
        QTest::newRow("RLE bitmap without its last code") << u"rle.bmp"_s << rle.left(rle.size() - 2) << QString();
        QTest::newRow("icon whose last entry is cut") << u"app.ico"_s << icon.left(icon.size() - 100) << u"the file is truncated"_s;
        // Four images need a directory of 6 + 4 x 16 = 70 bytes. A cut at 30 falls within the
        // second entry, before any image data.
        QTest::newRow("icon cut in its directory") << u"app.ico"_s << icon.left(30) << u"the file is truncated"_s;
    }

    void truncated_entries_fail()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), name, bytes);

        const ConversionResult result = convert_image(path, u"png"_s, false);

        QCOMPARE(result.error, error);
        // The three checks belong together: on success a file is written and the source goes, on
        // failure nothing is written and the source stays.
        QCOMPARE(result.written(), error.isEmpty());
        QCOMPARE(QFile::exists(path), !error.isEmpty());
        if (name == u"rle.bmp" && error.isEmpty()) {
            const QImage written = read_image(result.written_path);
            // Two opposite corners are probed, bottom left and top right. The left half has to be
            // red and the right half blue, which shows that the runs were placed on the proper
            // side of the rows.
            QCOMPARE(written.pixel(0, 3), qRgb(255, 0, 0));
            QCOMPARE(written.pixel(3, 0), qRgb(0, 0, 255));
        }
    }

    // Each lossless writer gets a layout it writes faithfully: the output decodes to the very
    // pixels of the source, in Qt's decoder and, for PNG, in ImageMagick's.
    void lossless_targets_keep_every_pixel_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("target");
        // Fills an image with a repeating pattern of the given colours, shifted by three from row
        // to row. An image with a colour table gets indices, so the table has to be set before the
        // call and be as long as the list. The image is taken by value, and the caller's stays as
        // it was.
        const auto fill = [](QImage image, const QList<QRgb> &colours) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb colour = colours.at((x + 3 * y) % colours.size());
                    if (image.colorCount() > 0)
                        image.setPixel(x, y, uint((x + 3 * y) % colours.size()));
                    else
                        image.setPixelColor(x, y, QColor::fromRgba(colour));
                }
            }
            return image;
        };
        const QList<QRgb> opaque{qRgb(230, 20, 20), qRgb(20, 20, 230), qRgb(20, 200, 40), qRgb(250, 250, 250)};
        const QList<QRgb> translucent{qRgba(230, 20, 20, 255), qRgba(20, 20, 230, 128), qRgba(20, 200, 40, 0)};
        // A width of 9 pixels makes a 1-bit row run into a second byte and leaves rows of most
        // layouts in need of padding, which is where writers tend to slip.
        QImage mono(9, 5, QImage::Format_Mono);
        mono.setColorTable({qRgb(230, 20, 20), qRgb(20, 20, 230)});
        QImage palette(9, 5, QImage::Format_Indexed8);
        palette.setColorTable(opaque);
        QImage clear_palette(9, 5, QImage::Format_Indexed8);
        clear_palette.setColorTable(translucent);
        // The values run up to 8 * 7000 + 4 * 301 = 57204 and so fit into 16 bits. Most have a low
        // byte unlike their high one, so a detour through 8 bits would change them.
        QImage grey16(9, 5, QImage::Format_Grayscale16);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 9; ++x)
                reinterpret_cast<quint16 *>(grey16.scanLine(y))[x] = quint16(x * 7000 + y * 301);
        }
        QImage rgba16(9, 5, QImage::Format_RGBA64);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 9; ++x)
                rgba16.setPixelColor(x, y, QColor::fromRgba64(QRgba64::fromRgba64(quint16(x * 7001), quint16(y * 9001 + 3),
                                                                                   quint16(40000 + x), quint16(65535 - x * 5000))));
        }
        QList<QByteArray> grey_alpha_rows;
        for (int y = 0; y < 5; ++y) {
            QByteArray row;
            for (int x = 0; x < 9; ++x)
                row.append(char(x * 25 + y)).append(char(255 - x * 30));
            grey_alpha_rows.append(row);
        }
        const QList<std::pair<const char *, QByteArray>> sources{
            {"1-bit palette", encoded_image(fill(mono, mono.colorTable()), "png")},
            {"palette", encoded_image(fill(palette, opaque), "png")},
            {"palette with transparency", encoded_image(fill(clear_palette, translucent), "png")},
            {"grey", encoded_image(fill(QImage(9, 5, QImage::Format_Grayscale8), {qRgb(0, 0, 0), qRgb(77, 77, 77), qRgb(255, 255, 255)}), "png")},
            {"grey with alpha", png_of(9, 5, 8, 4, grey_alpha_rows)},
            {"16-bit grey", encoded_image(grey16, "png")},
            {"16-bit RGBA", encoded_image(rgba16, "png")},
            {"RGB", encoded_image(fill(QImage(9, 5, QImage::Format_RGB32), opaque), "png")},
            {"ARGB", encoded_image(fill(QImage(9, 5, QImage::Format_ARGB32), translucent), "png")},
        };
        for (const auto &[layout, bytes] : sources) {
            QTest::addRow("%s to tiff", layout) << bytes << u"tiff"_s;
            QTest::addRow("%s to png", layout) << bytes << u"png"_s;
            // BMP is left out for sources with alpha, because the comparison includes alpha and
            // that target does not keep it.
            if (!QImage::fromData(bytes).hasAlphaChannel())
                QTest::addRow("%s to bmp", layout) << bytes << u"bmp"_s;
        }
    }

    void lossless_targets_keep_every_pixel()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, target);
        QTemporaryDir tmp;
        const QImage expected = QImage::fromData(source);
        QVERIFY(!expected.isNull());
        const QString path = QDir(tmp.path()).filePath(u"out."_s + target);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The lookup gives an optional and is dereferenced without a check, so each target in the
        // table has to be an extension the converter knows.
        const ImageFormat format = *formats::for_target_extension(target);

        // The preparing and encoding steps are called directly, not through convert_image, which
        // would leave a PNG meant for PNG as it is and never reach the writer.
        QCOMPARE(encode_image(file, prepare_for_format(expected, format), format), QString());
        file.close();

        const QString difference = pixel_difference(expected, read_image(path), target != u"bmp");
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Our own PNG writer has to satisfy other decoders too; "%#" makes ImageMagick read
        // every pixel.
        const QString identify = QStandardPaths::findExecutable(u"identify"_s);
        // The ImageMagick part applies to PNG and only where the tool is installed. Elsewhere the
        // test ends here, passed on the strength of the pixel comparison above.
        if (target != u"png" || identify.isEmpty())
            return;
        QProcess process;
        process.start(identify, {u"-regard-warnings"_s, u"-format"_s, u"%m %wx%h %#"_s, path});
        QVERIFY(process.waitForFinished(30000));
        // An empty error output is asked for as well as a zero exit code, so a mere warning about
        // the file makes the test fail too.
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QString());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardOutput()).startsWith(u"PNG 9x5 "_s));
    }

    // Every form of transparency a PNG has survives into every target that holds alpha.
    void transparency_forms_survive_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<QString>("target");
        const QList<std::tuple<const char *, int, int>> forms{
            {"1-bit grey with a colour key", 0, 1},  {"2-bit grey with a colour key", 0, 2},
            {"4-bit grey with a colour key", 0, 4},  {"8-bit grey with a colour key", 0, 8},
            {"16-bit grey with a colour key", 0, 16}, {"8-bit RGB with a colour key", 2, 8},
            {"16-bit RGB with a colour key", 2, 16}, {"2-bit palette with alphas", 3, 2},
            {"8-bit palette with alphas", 3, 8},
        };
        QList<std::pair<QByteArray, TransparencyCase>> cases;
        // Nine PNG forms and the icon, each into three targets, give 30 rows. The numbers are
        // PNG's colour type and the bit depth, in the order keyed_png takes them.
        for (const auto &[form, colour_type, bit_depth] : forms)
            cases.append({form, keyed_png(colour_type, bit_depth)});
        // Other decoders' forms: an icon entry whose transparency is only its mask.
        cases.append({"icon entry with a 1-bit mask", masked_icon()});
        for (const auto &[form, sample] : cases) {
            for (const char *target : {"png", "tiff", "webp"})
                QTest::addRow("%s to %s", form.constData(), target) << sample.png << sample.expected << QString::fromLatin1(target);
        }
    }

    void transparency_forms_survive()
    {
        QFETCH(QByteArray, source);
        QFETCH(QImage, expected);
        QFETCH(QString, target);
        QTemporaryDir tmp;
        // Every source is written as keyed.png, the icon too, so the decoder has to be picked by
        // the content.
        const QString path = write_bytes(QDir(tmp.path()), u"keyed.png"_s, source);

        // A PNG is converted to TIFF and back: PNG to PNG would leave the file as it is.
        const ConversionResult result = convert_image(path, target == u"png" ? u"tiff"_s : target, true);
        QCOMPARE(result.error, QString());
        const ConversionResult back = target == u"png" ? convert_image(result.written_path, u"png"_s, true) : result;
        QCOMPARE(back.error, QString());
        // On the way back from TIFF the name keyed.png is still taken by the source, which was
        // kept, so the result has to be keyed_1.png. The other targets find their name free.
        QCOMPARE(back.written_path, QDir(tmp.path()).filePath(target == u"png" ? u"keyed_1.png"_s : u"keyed."_s + target));

        // WebP is lossy: on pictures this small its colours drift far, its alpha stays exact.
        const bool deep = expected.depth() == 64 && target != u"webp";
        const QString difference = visible_difference(expected, read_image(back.written_path), deep, target == u"webp" ? 255 : 0);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // 5- and 6-bit fields reach the whole 8-bit range: shifting would make white 248.
    void bmp_16_bit_fields_widen_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QList<QRgb>>("expected");
        // Fields 0, 1, 16, 30, 31 of five bits become 0, 8, 132, 247, 255.
        QTest::newRow("5-5-5") << bmp16(5, {0x0000, 0x0421, 0x4210, 0x7BDE, 0x7FFF}, {})
                               << QList<QRgb>{qRgb(0, 0, 0), qRgb(8, 8, 8), qRgb(132, 132, 132), qRgb(247, 247, 247), qRgb(255, 255, 255)};
        // Green's six bits 0, 1, 32, 62, 63 become 0, 4, 130, 251, 255.
        QTest::newRow("5-6-5") << bmp16(5, {0x0000, 0x0020, 0x0400, 0x07C0, 0xFFFF}, {0xF800, 0x07E0, 0x001F})
                               << QList<QRgb>{qRgb(0, 0, 0), qRgb(0, 4, 0), qRgb(0, 130, 0), qRgb(0, 251, 0), qRgb(255, 255, 255)};
        // Compression with masks that spell out the default layout has to give the same colours as
        // no masks at all: 0x7C00 is full red and 0x001F full blue.
        QTest::newRow("5-5-5 as bit fields") << bmp16(2, {0x7C00, 0x001F}, {0x7C00, 0x03E0, 0x001F})
                                             << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)};
        // In 0x8F00 the top four bits are the alpha, 8 of 15, which widens to 136, and the next
        // four are a full red.
        QTest::newRow("4-4-4-4 with alpha") << bmp16(3, {0xFFFF, 0x8F00, 0x0000}, {0x0F00, 0x00F0, 0x000F, 0xF000})
                                            << QList<QRgb>{qRgba(255, 255, 255, 255), qRgba(255, 0, 0, 136), qRgba(0, 0, 0, 0)};
        // The first pixel has its alpha bit set and the second has not, so the field is in use and
        // the second pixel is truly transparent, its colour still white.
        QTest::newRow("1-5-5-5, alpha bit") << bmp16(2, {0xFFFF, 0x7FFF}, {0x7C00, 0x03E0, 0x001F, 0x8000})
                                            << QList<QRgb>{qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 0)};
        // No pixel sets a bit of the alpha field. It is then taken as unused and the picture as
        // opaque; reading it literally would make the whole picture invisible.
        QTest::newRow("alpha field never used: opaque") << bmp16(2, {0x0FFF, 0x0F00}, {0x0F00, 0x00F0, 0x000F, 0xF000})
                                                        << QList<QRgb>{qRgb(255, 255, 255), qRgb(255, 0, 0)};
        // Fields narrower than those of the usual layouts have to widen as well: 0x0049 holds 1 in
        // each three-bit field, and 1 of 7 becomes 36 of 255.
        QTest::newRow("3-bit fields") << bmp16(2, {0x01FF, 0x0049}, {0x01C0, 0x0038, 0x0007})
                                      << QList<QRgb>{qRgb(255, 255, 255), qRgb(36, 36, 36)};
    }

    void bmp_16_bit_fields_widen()
    {
        QFETCH(QByteArray, source);
        QFETCH(QList<QRgb>, expected);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), u"sixteen.bmp"_s, source);

        const ConversionResult result = convert_image(path, u"png"_s, true);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path).convertToFormat(QImage::Format_ARGB32);
        // Each source is a single row, as wide as its list of colours. Gathering the row into a
        // list lets a failed comparison cover all the fields at once.
        QCOMPARE(written.size(), QSize(int(expected.size()), 1));
        QList<QRgb> actual;
        for (int x = 0; x < written.width(); ++x)
            actual.append(written.pixel(x, 0));
        QCOMPARE(actual, expected);
    }

    // Every depth and layout of BMP, stored bottom-up or top-down (a negative height, as many
    // Windows programs write them), converts to exactly its pixels.
    void bmp_layouts_either_way_up_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QImage>("expected");
        struct Layout
        {
            const char *name;
            int bits;
            QList<quint32> masks;
            int header_size;
        };
        const QList<Layout> layouts{
            {"1-bit palette", 1, {}, 40},
            {"4-bit palette", 4, {}, 40},
            {"8-bit palette", 8, {}, 40},
            {"16-bit 5-5-5", 16, {}, 40},
            {"16-bit 5-6-5 bit fields", 16, {0xF800, 0x07E0, 0x001F}, 40},
            {"24-bit", 24, {}, 40},
            {"32-bit", 32, {}, 40},
            {"32-bit bit fields", 32, {0x00FF0000, 0x0000FF00, 0x000000FF}, 40},
            {"32-bit bit fields with alpha, V5 header", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 124},
        };
        for (const Layout &layout : layouts) {
            // Nine layouts in two directions make 18 rows. The expected picture does not depend on
            // the direction, since the builder stores the same rows in the other order.
            for (const bool top_down : {false, true}) {
                QTest::addRow("%s, %s", layout.name, top_down ? "top-down" : "bottom-up")
                    << corner_colour_bmp(layout.bits, layout.masks, layout.header_size, top_down)
                    << corner_colour_picture(layout.bits);
            }
        }
    }

    void bmp_layouts_either_way_up()
    {
        QFETCH(QByteArray, source);
        QFETCH(QImage, expected);
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), u"layout.bmp"_s, source);

        const ConversionResult result = convert_image(path, u"png"_s, true);

        QCOMPARE(result.error, QString());
        // The comparison runs at 8 bits and includes alpha, with no tolerance. That is fair
        // because the pictures use only channels of 0 and 255.
        const QString difference = pixel_difference(expected, read_image(result.written_path), false);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void content_already_in_target_format_is_carried_over_data()
    {
        QTest::addColumn<QString>("name");
        // This column is a label for the test below and not purely an image format: tiff-pages and
        // ico select builders of their own there.
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keep_old");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected_name");
        QTest::newRow("JPG to jpg, moved") << u"photo.JPG"_s << QByteArray("jpeg") << u"jpg"_s << false << QStringList() << u"photo.jpg"_s;
        QTest::newRow("jpeg to jpg, copied") << u"photo.jpeg"_s << QByteArray("jpeg") << u"jpg"_s << true << QStringList() << u"photo.jpg"_s;
        QTest::newRow("name taken") << u"photo.JPG"_s << QByteArray("jpeg") << u"jpg"_s << false << QStringList{u"photo.jpg"_s} << u"photo_1.jpg"_s;
        // Decoding and encoding again would keep one page of three. Moving the bytes keeps them
        // all, so here the source may go although it holds several images.
        QTest::newRow("multi-page TIFF, moved whole") << u"SCAN.TIFF"_s << QByteArray("tiff-pages") << u"tiff"_s << false << QStringList() << u"SCAN.tiff"_s;
        QTest::newRow("icon, copied whole") << u"APP.ICO"_s << QByteArray("ico") << u"ico"_s << true << QStringList() << u"APP.ico"_s;
    }

    // Never decoded and encoded again: the bytes reach the new name unchanged.
    void content_already_in_target_format_is_carried_over()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QString, target);
        QFETCH(bool, keep_old);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected_name);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QImage picture = two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200));
        QByteArray bytes;
        if (format == "tiff-pages")
            bytes = grey_tiff_pages("\x10\x80\xf0");
        else if (format == "ico")
            bytes = ico_encoding::encode(picture.scaled(64, 64));
        else
            bytes = encoded_image(picture, format);
        const QString path = write_bytes(dir, name, bytes);
        // The taken names are filled before the conversion and compared afterwards, so the file
        // has to be moved to a free name without replacing them.
        for (const QString &other : taken)
            write_bytes(dir, other, "someone else's");

        const ConversionResult result = convert_image(path, target, keep_old);

        QCOMPARE(result.error, QString());
        QCOMPARE(result.written_path, dir.filePath(expected_name));
        // Equal bytes show that nothing was encoded again. Even at a high quality a second JPEG
        // encoding would be expected to change them.
        QCOMPARE(read_test_file(result.written_path), bytes);
        QCOMPARE(QFile::exists(path), keep_old);
        if (keep_old)
            QCOMPARE(read_test_file(path), bytes);
        for (const QString &other : taken)
            QCOMPARE(read_test_file(dir.filePath(other)), QByteArray("someone else's"));
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QImage picture = two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200)).scaled(320, 160);
        const QByteArray jpeg = encoded_image(picture, "jpeg");
        const QByteArray png = encoded_image(picture, "png");
        QByteArray broken_checksum = png;
        // Only the checksum is spoiled. Size, depth and pixel data remain right, so the failure
        // has to come from checking the header chunk.
        broken_checksum[29] = char(broken_checksum[29] ^ 0xFF);  // the header chunk's CRC
        // Content no decoder knows: named as the image its extension promises, or a damaged one.
        QTest::newRow("text named png") << u"fake.png"_s << QByteArray("just some text\n") << u"not a PNG image, or damaged"_s;
        QByteArray noise(4096, '\0');
        // The pattern is worked out from the position, so each run tests the same 4096 bytes.
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise named heic") << u"noise.HEIC"_s << noise << u"not a HEIF image, or damaged"_s;
        QTest::newRow("noise named jxl") << u"noise.jxl"_s << noise << u"not a JPEG XL image, or damaged"_s;
        QTest::newRow("noise named jpeg") << u"noise.jpeg"_s << noise << u"not a JPEG image, or damaged"_s;
        QTest::newRow("zero bytes") << u"empty.jpg"_s << QByteArray() << u"the file is empty"_s;
        QTest::newRow("truncated jpeg") << u"cut.jpg"_s << jpeg.left(jpeg.size() / 2) << u"the file is truncated"_s;
        QTest::newRow("jpeg cut in its headers") << u"cut.jpg"_s << jpeg.left(40) << u"the file is truncated"_s;
        QTest::newRow("truncated png") << u"cut.png"_s << png.left(png.size() / 2) << u"Unable to read image data"_s;
        QTest::newRow("broken png header checksum") << u"crc.png"_s << broken_checksum << u"the image header cannot be read"_s;
        QTest::newRow("truncated gif") << u"cut.gif"_s << two_frame_gif().left(31) << u"the file is truncated"_s;
        const QByteArray webp = encoded_image(picture, "webp");
        QTest::newRow("truncated webp") << u"cut.webp"_s << webp.left(webp.size() - 10) << u"the file is truncated"_s;
        const QByteArray bmp = encoded_image(picture, "bmp");
        QTest::newRow("truncated bmp") << u"cut.bmp"_s << bmp.left(bmp.size() - 100) << u"the file is truncated"_s;
        QTest::newRow("decompression bomb") << u"bomb.png"_s << png_claiming(100000, 100000)
                                            << u"the image is too large (100000 x 100000 pixels; at most 268 megapixels are converted)"_s;
        // 16000 x 16000 is 256 megapixels, which is under the limit of 268 for ordinary pictures.
        // At 16 bits a channel each pixel takes twice the memory, the limit drops to 134, and the
        // same size has to be refused. The depth byte lies right after the two sides, at offset
        // 24.
        QByteArray deep_png = png_claiming(16000, 16000);
        deep_png[24] = 16;  // bits per channel
        // The depth is covered by the header's checksum, so it has to be computed anew after the
        // change, or the file would fail for the wrong reason.
        qToBigEndian(crc32(deep_png.mid(12, 17)), deep_png.data() + 29);
        QTest::newRow("16-bit image too large for its pixel memory")
            << u"deep.png"_s << deep_png << u"the image is too large (16000 x 16000 pixels; at most 134 megapixels are converted)"_s;
        QTest::newRow("jpeg with two frame headers") << u"two-sof.jpg"_s << with_second_sof(jpeg) << u"the image header cannot be read"_s;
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
        // The row for the deleted file never puts it on the disk. Its path is passed on all the
        // same, as happens when a file vanishes between being listed and being converted.
        if (name != u"gone.png")
            write_bytes(dir, name, bytes);
        if (name == u"locked.png") {
#ifdef Q_OS_UNIX
            // Root can read a file whatever its permissions say, so the expected error would not
            // appear.
            if (::geteuid() == 0)
                QSKIP("file permissions do not stop root from reading");
#endif
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }

        const ConversionResult result = convert_image(path, u"tiff"_s, false);

        // The sources are not to be kept, and after a failure they have to be there all the same,
        // with no temporary file beside them.
        QVERIFY(!result.written());
        QCOMPARE(result.error, error);
        QCOMPARE(all_entries(dir), name == u"gone.png" ? QStringList() : QStringList{name});
        // The locked file has to become readable again before its bytes can be compared in the
        // next line.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(read_test_file(path), bytes);
    }

    // Decoders answer questions about a header they failed to read; one such answer used to take
    // the program down, depending on what the decoder before it had left in memory.
    void damaged_headers_after_other_files_fail_cleanly()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QImage picture = two_halves(qRgb(200, 30, 30), qRgb(30, 30, 200));
        const QByteArray png = encoded_image(picture, "png");
        const QByteArray jpeg = encoded_image(picture, "jpeg");
        QStringList files;
        // Each round sets a cut PNG, a good PNG and a JPEG with a doubled header side by side, so
        // damaged files follow different neighbours within one process. Of the nine files three
        // convert and six fail, and the run has to reach the last of them.
        for (int round = 0; round < 3; ++round) {
            files.append(write_bytes(dir, u"cut%1.png"_s.arg(round), png.left(png.size() / 2)));
            files.append(write_bytes(dir, u"good%1.png"_s.arg(round), png));
            files.append(write_bytes(dir, u"two-sof%1.jpg"_s.arg(round), with_second_sof(jpeg)));
        }
        QStringList lines;
        const RunOutcome outcome = convert_files({files, u"webp"_s, true}, [&lines](const QString &line) { lines.append(line); });
        QCOMPARE(outcome.message, u"Converted 3 images.\n6 files could not be converted."_s);
        QCOMPARE(lines.filter(u"two-sof"_s).size(), 3);
    }

    // A write that the file system cuts short (here a file size limit, as a nearly full disk
    // does) fails with the system's reason in every format.
    void full_disk_gives_the_reason_data()
    {
        QTest::addColumn<QString>("target");
        for (const char *target : {"png", "bmp", "tiff", "webp", "jpg", "ico", "avif", "jxl"})
            QTest::newRow(target) << QString::fromLatin1(target);
    }

    void full_disk_gives_the_reason()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, target);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QImage noise(256, 256, QImage::Format_ARGB32);
        // A simple generator with a fixed seed gives the same noise on each run. Noise hardly
        // compresses, and this test needs each encoder's output to grow beyond the limit set
        // below.
        quint32 state = 1;
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                noise.setPixel(x, y, state | 0xFF000000u);
            }
        }
        const bool to_jpeg = target == u"jpg";
        // The source is given a format other than the target, so that the converter has to write
        // new data. A PNG asked to become a PNG would just be left alone.
        const QString name = to_jpeg ? u"noise.png"_s : u"noise.jpg"_s;
        // The source has to be written before the limit is lowered, because it may be larger than
        // the limit itself.
        const QString source = write_bytes(dir, name, encoded_image(noise, to_jpeg ? "png" : "jpeg"));
        struct rlimit old_limit;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old_limit) == 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &old_limit); });
        // Going over the file size limit raises SIGXFSZ, which by default ends the process. With
        // the signal ignored the write returns an error instead, EFBIG, whose text the result has
        // to carry.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore_handler = qScopeGuard([&] { std::signal(SIGXFSZ, old_handler); });
        struct rlimit limit = old_limit;
        // Only the soft limit is lowered. The hard one stays, so the guard above may raise the
        // soft limit again without special rights.
        limit.rlim_cur = 20000;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);

        const ConversionResult result = convert_image(source, target, false);

        QVERIFY(!result.written());
        QCOMPARE(result.error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(all_entries(dir), QStringList{name});
#else
        QSKIP("file size limits are a Unix thing");
#endif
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
        const QByteArray jpeg = encoded_image(two_halves(qRgb(220, 30, 30), qRgb(30, 30, 220), QImage::Format_RGB32), "jpeg");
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

        // PNG does not carry the source's way of turning, frames or icon sizes here, so the choice
        // of picture has to be settled in the pixels before writing.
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
        QTest::addColumn<bool>("grey");
        // The profile column separates two right outcomes: either the profile travels with
        // unchanged pixel values, or the values are converted to sRGB and the profile is left out.
        QTest::newRow("png") << QByteArray("jpeg") << u"png"_s << true << false;
        QTest::newRow("jpg") << QByteArray("png") << u"jpg"_s << true << false;
        QTest::newRow("webp") << QByteArray("png") << u"webp"_s << true << false;
        QTest::newRow("tiff") << QByteArray("png") << u"tiff"_s << true << false;
        QTest::newRow("bmp gets sRGB pixels") << QByteArray("png") << u"bmp"_s << false << false;
        // A grey file may not carry an RGB profile: decoders drop it or refuse the file.
        QTest::newRow("grey with an RGB profile to png") << QByteArray("tiff") << u"png"_s << true << true;
        QTest::newRow("grey with an RGB profile to jpg") << QByteArray("tiff") << u"jpg"_s << true << true;
    }

    void colour_profile()
    {
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QFETCH(bool, profile_kept);
        QFETCH(bool, grey);
        QTemporaryDir tmp;
        const QRgb adobe = grey ? qRgb(90, 90, 90) : qRgb(60, 160, 200);
        QImage image = two_halves(adobe, adobe, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        image.setColorSpace(QColorSpace::AdobeRgb);
        // The suffix belongs to no image format, so no row can be mistaken for a file already in
        // its target format.
        const QString path = write_bytes(QDir(tmp.path()), u"wide.src"_s, encoded_image(image, source_format));

        const ConversionResult result = convert_image(path, target, true);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        if (profile_kept) {
            QCOMPARE(written.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
            // With the profile kept, the numbers must stay as they were. Converting them and
            // keeping the profile as well would shift the colours twice.
            QVERIFY(near(written.pixel(8, 8), adobe, 3));
        } else {
            const QRgb srgb = QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace::SRgb).map(adobe);
            // This guards the test itself. If the probe colour looked nearly the same in both
            // colour spaces, the next check would pass even without a conversion.
            QVERIFY(!near(srgb, adobe, 10));  // the probe colour differs visibly between the two
            QVERIFY2(near(written.pixel(8, 8), srgb, 2), qPrintable(QString::number(written.pixel(8, 8), 16)));
        }
    }

    void icon_sizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QList<QSize>>("sizes");
        // The longer side takes the icon size and the other is rounded: 800 / 1000 of 16, 32, 48
        // and 256 is 12.8, 25.6, 38.4 and 204.8, giving 13, 26, 38 and 205.
        QTest::newRow("large, not square")
            << QSize(1000, 800) << QList<QSize>{{16, 13}, {32, 26}, {48, 38}, {256, 205}};
        QTest::newRow("large, portrait") << QSize(400, 1600) << QList<QSize>{{4, 16}, {8, 32}, {12, 48}, {64, 256}};
        QTest::newRow("exactly 256") << QSize(256, 256) << QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}};
        // A picture is not enlarged: 40 pixels take the sizes below that, 16 and 32, and then the
        // picture's own size in place of the larger ones.
        QTest::newRow("between the sizes") << QSize(40, 40) << QList<QSize>{{16, 16}, {32, 32}, {40, 40}};
        QTest::newRow("smaller than all") << QSize(10, 6) << QList<QSize>{{10, 6}};
        // Two of 3000 pixels in height would shrink to a fraction of a pixel, so each size keeps
        // at least one.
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
        // The coloured block covers the middle half of the picture and leaves the corners clear.
        // At each size the corner pixel then has to be transparent and the centre pixel solid, far
        // enough from the edges for the colour to be exact.
        for (int y = 200; y < 600; ++y) {
            for (int x = 250; x < 750; ++x)
                logo.setPixel(x, y, qRgba(210, 170, 50, 255));
        }
        const QString path = write_bytes(QDir(tmp.path()), u"logo.png"_s, encoded_image(logo, "png"));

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
        // The sizes actually stored are compared with what icon_sizes promises, in the same order,
        // smallest first.
        QCOMPARE(sizes, ico_encoding::icon_sizes(QSize(1000, 800)));

        const QString identify = QStandardPaths::findExecutable(u"identify"_s);
        // The skip comes after the checks with Qt's own reader, so those count even where
        // ImageMagick is missing.
        if (identify.isEmpty())
            QSKIP("ImageMagick's identify is not installed");
        QProcess process;
        process.start(identify, {u"-format"_s, u"%m %wx%h\\n"_s, result.written_path});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QString());
        // ImageMagick names the storage of each entry: the three small ones are bitmaps, and the
        // one of 256 pixels is a PNG inside the icon.
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"ICO 16x13"_s, u"ICO 32x26"_s, u"ICO 48x38"_s, u"PNG 256x205"_s}));
    }

    // Qt's own allocation limit (128 MB) refuses such a photo; ours admits it.
    void hundred_megapixel_photo()
    {
        QTemporaryDir tmp;
        QString path;
        {
            // The picture takes 10000 x 10000 x 4 bytes, 400 MB. The inner block frees it before
            // the conversion starts, which needs about as much again for decoding.
            QImage photo(10000, 10000, QImage::Format_RGB32);
            photo.fill(qRgb(90, 120, 150));
            path = write_bytes(QDir(tmp.path()), u"huge.jpg"_s, encoded_image(photo, "jpeg"));
        }
        const ConversionResult result = convert_image(path, u"webp"_s, true);
        QCOMPARE(result.error, QString());
        // Asking the reader for the size reads the header and does not decode the hundred
        // megapixels once more.
        QCOMPARE(QImageReader(result.written_path).size(), QSize(10000, 10000));
    }

    void run_counts_reports_and_goes_on()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QByteArray png = encoded_image(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "png");
        // The failing file stands second and the one already converted last, so the run has to go
        // on after a failure, and each kind is counted on its own. The target is given in
        // capitals, yet the new names end in .jpg.
        const QStringList files{write_bytes(dir, u"one.png"_s, png), write_bytes(dir, u"fake.png"_s, "text"),
                                write_bytes(dir, u"three.png"_s, png),
                                write_bytes(dir, u"same.jpg"_s, encoded_image(two_halves(qRgb(1, 2, 3), qRgb(4, 5, 6)), "jpeg"))};
        QStringList lines;

        const RunOutcome outcome = convert_files({files, u"JPG"_s, false}, [&lines](const QString &line) { lines.append(line); });

        const QString failure = u"Failed to convert fake.png: not a PNG image, or damaged"_s;
        QCOMPARE(outcome.kind, RunOutcome::Kind::Warning);
        QCOMPARE(outcome.title, u"Warning"_s);
        QCOMPARE(outcome.message, u"Converted 2 images.\nThe originals were moved to the trash.\n"
                                  u"1 file already is JPEG and was left as it is.\n1 file could not be converted."_s);
        // The details hold the failure alone. The note about the file left as it is appears among
        // the lines but is not worth opening the details for.
        QCOMPARE(outcome.details, failure);
        QVERIFY(outcome.clear_list);
        QCOMPARE(lines, (QStringList{failure, u"same.jpg is already in the JPEG format, left as it is"_s}));
        QCOMPARE(all_entries(dir), (QStringList{u"fake.png"_s, u"one.jpg"_s, u"same.jpg"_s, u"three.jpg"_s}));

        // This goes on with a file made by the first run. It shows the wording for a single
        // original and the quiet outcome, with no details.
        const RunOutcome clean = convert_files({{dir.filePath(u"one.jpg"_s)}, u"png"_s, false}, [](const QString &) {});
        QCOMPARE(clean.kind, RunOutcome::Kind::Information);
        QCOMPARE(clean.title, u"Success"_s);
        QCOMPARE(clean.message, u"Converted 1 images.\nThe original was moved to the trash."_s);
        QCOMPARE(clean.details, QString());
        QVERIFY(clean.clear_list);

        // With nothing selected no line may be reported, and clear_list has to stay false, unlike
        // after a run that did something.
        const RunOutcome empty = convert_files({{}, u"png"_s, false}, [](const QString &) { QFAIL("no line expected"); });
        QCOMPARE(empty.kind, RunOutcome::Kind::Warning);
        QCOMPARE(empty.title, u"Warning"_s);
        QCOMPARE(empty.message, u"No files selected."_s);
        QVERIFY(!empty.clear_list);
    }
    // Options left at their defaults write what the converter wrote before it had any: the
    // same bytes as the encoder's usual settings give, and a quality equal to the usual one
    // changes nothing either.
    void default_options_write_the_usual_bytes_data()
    {
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<int>>("quality");
        for (const char *source_format : {"png", "jpeg"}) {
            for (const QString &target : {u"jpg"_s, u"webp"_s, u"png"_s, u"tiff"_s, u"avif"_s, u"jxl"_s, u"bmp"_s}) {
                QTest::addRow("%s to %s", source_format, qPrintable(target))
                    << QByteArray(source_format) << target << std::optional<int>();
            }
        }
        // These rows set explicitly the quality the encoder uses by default, so the result has to
        // equal that of leaving it unset. The row for PNG gives a low value, which a lossless
        // target has to disregard.
        QTest::newRow("jpg at its usual 90") << QByteArray("png") << u"jpg"_s << std::optional<int>(90);
        QTest::newRow("avif at its usual 48") << QByteArray("png") << u"avif"_s << std::optional<int>(48);
        QTest::newRow("jxl at 90, distance 1") << QByteArray("png") << u"jxl"_s << std::optional<int>(90);
        QTest::newRow("png ignores a quality") << QByteArray("png") << u"png"_s << std::optional<int>(20);
    }

    void default_options_write_the_usual_bytes()
    {
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QFETCH(std::optional<int>, quality);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QImage picture = photo_like(QSize(48, 40), QImage::Format_ARGB32);
        // Named by no target, so that every target gives a new file.
        const QString source = write_bytes(dir, u"photo.img"_s, encoded_image(picture, source_format.constData()));
        const ImageFormat format = *formats::for_target_extension(target);
        QBuffer usual;
        usual.open(QIODevice::WriteOnly);
        QFile decoded_file(source);
        QVERIFY(decoded_file.open(QIODevice::ReadOnly));
        // The reference is made from the decoded source file and not from the picture in memory,
        // because a JPEG source has already changed the pixels. It then takes the same preparing
        // and encoding steps, with no options given.
        const image_decoding::Decoded decoded = image_decoding::decode(decoded_file);
        QCOMPARE(encode_image(usual, prepare_for_format(decoded.image, format), format), QString());

        ConvertOptions options;
        options.quality = quality;
        const ConversionResult result = convert_image(source, target, true, nullptr, options);

        QCOMPARE(result.error, QString());
        // A source already in the target format is carried over as it is; a JPEG goes into JPEG
        // XL by repacking.
        if (format == ImageFormat::JpegXl && decoded.format == ImageFormat::Jpeg)
            return;
        // When the source is in the target format already, its own bytes are the right answer;
        // otherwise it is the reference encoding.
        QCOMPARE(read_test_file(result.written_path), decoded.format == format ? read_test_file(source) : usual.data());
    }

    // Each way of giving a size over pictures standing, lying, turned by their EXIF orientation
    // and smaller than asked (never enlarged): the new file's decoded size, and the two halves
    // still on their sides.
    void size_modes_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<ResizeSpec>("resize");
        QTest::addColumn<QSize>("expected");
        const QByteArray landscape = encoded_image(halves(300, 200), "png");
        const QByteArray portrait = encoded_image(halves(200, 300), "png");
        // Stored lying (320 x 160), shown standing: the sizes apply to the standing picture.
        const QByteArray turned = with_exif_orientation_6(encoded_image(halves(320, 160), "jpeg"));
        const QByteArray tiny = encoded_image(halves(20, 10), "png");
        const QByteArray jpeg = encoded_image(halves(640, 480), "jpeg");
        QTest::newRow("landscape, longest side") << landscape << u"png"_s << longest_side(150) << QSize(150, 100);
        QTest::newRow("landscape, percentage") << landscape << u"png"_s << percentage(25) << QSize(75, 50);
        QTest::newRow("landscape, fit within") << landscape << u"png"_s << fit_within(QSize(100, 100)) << QSize(100, 67);
        QTest::newRow("portrait, longest side") << portrait << u"png"_s << longest_side(150) << QSize(100, 150);
        QTest::newRow("portrait, percentage") << portrait << u"webp"_s << percentage(50) << QSize(100, 150);
        // The height limits this one: 300 has to become 60, a fifth, so the width of 200 becomes
        // 40, far inside the 120 allowed.
        QTest::newRow("portrait, fit within") << portrait << u"png"_s << fit_within(QSize(120, 60)) << QSize(40, 60);
        QTest::newRow("turned, longest side") << turned << u"png"_s << longest_side(100) << QSize(50, 100);
        QTest::newRow("turned, percentage") << turned << u"png"_s << percentage(50) << QSize(80, 160);
        QTest::newRow("turned, fit within") << turned << u"jpg"_s << fit_within(QSize(100, 100)) << QSize(50, 100);
        QTest::newRow("tiny, longest side") << tiny << u"png"_s << longest_side(2048) << QSize(20, 10);
        QTest::newRow("tiny, percentage") << tiny << u"png"_s << percentage(100) << QSize(20, 10);
        QTest::newRow("tiny, fit within") << tiny << u"jpg"_s << fit_within(QSize(1920, 1080)) << QSize(20, 10);
        // One percent of 20 x 10 is less than a pixel on both sides, so each is raised to one.
        QTest::newRow("one pixel at least") << tiny << u"png"_s << percentage(1) << QSize(1, 1);
        // Decoded at a quarter (160 x 120), then resampled.
        QTest::newRow("jpeg, scaled decoding") << jpeg << u"png"_s << longest_side(100) << QSize(100, 75);
        // An eighth of 640 x 480 is exactly 80 x 60. The decoder can deliver that size by itself,
        // with no resampling left to do.
        QTest::newRow("jpeg, an eighth exactly") << jpeg << u"png"_s << percentage(12.5) << QSize(80, 60);
        QTest::newRow("jpeg to jpeg") << jpeg << u"jpg"_s << fit_within(QSize(200, 200)) << QSize(200, 150);
    }

    void size_modes()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, target);
        QFETCH(ResizeSpec, resize);
        QFETCH(QSize, expected);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // PNG and JPEG contents share this name. It matches none of the targets, so each row gets
        // a new file beside the source.
        const QString path = write_bytes(dir, u"photo.jpeg"_s, source);
        ConvertOptions options;
        options.resize = resize;

        const ConversionResult result = convert_image(path, target, true, nullptr, options);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        QCOMPARE(written.size(), expected);
        // The single-pixel result has no two halves to probe. In the others the probes lie at a
        // quarter and three quarters of the way across, clear of the border between the colours.
        if (expected.width() >= 8) {
            // The halves, turned with the picture: red on the left, blue on the right, or (turned)
            // red at the top.
            const bool turned_source = expected.height() > expected.width() && source.contains("Exif");
            const QPoint first = turned_source ? QPoint(expected.width() / 2, expected.height() / 4)
                                               : QPoint(expected.width() / 4, expected.height() / 2);
            const QPoint second = turned_source ? QPoint(expected.width() / 2, expected.height() * 3 / 4)
                                                : QPoint(expected.width() * 3 / 4, expected.height() / 2);
            QVERIFY2(near(written.pixel(first), halves(2, 1).pixel(0, 0), 24), qPrintable(QString::number(written.pixel(first), 16)));
            QVERIFY2(near(written.pixel(second), halves(2, 1).pixel(1, 0), 24), qPrintable(QString::number(written.pixel(second), 16)));
        }
    }

    // A JPEG to be made smaller is decoded at the smallest libjpeg scale that divides its sides
    // and stays at or above the size wanted; the decoded image says the picture's whole size.
    void jpeg_decoding_scale_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<bool>("turned");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("an eighth") << QSize(6000, 4000) << QSize(750, 500) << false << QSize(750, 500);
        // A quarter would give 1500 x 1000, less than the 2048 wanted, so the half is the smallest
        // scale that leaves enough pixels to shrink from.
        QTest::newRow("a half for 2048") << QSize(6000, 4000) << QSize(2048, 1365) << false << QSize(3000, 2000);
        QTest::newRow("a quarter") << QSize(640, 480) << QSize(100, 75) << false << QSize(160, 120);
        // The size wanted is as shown, and so has to be swapped for the stored picture: 800 x 600.
        // A quarter of 4032 x 3024 is 1008 x 756 and enough, while an eighth would be 504 x 378
        // and too small.
        QTest::newRow("turned") << QSize(4032, 3024) << QSize(600, 800) << true << QSize(1008, 756);
        QTest::newRow("turned, the other side decides") << QSize(4000, 1000) << QSize(200, 600) << true << QSize(1000, 250);
        // Both sides are odd, so no scale divides them and the picture is decoded whole. The next
        // row allows a half but no quarter, since 1002 / 4 leaves a remainder.
        QTest::newRow("sides not divisible") << QSize(1001, 801) << QSize(100, 80) << false << QSize(1001, 801);
        QTest::newRow("only by two") << QSize(1002, 802) << QSize(100, 80) << false << QSize(501, 401);
        QTest::newRow("barely smaller") << QSize(640, 480) << QSize(639, 479) << false << QSize(640, 480);
    }

    void jpeg_decoding_scale()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, wanted);
        QFETCH(bool, turned);
        QFETCH(QSize, expected);
        QCOMPARE(image_decoding::jpeg_scaled_size(stored, wanted, turned), expected);
    }

    void jpeg_decoded_at_a_scale_knows_its_whole_size()
    {
        QTemporaryDir tmp;
        const QString path = write_bytes(QDir(tmp.path()), u"turned.jpg"_s,
                                         with_exif_orientation_6(encoded_image(halves(640, 320), "jpeg")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stored 640 x 320 is reported as shown, turned. The same open file then goes to the
        // decoder, so asking for the size must not spoil the decoding that follows.
        QCOMPARE(image_decoding::shown_size(file), QSize(320, 640));

        const image_decoding::Decoded decoded = image_decoding::decode(file, nullptr, false, longest_side(100));

        // A longest side of 100 asks for 50 x 100 as shown. An eighth would give 40 x 80 and fall
        // short, so a quarter is decoded: 80 x 160 after turning. full_size still tells the
        // original extent, which the target size has to be worked out from.
        QCOMPARE(decoded.image.size(), QSize(80, 160));
        QCOMPARE(decoded.full_size, QSize(320, 640));
        QVERIFY(decoded.turned);
    }

    // A size that leaves the picture as large as it is changes nothing: a JPEG still goes into
    // JPEG XL without loss (back out, byte for byte) and into a .jpg name as it is.
    void size_no_smaller_keeps_the_bytes_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<ResizeSpec>("resize");
        QTest::newRow("jxl, longest side") << u"jxl"_s << longest_side(4000);
        QTest::newRow("jxl, 100%") << u"jxl"_s << percentage(100);
        // The box is exactly as large as the picture, the border case in which nothing is to be
        // made smaller.
        QTest::newRow("jpg, fit within") << u"jpg"_s << fit_within(QSize(64, 32));
    }

    void size_no_smaller_keeps_the_bytes()
    {
        QFETCH(QString, target);
        QFETCH(ResizeSpec, resize);
        QTemporaryDir tmp;
        const QByteArray jpeg = encoded_image(halves(64, 32), "jpeg");
        const QString source = write_bytes(QDir(tmp.path()), u"photo.jpeg"_s, jpeg);
        ConvertOptions options;
        options.resize = resize;

        const ConversionResult result = convert_image(source, target, true, nullptr, options);

        QCOMPARE(result.error, QString());
        if (target == u"jxl") {
            // Converting back is the proof: only a JPEG XL that still holds the original JPEG data
            // can return the same bytes, whereas one encoded from pixels could not.
            const ConversionResult back = convert_image(result.written_path, u"jpg"_s, true);
            QCOMPARE(back.error, QString());
            QCOMPARE(read_test_file(back.written_path), jpeg);
        } else {
            QCOMPARE(read_test_file(result.written_path), jpeg);
        }
    }

    // A white square on a transparent ground (whose hidden colour is black) scaled down: the
    // pixels along its edges turn translucent but stay white, with no dark fringe.
    void resampled_alpha_edges_stay_clean_data()
    {
        QTest::addColumn<QImage::Format>("layout");
        QTest::addColumn<QSize>("size");
        QTest::newRow("8 bits, odd factor") << QImage::Format_ARGB32 << QSize(27, 27);
        QTest::newRow("8 bits, premultiplied") << QImage::Format_ARGB32_Premultiplied << QSize(16, 16);
        QTest::newRow("16 bits") << QImage::Format_RGBA64 << QSize(23, 23);
        // Enlarging interpolates between the opaque and the clear pixels as well, so the same rule
        // about edge colours has to hold in that direction.
        QTest::newRow("enlarged") << QImage::Format_ARGB32 << QSize(150, 150);
    }

    void resampled_alpha_edges_stay_clean()
    {
        QFETCH(QImage::Format, layout);
        QFETCH(QSize, size);
        QImage square(64, 64, QImage::Format_ARGB32);
        square.fill(qRgba(0, 0, 0, 0));
        for (int y = 16; y < 48; ++y) {
            for (int x = 16; x < 48; ++x)
                square.setPixel(x, y, qRgba(255, 255, 255, 255));
        }

        const QImage scaled = resample::lanczos3(square.convertToFormat(layout), size, 2);

        QCOMPARE(scaled.size(), size);
        // The result has plain colour not multiplied by alpha, even when the source had it
        // multiplied. A 16-bit source keeps its 16 bits.
        QCOMPARE(scaled.format(), layout == QImage::Format_RGBA64 ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        int translucent = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgba64 pixel = scaled.pixelColor(x, y).rgba64();
                // Where nothing shows, the colour does not matter and is not checked.
                if (pixel.alpha() == 0)
                    continue;
                translucent += pixel.alpha() < 65535;
                // White has to remain exactly white. If each pixel's colour were averaged without
                // regard to its alpha, the black hidden under the transparent ground would be
                // mixed in along the edges, and a half-covered pixel would come out grey.
                QVERIFY2(pixel.red() == 65535 && pixel.green() == 65535 && pixel.blue() == 65535,
                         qPrintable(u"%1,%2: %3"_s.arg(x).arg(y).arg(scaled.pixelColor(x, y).name(QColor::HexArgb))));
            }
        }
        // Without translucent pixels the colour check would have tested no edge at all, so at
        // least one has to have been seen.
        QVERIFY(translucent > 0);
    }

    // The filter's weights add up to one: a flat picture stays exactly flat, at any size.
    void resampling_keeps_flat_pictures_flat_data()
    {
        QTest::addColumn<QImage>("flat");
        QTest::addColumn<QSize>("size");
        QImage colour(97, 61, QImage::Format_RGB32);
        colour.fill(qRgb(201, 77, 3));
        QImage translucent(50, 50, QImage::Format_ARGB32);
        translucent.fill(qRgba(10, 200, 90, 37));
        QImage deep(40, 30, QImage::Format_RGBX64);
        deep.fill(QColor(QRgba64::fromRgba64(12345, 54321, 777, 65535)));
        QImage grey(33, 35, QImage::Format_Grayscale16);
        grey.fill(QColor(QRgba64::fromRgba64(40001, 40001, 40001, 65535)));
        QTest::newRow("colour, smaller") << colour << QSize(13, 9);
        QTest::newRow("colour, larger") << colour << QSize(200, 100);
        QTest::newRow("translucent") << translucent << QSize(7, 11);
        QTest::newRow("16 bits") << deep << QSize(17, 29);
        QTest::newRow("grey 16 bits") << grey << QSize(10, 10);
    }

    void resampling_keeps_flat_pictures_flat()
    {
        QFETCH(QImage, flat);
        QFETCH(QSize, size);

        const QImage scaled = resample::lanczos3(flat, size);

        QCOMPARE(scaled.size(), size);
        // The depth must not change, so a 16-bit picture cannot be brought down to 8 bits on the
        // way and still pass by looking right.
        QCOMPARE(scaled.depth(), flat.depth());
        const QColor expected = flat.pixelColor(0, 0);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                QCOMPARE(scaled.pixelColor(x, y).rgba64(), expected.rgba64());
        }
    }

    // A dark-to-light step halved in width, against Lanczos-3 worked out here from its
    // definition: sin(pi x) sin(pi x / 3) / (pi x)^2 * 3, stretched by two when shrinking by
    // two, each output pixel centred between its two inputs. A box, a bilinear or a
    // misplaced filter misses these values, its overshoot included.
    void resampling_matches_lanczos3()
    {
        constexpr int width = 40;
        QImage step(width, 1, QImage::Format_Grayscale16);
        auto *in = reinterpret_cast<quint16 *>(step.scanLine(0));
        for (int x = 0; x < width; ++x)
            in[x] = x < width / 2 ? 10000 : 50000;
        // At x = 0 the formula divides zero by zero; its limit there is 1, so that value is
        // returned directly. From a distance of 3 on, the kernel is zero by definition.
        const auto kernel = [](double x) {
            if (std::abs(x) < 1e-12)
                return 1.0;
            if (std::abs(x) >= 3)
                return 0.0;
            const double turned = std::numbers::pi * x;
            return 3 * std::sin(turned) * std::sin(turned / 3) / (turned * turned);
        };

        const QImage scaled = resample::lanczos3(step, QSize(width / 2, 1));

        const auto *out = reinterpret_cast<const quint16 *>(scaled.constScanLine(0));
        bool overshoot = false;
        // Three pixels at each end are left out. For x = 3 the inputs used run from 0 to 13 and
        // for x = 16 from 26 to 39, just inside the 40, so how the filter treats the border does
        // not enter the comparison.
        for (int x = 3; x < width / 2 - 3; ++x) {
            // Output pixel x covers the inputs 2x and 2x + 1, and its centre lies between them:
            // for x = 10 at 20.5. A filter placed half a pixel off would miss the expected values
            // near the step.
            const double centre = 2.0 * x + 0.5;
            double sum = 0;
            double weights = 0;
            for (int tap = int(centre) - 6; tap <= int(centre) + 7; ++tap) {
                // The distance is halved because the kernel is stretched by two. It therefore
                // reaches six inputs to each side, and the outermost taps, 6.5 away, already get a
                // weight of zero.
                const double weight = kernel((tap - centre) / 2);
                sum += weight * in[tap];
                weights += weight;
            }
            const double expected = std::clamp(sum / weights, 0.0, 65535.0);
            // The sum is divided by the total of the weights, which makes up for their not adding
            // up to exactly one. The bound of 2 out of 65535 leaves room for rounding and for
            // nothing more.
            QVERIFY2(std::abs(out[x] - expected) <= 2, qPrintable(u"%1: %2, not %3"_s.arg(x).arg(out[x]).arg(expected)));
            overshoot = overshoot || out[x] > 50000 || out[x] < 10000;
        }
        // Lanczos goes slightly beyond both levels next to a step. Some output has to lie above
        // 50000 or below 10000, or the filter's negative parts are missing.
        QVERIFY(overshoot);
    }

    // A 16-bit source scaled for a target that holds 16 bits keeps them: its values are not
    // those of 8 bits widened.
    void sixteen_bit_sources_stay_sixteen_bit_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QImage::Format>("layout");
        QTest::newRow("png, colour") << u"png"_s << QImage::Format_RGBX64;
        QTest::newRow("png, alpha") << u"png"_s << QImage::Format_RGBA64;
        QTest::newRow("png, grey") << u"png"_s << QImage::Format_Grayscale16;
        QTest::newRow("tiff, colour") << u"tiff"_s << QImage::Format_RGBX64;
        QTest::newRow("tiff, alpha") << u"tiff"_s << QImage::Format_RGBA64;
    }

    void sixteen_bit_sources_stay_sixteen_bit()
    {
        QFETCH(QString, target);
        QFETCH(QImage::Format, layout);
        QImage ramp(256, 64, QImage::Format_RGBA64);
        for (int y = 0; y < ramp.height(); ++y) {
            auto *pixels = reinterpret_cast<QRgba64 *>(ramp.scanLine(y));
            for (int x = 0; x < ramp.width(); ++x) {
                // The largest value is 255 * 256 + 63 * 3 + 1 = 65470, so the ramp does not wrap
                // round. The terms from y and the 1 keep the low byte from being empty.
                const auto value = quint16(x * 256 + y * 3 + 1);
                pixels[x] = QRgba64::fromRgba64(value, quint16(65535 - value), value, quint16(60000 + y));
            }
        }
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString source = write_bytes(dir, u"deep.img"_s, encoded_image(ramp.convertToFormat(layout), "png"));
        ConvertOptions options;
        options.resize = percentage(50);

        const ConversionResult result = convert_image(source, target, true, nullptr, options);

        QCOMPARE(result.error, QString());
        const QImage written = read_image(result.written_path);
        QCOMPARE(written.size(), QSize(128, 32));
        // Either 16-bit grey or four channels of 16 bits will do, depending on the source's
        // layout.
        QVERIFY2(written.depth() >= 16 && (written.depth() == 16 || written.depth() == 64), qPrintable(QString::number(written.format())));
        int finer_than_8_bits = 0;
        for (int x = 0; x < written.width(); ++x) {
            const QRgba64 pixel = written.pixelColor(x, 10).rgba64();
            // An 8-bit value widened to 16 repeats its byte and is a multiple of 257: 0x1212
            // leaves no remainder, while 0x1234 leaves 34. A few true 16-bit values are multiples
            // by chance, which is why more than half of the row is asked for and not all of it.
            finer_than_8_bits += pixel.red() % 257 != 0;
        }
        QVERIFY(finer_than_8_bits > written.width() / 2);
    }

    // A higher quality costs more bytes in each lossy target.
    void higher_quality_gives_more_bytes_data()
    {
        QTest::addColumn<QString>("target");
        for (const QString &target : {u"jpg"_s, u"webp"_s, u"avif"_s, u"jxl"_s})
            QTest::addRow("%s", qPrintable(target)) << target;
    }

    void higher_quality_gives_more_bytes()
    {
        QFETCH(QString, target);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString source = write_bytes(dir, u"photo.png"_s, encoded_image(photo_like(QSize(96, 64)), "png"));
        qint64 previous = 0;
        // The qualities rise, so each file has to be larger than the one before. Each result is
        // removed at the end of its round, so the next one gets the same free name.
        for (const int quality : {10, 50, 95}) {
            ConvertOptions options;
            options.quality = quality;
            const ConversionResult result = convert_image(source, target, true, nullptr, options);
            QCOMPARE(result.error, QString());
            const qint64 bytes = QFileInfo(result.written_path).size();
            QVERIFY2(bytes > previous, qPrintable(u"quality %1: %2 bytes after %3"_s.arg(quality).arg(bytes).arg(previous)));
            previous = bytes;
            QVERIFY(QFile::remove(result.written_path));
        }
    }

    // The quality search over sizes shaped as encoders give them: the highest quality from the
    // start down that fits, in a few encodes, none above the start or tried twice; when none
    // fits, quality 1. Over sizes that stray from the exponential (flat, noisy, a kink) the
    // quality found may be a few steps under the highest, never down at the lowest.
    void quality_search_finds_the_highest_that_fits_data()
    {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<int>("start");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("exact");
        const QString exponential = u"exponential"_s;
        QTest::newRow("fits at the start") << exponential << 90 << qint64(200000) << true;
        // The limit is one byte above the size at 89, so 90 is too large and 89 is the answer, the
        // closest miss at the start.
        QTest::newRow("one step down") << exponential << 90 << qint64(sized(exponential, 89) + 1) << true;
        // 4000 * exp(0.035 q) stays within 60000 up to q = 77, and the limit of 6000 in the next
        // row allows 11. The answers are not written in the table, as the test works them out from
        // the curve.
        QTest::newRow("a little lower") << exponential << 90 << qint64(60000) << true;
        QTest::newRow("much lower") << exponential << 90 << qint64(6000) << true;
        QTest::newRow("only the lowest") << exponential << 90 << qint64(sized(exponential, 1) + 1) << true;
        // Even quality 1 needs about 4142 bytes, so 100 cannot be met from any start.
        QTest::newRow("none fits") << exponential << 90 << qint64(100) << true;
        QTest::newRow("from 100") << exponential << 100 << qint64(20000) << true;
        QTest::newRow("from 1, over") << exponential << 1 << qint64(100) << true;
        QTest::newRow("steep at the top, near it") << u"steep at the top"_s << 95 << qint64(30000) << true;
        QTest::newRow("steep at the top, far down") << u"steep at the top"_s << 95 << qint64(7000) << true;
        QTest::newRow("flat below 50") << u"flat below 50"_s << 90 << qint64(21000) << true;
        QTest::newRow("flat below 50, within it") << u"flat below 50"_s << 75 << qint64(20001) << false;
        QTest::newRow("noisy") << u"noisy"_s << 90 << qint64(40000) << false;
        // The curve gives 300.5 KB at 47, so a limit of 300 KB just rules that out and 46 is the
        // highest that fits. It lies near a kink, where an estimate from the steep part misleads.
        QTest::newRow("a photo in jpeg, shallow below") << u"a photo in jpeg"_s << 90 << qint64(300 * 1024) << false;
    }

    void quality_search_finds_the_highest_that_fits()
    {
        QFETCH(QString, curve);
        QFETCH(int, start);
        QFETCH(qint64, limit);
        QFETCH(bool, exact);
        QList<int> tried;
        // Stands in for an encoder: it notes the quality asked for and returns as many bytes as
        // the curve says. The first field of the attempt is the data and the second the error,
        // left empty for success.
        const quality_search::Found found = quality_search::search(start, limit, [&](int quality) {
            tried.append(quality);
            return quality_search::Attempt{QByteArray(qsizetype(sized(curve, quality)), 'x'), {}, {}};
        });

        int best = 0;  // the highest quality that fits, sought one by one
        // The plain way of finding the answer, trying each quality from the start down and
        // stopping at the first that fits. It stays at 0 when none does, and the clever search is
        // measured against it.
        for (int quality = start; quality >= 1 && best == 0; --quality)
            best = sized(curve, quality) <= limit ? quality : 0;
        QStringList numbers;
        for (const int quality : tried)
            numbers.append(QString::number(quality));
        const QString seen = u"tried "_s + numbers.join(u' ');
        QVERIFY2(found.encodes == tried.size() && tried.size() <= quality_search::MAX_ENCODES, qPrintable(seen));
        QVERIFY2(std::all_of(tried.begin(), tried.end(), [start](int quality) { return quality >= 1 && quality <= start; }),
                 qPrintable(seen));
        // A set drops duplicates, so equal sizes mean that no quality was encoded twice.
        QVERIFY2(QSet<int>(tried.begin(), tried.end()).size() == tried.size(), qPrintable(seen));
        // The bytes handed back have to be those of the quality reported, not those of the last
        // attempt, which may have been another one.
        QCOMPARE(found.attempt.bytes.size(), qsizetype(sized(curve, found.quality)));
        QCOMPARE(found.fits, best > 0);
        if (!exact)
            QVERIFY2(found.fits && found.quality >= best - 5, qPrintable(seen));
        else
            QVERIFY2(found.quality == qMax(best, 1), qPrintable(seen + u", found %1, best %2"_s.arg(found.quality).arg(best)));
    }

    // An encode that fails ends the search with its reason.
    void quality_search_stops_at_a_failed_encode()
    {
        int encodes = 0;
        const quality_search::Found found = quality_search::search(80, 10, [&](int) {
            ++encodes;
            // Each attempt is 100 bytes against a limit of 10, so the search has cause to go on
            // after the second. That one reports an error, and no third may follow.
            return quality_search::Attempt{QByteArray(100, 'x'), encodes == 2 ? u"no room"_s : QString(), {}};
        });
        QCOMPARE(encodes, 2);
        QCOMPARE(found.attempt.error, u"no room"_s);
        QVERIFY(!found.fits);
    }

    // A size limit per lossy target, the whole file weighed: what fits as the converter writes
    // it without a limit comes out the same, bytes carried over or repacked included; a tighter
    // limit gets a lower quality within it; a file over it even at the lowest quality is written
    // at that, named in the box's details, and counted as converted.
    void size_limit_data()
    {
        QTest::addColumn<QByteArray>("source_format");
        QTest::addColumn<QString>("target");
        for (const QString &target : {u"jpg"_s, u"webp"_s, u"avif"_s, u"jxl"_s})
            QTest::addRow("png to %s", qPrintable(target)) << QByteArray("png") << target;
        QTest::newRow("jpeg carried into jpg") << QByteArray("jpeg") << u"jpg"_s;
        QTest::newRow("jpeg repacked into jxl") << QByteArray("jpeg") << u"jxl"_s;
    }

    void size_limit()
    {
        QFETCH(QByteArray, source_format);
        QFETCH(QString, target);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QImage picture = photo_like(QSize(160, 120));
        const QString source = write_bytes(dir, u"photo.jpeg"_s, encoded_image(picture, source_format.constData()));
        // Converts with the given limit and quality, reads the result and removes it, so each call
        // finds the same name free and the calls do not influence one another. The source is kept
        // for the next one.
        const auto converted = [&](std::optional<qint64> limit, std::optional<int> quality = std::nullopt) {
            ConvertOptions options;
            options.max_bytes = limit;
            options.quality = quality;
            const ConversionResult result = convert_image(source, target, true, nullptr, options);
            const QByteArray bytes = read_test_file(result.written_path);
            QFile::remove(result.written_path);
            return std::pair(result, bytes);
        };
        const QByteArray usual = converted(std::nullopt).second;
        const QByteArray lowest = converted(std::nullopt, ConvertOptions::LOWEST_QUALITY).second;
        // This guards the test itself: if the lowest quality were no smaller than the usual
        // result, there would be no room for the limit in between.
        QVERIFY(lowest.size() < usual.size());

        // The limit is exactly the size of the usual result, which has to count as fitting. The
        // bytes have to be the same, so a carried or repacked JPEG must not be encoded anew just
        // because a limit is set.
        const auto [fitting, fitting_bytes] = converted(usual.size());
        QCOMPARE(fitting.remarks, QStringList());
        QCOMPARE(fitting_bytes, usual);

        // Halfway between the two sizes, the usual result is too large but the lowest quality is
        // known to fit. The file has to come out within the limit without a remark, and it is
        // decoded below to show that it kept its full dimensions.
        const qint64 between = (usual.size() + lowest.size()) / 2;
        const auto [lower, lower_bytes] = converted(between);
        QCOMPARE(lower.error, QString());
        QCOMPARE(lower.remarks, QStringList());
        QVERIFY2(lower_bytes.size() <= between && lower_bytes.size() >= lowest.size(),
                 qPrintable(u"%1 bytes for a limit of %2"_s.arg(lower_bytes.size()).arg(between)));
        QFile lower_file(write_bytes(dir, u"lower."_s + target, lower_bytes));
        QVERIFY(lower_file.open(QIODevice::ReadOnly));
        QCOMPARE(image_decoding::decode(lower_file).image.size(), picture.size());

        ConvertOptions options;
        // One byte less than the smallest possible file, so that nothing can fit. The converter
        // still has to write a file, the very one that the lowest quality gives.
        options.max_bytes = lowest.size() - 1;
        QStringList lines;
        const RunOutcome outcome =
            convert_files({{source}, target, true, options}, [&lines](const QString &line) { lines.append(line); });
        const QString written = dir.filePath(u"photo."_s + target);
        QCOMPARE(read_test_file(written), lowest);
        // The file's size is rounded up and the limit down, so the message cannot show two equal
        // numbers: 2049 bytes over a limit of 2048 read as 3 KB against 2 KB.
        const QString over = u"photo.jpeg: %1 KB, over the limit of %2 KB even at the lowest quality"_s
                                 .arg((lowest.size() + 1023) / 1024)
                                 .arg((lowest.size() - 1) / 1024);
        QCOMPARE(lines, QStringList{over});
        QCOMPARE(outcome.details, over);
        QVERIFY2(outcome.message.startsWith(u"Converted 1 images."_s), qPrintable(outcome.message));
    }
};

// Runs the tests without a graphical application object, so no display is needed. The generated
// file is included at the end because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestConvertImage)
#include "test_convert_image.moc"
