#include "converting/ico_encoding.h"

#include "converting/formats.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

namespace ico_encoding {

namespace {

constexpr int LARGEST = 256;
constexpr int LARGEST_BITMAP_ENTRY = 48;

void append_u16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void append_u32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// source scaled so that its longer side is side pixels, rounded to the nearest pixel.
QSize fit(QSize source, int side)
{
    const qint64 longer = qMax(source.width(), source.height());
    const auto scale = [&](int length) { return qMax(1, int((qint64(length) * side * 2 + longer) / (2 * longer))); };
    return {scale(source.width()), scale(source.height())};
}

// A DIB as icons store it: the header gives twice the height because the colour rows are
// followed by a 1-bit AND mask, both bottom-up.
QByteArray bitmap_entry(const QImage &argb)
{
    const int width = argb.width();
    const int height = argb.height();
    const int mask_stride = (width + 31) / 32 * 4;
    QByteArray out;
    out.reserve(40 + width * height * 4 + mask_stride * height);
    append_u32(out, 40);
    append_u32(out, quint32(width));
    append_u32(out, quint32(height * 2));
    append_u16(out, 1);   // planes
    append_u16(out, 32);  // bits per pixel
    append_u32(out, 0);   // uncompressed
    append_u32(out, quint32(width * height * 4 + mask_stride * height));
    for (int field = 0; field < 4; ++field)
        append_u32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const char bgra[4] = {char(qBlue(line[x])), char(qGreen(line[x])), char(qRed(line[x])),
                                  char(qAlpha(line[x]))};
            out.append(bgra, 4);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        QByteArray mask(mask_stride, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(mask);
    }
    return out;
}

QByteArray png_entry(const QImage &argb)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, formats::traits(ImageFormat::Ico).qt_writer);
    if (!writer.write(argb))
        return QByteArray();
    return out;
}

} // namespace

QList<QSize> icon_sizes(QSize source)
{
    if (source.isEmpty())
        return {};
    const int longest = qMin(qMax(source.width(), source.height()), LARGEST);
    QList<QSize> sizes;
    for (const int side : {16, 32, 48}) {
        if (side < longest)
            sizes.append(fit(source, side));
    }
    sizes.append(fit(source, longest));
    return sizes;
}

QByteArray encode(const QImage &image)
{
    const QList<QSize> sizes = icon_sizes(image.size());
    if (sizes.isEmpty())
        return QByteArray();
    // Scaling premultiplied pixels keeps transparent colours from bleeding into the edges.
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The pixels alone: an icon has no use for the source's text entries, and Qt's PNG writer
    // fails on one whose key PNG does not take (" ").
    QImage fitted = QImage(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
                           converted.format())
                        .copy();
    if (fitted.size() != sizes.last())
        fitted = fitted.scaled(sizes.last(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QList<QByteArray> entries;
    for (const QSize &size : sizes) {
        const QImage scaled = size == fitted.size() ? fitted
                                                    : fitted.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage argb = scaled.convertToFormat(QImage::Format_ARGB32);
        const bool bitmap = qMax(size.width(), size.height()) <= LARGEST_BITMAP_ENTRY;
        entries.append(bitmap ? bitmap_entry(argb) : png_entry(argb));
        if (entries.last().isEmpty())
            return QByteArray();
    }

    QByteArray out;
    append_u16(out, 0);  // reserved
    append_u16(out, 1);  // icon, not cursor
    append_u16(out, quint16(entries.size()));
    quint32 offset = quint32(6 + 16 * entries.size());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QSize size = sizes.at(index);
        out.append(char(size.width() >= LARGEST ? 0 : size.width()));  // 0 stands for 256
        out.append(char(size.height() >= LARGEST ? 0 : size.height()));
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        append_u16(out, 1);   // planes
        append_u16(out, 32);  // bits per pixel
        append_u32(out, quint32(entries.at(index).size()));
        append_u32(out, offset);
        offset += quint32(entries.at(index).size());
    }
    for (const QByteArray &entry : entries)
        out.append(entry);
    return out;
}

} // namespace ico_encoding
