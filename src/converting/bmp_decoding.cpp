/*
 * Reads BMP pictures with 16 bits per pixel into QImage. layout_of() checks the headers and
 * gathers size, row order, pixel offset and field masks; both public functions start from it.
 * size_of_16_bit() stops there, so a file cut off among its rows still has a size, while
 * decode_16_bit() also needs the rows and turns each mask into a Field that widens the pixels.
 */
#include "converting/bmp_decoding.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <optional>

namespace bmp_decoding {

namespace {

constexpr qint64 FILE_HEADER = 14;
constexpr quint32 BI_RGB = 0;
constexpr quint32 BI_BITFIELDS = 3;
constexpr quint32 BI_ALPHABITFIELDS = 6;

struct Layout
{
    qint64 width = 0;
    qint64 height = 0;  // rows in the file
    bool top_down = false;
    qint64 pixel_offset = 0;
    std::array<quint32, 4> masks{};  // red, green, blue, alpha
};

// One field of a pixel, scaled from its own range to 0..255 with rounding.
struct Field
{
    // A mask of 0xF800 gives shift 11 and max 31. An empty mask gets shift 0, since countr_zero(0)
    // is 32 and shifting a 32-bit number that far is undefined.
    explicit Field(quint32 bits)
        : shift(bits == 0 ? 0 : std::countr_zero(bits))
        , max(bits >> shift)
        , mask(bits)
    {
    }

    uint widened(quint32 pixel) const
    {
        if (max == 0)
            return 0;
        // With mask 0xF800 a field value of 16 gives (16 * 255 + 15) / 31 = 132; adding half of
        // max makes the truncating division round.
        return uint(((quint64(pixel & mask) >> shift) * 255 + max / 2) / max);
    }

    int shift;
    quint32 max;
    quint32 mask;
};

std::optional<Layout> layout_of(const uchar *d, qint64 n)
{
    if (n < FILE_HEADER + 40 || d[0] != 'B' || d[1] != 'M')
        return std::nullopt;
    const quint32 header_size = qFromLittleEndian<quint32>(d + 14);
    if (header_size < 40 || qFromLittleEndian<quint16>(d + 28) != 16)
        return std::nullopt;
    const quint32 compression = qFromLittleEndian<quint32>(d + 30);
    Layout layout;
    layout.width = qFromLittleEndian<qint32>(d + 18);
    // Held in 64 bits so that qAbs() can negate even the lowest 32-bit height without overflow.
    const qint64 height = qFromLittleEndian<qint32>(d + 22);
    layout.top_down = height < 0;
    layout.height = qAbs(height);
    layout.pixel_offset = qFromLittleEndian<quint32>(d + 10);
    // The limit of 2^24 a side keeps stride * height in decode_16_bit() to 2^49 at most, well
    // inside qint64.
    if (layout.width <= 0 || layout.height <= 0 || layout.width > (1 << 24) || layout.height > (1 << 24))
        return std::nullopt;
    if (compression == BI_RGB) {
        layout.masks = {0x7C00, 0x03E0, 0x001F, 0};
        return layout;
    }
    if (compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        return std::nullopt;
    // The masks follow a 40-byte header, or are part of a longer one.
    const int mask_count = compression == BI_ALPHABITFIELDS || header_size >= 56 ? 4 : 3;
    if (n < FILE_HEADER + 40 + 4 * mask_count)
        return std::nullopt;
    // A pixel has only 16 bits, so higher mask bits could match nothing. An alpha mask that lies
    // wholly above them becomes 0 and counts as no alpha field.
    for (int field = 0; field < mask_count; ++field)
        layout.masks[size_t(field)] = qFromLittleEndian<quint32>(d + FILE_HEADER + 40 + 4 * field) & 0xFFFF;
    return layout;
}

} // namespace

QSize size_of_16_bit(const uchar *data, qint64 size)
{
    const std::optional<Layout> layout = layout_of(data, size);
    return layout ? QSize(int(layout->width), int(layout->height)) : QSize();
}

QImage decode_16_bit(const uchar *data, qint64 size)
{
    const std::optional<Layout> layout = layout_of(data, size);
    if (!layout)
        return QImage();
    // Rows are padded to a multiple of 4 bytes: a width of 3 needs 48 bits, and (48 + 31) / 32 * 4
    // = 8 bytes.
    const qint64 stride = (layout->width * 16 + 31) / 32 * 4;
    if (layout->pixel_offset < 0 || size < layout->pixel_offset + stride * layout->height)
        return QImage();
    const Field red(layout->masks[0]);
    const Field green(layout->masks[1]);
    const Field blue(layout->masks[2]);
    const Field alpha(layout->masks[3]);
    const bool has_alpha = layout->masks[3] != 0;
    QImage image(int(layout->width), int(layout->height), has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    uint alpha_seen = 0;
    for (qint64 row = 0; row < layout->height; ++row) {
        const uchar *in = data + layout->pixel_offset + stride * row;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(layout->top_down ? row : layout->height - 1 - row)));
        for (qint64 x = 0; x < layout->width; ++x) {
            const quint32 pixel = qFromLittleEndian<quint16>(in + 2 * x);
            const uint a = has_alpha ? alpha.widened(pixel) : 255;
            alpha_seen |= a;
            out[x] = qRgba(int(red.widened(pixel)), int(green.widened(pixel)), int(blue.widened(pixel)), int(a));
        }
    }
    // Writers that declare an alpha field and leave it empty mean an opaque picture, as viewers
    // show it.
    if (has_alpha && alpha_seen == 0)
        return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

} // namespace bmp_decoding
