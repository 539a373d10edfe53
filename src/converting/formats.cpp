#include "converting/formats.h"

using namespace Qt::StringLiterals;

namespace formats {

namespace {

using image_metadata::Container;
using Kind = QualityScale::Kind;

QList<Traits> make_rows()
{
    const QualityScale none;
    // AVIF: measured on the benchmark's photos (see the README), quality 48 against libheif's
    // default 50 takes back what the faster encoder speed costs, so that the files look like
    // the original at no more bytes than ImageMagick's defaults give.
    return {
        // Quality 90 instead of Qt's 75: the result is often the only copy left of a photo.
        {ImageFormat::Jpeg, u"JPEG"_s, u"JPEG"_s, {u"jpg"_s, u"jpeg"_s}, {u".jpg"_s, u".jpeg"_s}, Decoder::Qt, "jpeg",
         Container::None, Encoder::Qt, "jpeg", false, true, MetadataWay::Exiv2, true, {Kind::Percent, 0, 100, 90}},
        {ImageFormat::Png, u"PNG"_s, u"PNG"_s, {u"png"_s}, {u".png"_s}, Decoder::Qt, "png", Container::None,
         Encoder::OwnPng, "png", true, true, MetadataWay::Exiv2, false, none},
        // Qt's WebP writer is lossy below quality 100; its default is left alone.
        {ImageFormat::WebP, u"WEBP"_s, u"WEBP"_s, {u"webp"_s}, {u".webp"_s}, Decoder::Qt, "webp", Container::None,
         Encoder::Qt, "webp", true, true, MetadataWay::Exiv2, true, {Kind::Percent, 0, 100, std::nullopt}},
        {ImageFormat::Bmp, u"BMP"_s, u"BMP"_s, {u"bmp"_s}, {u".bmp"_s}, Decoder::Qt, "bmp", Container::None,
         Encoder::Qt, "bmp", false, false, MetadataWay::None, false, none},
        {ImageFormat::Ico, u"ICO"_s, u"ICO"_s, {u"ico"_s}, {u".ico"_s}, Decoder::Qt, "ico", Container::None,
         Encoder::OwnIco, "png", true, false, MetadataWay::None, false, none},
        {ImageFormat::Tiff, u"TIFF"_s, u"TIFF"_s, {u"tiff"_s}, {u".tiff"_s}, Decoder::Qt, "tiff", Container::None,
         Encoder::Qt, "tiff", true, true, MetadataWay::Exiv2, false, none},
        {ImageFormat::Gif, u"GIF"_s, QString(), {}, {u".gif"_s}, Decoder::Qt, "gif", Container::None, Encoder::None,
         QByteArray(), false, false, MetadataWay::None, false, none},
        {ImageFormat::Heif, u"HEIF"_s, QString(), {}, {u".heic"_s, u".heif"_s, u".hif"_s}, Decoder::Libheif,
         QByteArray(), Container::Heif, Encoder::None, QByteArray(), false, false, MetadataWay::Blocks, true, none},
        {ImageFormat::Avif, u"AVIF"_s, u"AVIF"_s, {u"avif"_s}, {u".avif"_s}, Decoder::Libheif, QByteArray(),
         Container::Avif, Encoder::Libheif, QByteArray(), true, true, MetadataWay::Blocks, true,
         {Kind::Percent, 0, 100, 48}},
        // The visually lossless default distance.
        {ImageFormat::JpegXl, u"JPEG XL"_s, u"JXL"_s, {u"jxl"_s}, {u".jxl"_s}, Decoder::Libjxl, QByteArray(),
         Container::JpegXl, Encoder::Libjxl, QByteArray(), true, true, MetadataWay::Blocks, true,
         {Kind::Distance, 0, 25, 1.0}},
    };
}

} // namespace

const QList<Traits> &all()
{
    static const QList<Traits> rows = make_rows();
    return rows;
}

const Traits &traits(ImageFormat format)
{
    // The rows follow the enumeration, which the table test holds to.
    return all().at(qsizetype(format));
}

std::optional<ImageFormat> for_target_extension(const QString &extension)
{
    for (const Traits &row : all()) {
        if (row.target_extensions.contains(extension))
            return row.format;
    }
    return std::nullopt;
}

std::optional<ImageFormat> for_qt_name(const QByteArray &qt_name)
{
    if (qt_name.isEmpty())
        return std::nullopt;
    for (const Traits &row : all()) {
        if (row.decoder == Decoder::Qt && row.qt_name == qt_name)
            return row.format;
    }
    return std::nullopt;
}

std::optional<ImageFormat> for_library_content(const uchar *data, qint64 size)
{
    const Container container = image_metadata::container_of(data, size);
    for (const Traits &row : all()) {
        if (row.decoder != Decoder::Qt && row.container == container)
            return row.format;
    }
    return std::nullopt;
}

QString target_name(const QString &extension)
{
    const std::optional<ImageFormat> format = for_target_extension(extension);
    return format ? traits(*format).target_name : QString();
}

std::optional<double> encoder_quality(const Traits &format, std::optional<int> quality)
{
    const QualityScale &scale = format.quality;
    if (scale.kind == Kind::None || !quality)
        return scale.chosen;
    const double asked = qBound(1, *quality, 100);
    if (scale.kind == Kind::Percent)
        return asked;
    // libjxl's mapping: a straight line from distance 0.1 at 100 to 6.4 at 30, then a curve
    // that reaches 25 at 0.
    const double distance = asked >= 30 ? 0.1 + (100 - asked) * 0.09
                                        : 53.0 / 3000.0 * asked * asked - 23.0 / 20.0 * asked + 25.0;
    return qBound(0.1, distance, scale.highest);
}

std::optional<int> usual_quality(const Traits &format)
{
    const QualityScale &scale = format.quality;
    if (scale.kind == Kind::None)
        return std::nullopt;
    // Qt's WebP writer takes 75 when asked for nothing.
    constexpr int QT_WEBP_QUALITY = 75;
    if (!scale.chosen)
        return QT_WEBP_QUALITY;
    int closest = 100;
    for (int quality = 100; quality >= 1; --quality) {
        if (qAbs(*encoder_quality(format, quality) - *scale.chosen) < qAbs(*encoder_quality(format, closest) - *scale.chosen))
            closest = quality;
    }
    return closest;
}

QStringList targets()
{
    QStringList extensions = traits(DEFAULT_TARGET).target_extensions;
    for (const Traits &row : all()) {
        if (row.format != DEFAULT_TARGET)
            extensions += row.target_extensions;
    }
    return extensions;
}

QStringList source_extensions()
{
    QStringList extensions;
    for (const Traits &row : all())
        extensions += row.source_extensions;
    return extensions;
}

} // namespace formats
