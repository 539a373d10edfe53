#include "fuzz_input.h"
#include "fuzz_targets.h"

#include "converting/ico_encoding.h"
#include "converting/png_encoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPointF>

using namespace Qt::StringLiterals;

namespace {

// An image in the chosen layout with pixels from the input, as decoders produce them. Layouts
// other than palette, grey and alpha are reached by converting from straight ARGB at 8 or 16
// bits: their raw bytes could hold colours brighter than their alpha, padding bits that are not
// set or floating-point values outside 0 to 1.
struct Made
{
    QImage image;
    // A profile from the input that Qt takes may still be one libpng refuses when reading.
    bool foreign_profile = false;
};

Made image_from(fuzz_input::Reader &in)
{
    Made made;
    const auto format = QImage::Format(1 + in.choice(QImage::NImageFormats - 1));
    const int width = 1 + in.choice(64);
    const int height = 1 + in.choice(64);
    const QPixelFormat pixel_format = QImage::toPixelFormat(format);
    const bool raw = pixel_format.colorModel() == QPixelFormat::Indexed
        || pixel_format.colorModel() == QPixelFormat::Grayscale || pixel_format.colorModel() == QPixelFormat::Alpha;
    const bool wide = pixel_format.redSize() > 8 || pixel_format.bitsPerPixel() > 32;
    const QImage::Format filled = raw ? format : (wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    QImage image(width, height, filled);
    if (image.isNull())
        fuzz_input::fail(u"cannot make a %1 x %2 image"_s.arg(width).arg(height));

    int colours = 0;
    if (filled == QImage::Format_Mono || filled == QImage::Format_MonoLSB)
        colours = 2;
    else if (filled == QImage::Format_Indexed8)
        colours = 1 + in.byte();
    QList<QRgb> table;
    for (int index = 0; index < colours; ++index)
        table.append(in.u32());
    if (colours > 0)
        image.setColorTable(table);

    const QByteArray pixels = in.bytes(size_t(image.sizeInBytes()));
    const qsizetype row = (qsizetype(width) * image.depth() + 7) / 8;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (qsizetype x = 0; x < row; ++x)
            line[x] = pixels.isEmpty() ? uchar(x * 37 + y * 11) : uchar(pixels.at((y * row + x) % pixels.size()));
        // Indices past the table are no picture a decoder hands over.
        if (filled == QImage::Format_Indexed8) {
            for (qsizetype x = 0; x < row; ++x)
                line[x] = uchar(line[x] % colours);
        }
    }
    if (filled != format)
        image.convertTo(format);

    switch (in.choice(8)) {
    case 1:
        image.setColorSpace(QColorSpace::SRgb);
        break;
    case 2:
        image.setColorSpace(QColorSpace::DisplayP3);
        break;
    case 3:
        image.setColorSpace(QColorSpace::ProPhotoRgb);
        break;
    case 4:
        image.setColorSpace(QColorSpace::SRgbLinear);
        break;
    case 5: {
        const auto point = [&in] { return QPointF(in.u16() / 65536.0, in.u16() / 65536.0); };
        const QPointF white = point();
        const QPointF red = point();
        const QPointF green = point();
        const QPointF blue = point();
        const auto transfer = QColorSpace::TransferFunction(in.choice(5));
        image.setColorSpace(QColorSpace(white, red, green, blue, transfer, 1.0f + in.byte() / 64.0f));
        break;
    }
    case 6:
        image.setColorSpace(QColorSpace::fromIccProfile(in.bytes(in.u16() % 2048)));
        made.foreign_profile = true;
        break;
    default:
        break;
    }
    if (in.flag()) {
        image.setDotsPerMeterX(int(in.u16()));
        image.setDotsPerMeterY(int(in.u16()));
    }
    for (int count = in.choice(3); count > 0; --count) {
        const QString key = QString::fromLatin1(in.bytes(in.byte() % 90));
        const QString value = QString::fromUtf8(in.bytes(in.byte()));
        image.setText(key, value);
    }
    made.image = image;
    return made;
}

// Where two images differ in the given layout ("x, y: expected, found"), or an empty string.
// Pixel by pixel: padding bits, which Qt does not always set, do not count.
QString pixel_difference(const QImage &a, const QImage &b, QImage::Format format)
{
    const QImage x = a.convertToFormat(format);
    const QImage y = b.convertToFormat(format);
    for (int line = 0; line < x.height(); ++line) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgba64 expected = x.pixelColor(column, line).rgba64();
            const QRgba64 found = y.pixelColor(column, line).rgba64();
            if (expected != found)
                return u"%1, %2: %3, found %4"_s.arg(column).arg(line).arg(quint64(expected), 16, 16, QChar(u'0'))
                    .arg(quint64(found), 16, 16, QChar(u'0'));
        }
    }
    return QString();
}

// A keyword PNG takes as it is: 1 to 79 printable Latin-1 characters, no space at either end.
bool plain_keyword(const QString &key)
{
    if (key.isEmpty() || key.size() > 79 || key.front() == u' ' || key.back() == u' ')
        return false;
    for (const QChar ch : key) {
        const char16_t c = ch.unicode();
        if (c < 32 || c == 127 || (c > 126 && c < 161) || c > 255)
            return false;
    }
    return true;
}

QImage read_back(const QByteArray &bytes, const char *format, int index = 0)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    if (index > 0 && !reader.jumpToImage(index))
        return QImage();
    return reader.read();
}

// The PNG writer keeps the pixels in the layout it names (palette, grey, RGB or RGBA at 8 or
// 16 bits), the colour profile, the resolution and the text.
void check_png(const QImage &image, bool foreign_profile)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString error = png_encoding::encode(image, buffer);
    if (!error.isEmpty())
        fuzz_input::fail(u"the PNG writer failed: %1"_s.arg(error));
    const QImage decoded = read_back(bytes, "png");
    if (decoded.isNull())
        fuzz_input::fail(u"the PNG of a %1 image cannot be read"_s.arg(int(image.format())));
    if (decoded.size() != image.size())
        fuzz_input::fail(u"the PNG is %1 x %2"_s.arg(decoded.width()).arg(decoded.height()));

    // Without alpha, in a layout that has none either: Qt's RGB30 keeps whatever its two padding
    // bits hold, which a conversion to ARGB reads as alpha.
    const bool alpha = image.hasAlphaChannel();
    QImage::Format common = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (decoded.format() == image.format()
        && (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16))
        common = image.format();
    else if (decoded.depth() == 64)
        common = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    if (const QString difference = pixel_difference(image, decoded, common); !difference.isEmpty())
        fuzz_input::fail(u"the PNG of a %1 image holds other pixels (read as %2) at %3"_s.arg(int(image.format()))
                             .arg(int(decoded.format()))
                             .arg(difference));
    if (image.hasAlphaChannel() != decoded.hasAlphaChannel() && image.colorCount() == 0)
        fuzz_input::fail(u"the PNG of a %1 image %2 alpha"_s.arg(int(image.format()))
                             .arg(image.hasAlphaChannel() ? u"lost its"_s : u"gained"_s));

    const QColorSpace space = image.colorSpace();
    // Qt takes primaries that make no colour space (all in one point) and writes a profile for
    // them that it cannot read back: only a profile Qt itself can read has to survive.
    const bool readable = space == QColorSpace::SRgb || QColorSpace::fromIccProfile(space.iccProfile()).isValid();
    if (space.isValid() && !foreign_profile && readable) {
        const bool kept = space == QColorSpace::SRgb ? decoded.colorSpace() == QColorSpace::SRgb
                                                     : decoded.colorSpace().iccProfile() == space.iccProfile();
        if (!kept)
            fuzz_input::fail(u"the PNG lost the colour profile %1"_s.arg(space.description()));
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0
        && (decoded.dotsPerMeterX() != image.dotsPerMeterX() || decoded.dotsPerMeterY() != image.dotsPerMeterY()))
        fuzz_input::fail(u"the PNG lost the resolution"_s);
    const QStringList keys = image.textKeys();
    for (const QString &key : keys) {
        const QString value = image.text(key);
        if (plain_keyword(key) && !value.contains(QChar(0)) && decoded.text(key) != value)
            fuzz_input::fail(u"the PNG lost the text %1"_s.arg(key));
    }
}

// The icon holds every size of icon_sizes(); its largest entry is the image itself, through
// the premultiplied pixels the icon is scaled in.
void check_ico(const QImage &image)
{
    const QByteArray bytes = ico_encoding::encode(image);
    if (bytes.isEmpty())
        fuzz_input::fail(u"the icon writer failed on a %1 image"_s.arg(int(image.format())));
    const QList<QSize> sizes = ico_encoding::icon_sizes(image.size());
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    if (reader.imageCount() != sizes.size())
        fuzz_input::fail(u"the icon holds %1 images instead of %2"_s.arg(reader.imageCount()).arg(sizes.size()));
    for (int index = 0; index < sizes.size(); ++index) {
        const QImage entry = read_back(bytes, "ico", index);
        if (entry.size() != sizes.at(index))
            fuzz_input::fail(u"icon entry %1 is %2 x %3"_s.arg(index).arg(entry.width()).arg(entry.height()));
    }
    const QImage largest = read_back(bytes, "ico", int(sizes.size()) - 1);
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (largest.size() != image.size())
        return;
    if (const QString difference = pixel_difference(expected, largest, QImage::Format_ARGB32); !difference.isEmpty())
        fuzz_input::fail(u"the icon of a %1 image holds other pixels at %2"_s.arg(int(image.format())).arg(difference));
}

} // namespace

int fuzz_image_writers_one(const uint8_t *data, size_t size)
{
    fuzz_input::Reader in(data, size);
    const Made made = image_from(in);
    check_png(made.image, made.foreign_profile);
    check_ico(made.image);
    return 0;
}
