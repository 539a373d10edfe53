#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "image_metadata/containers.h"

// The image formats a conversion takes and makes. What the program knows about each is one row
// of formats::all(): adding a format is adding its row and its coder.
enum class ImageFormat { Jpeg, Png, WebP, Bmp, Ico, Tiff, Gif, Heif, Avif, JpegXl };

namespace formats {

// Who turns a file of the format into pixels.
enum class Decoder { Qt, Libheif, Libjxl };

// Who writes the format; None for a format that is only read.
enum class Encoder { None, Qt, OwnPng, OwnIco, Libheif, Libjxl };

// How the EXIF, XMP and IPTC of a photo travel through the format.
enum class MetadataWay {
    None,   // none is kept (BMP, ICO, GIF)
    Exiv2,  // Exiv2 reads it from the file and writes it into the encoded file afterwards
    Blocks, // the decoder finds the EXIF and XMP blocks and the encoder embeds them: Exiv2 reads
            // and writes no such file
};

// The quality setting an encoder accepts, and the value this program asks for.
struct QualityScale
{
    enum class Kind {
        None,      // lossless, or no setting
        Percent,   // 0 to 100, higher is better
        Distance,  // JPEG XL's butteraugli distance, lower is better; 0 is lossless
    };
    Kind kind = Kind::None;
    double lowest = 0;
    double highest = 0;
    std::optional<double> chosen;  // empty: the encoder's own default
};

struct Traits
{
    ImageFormat format;
    // The name users know the content by: "is a JPEG XL image with a .png name".
    QString name;
    // The name notes and summaries give a target: "already in the JXL format", "1 file already
    // is WEBP". Empty for a format that is only read.
    QString target_name;
    // What --to and the format menu accept (the first is the usual one); empty when no target.
    QStringList target_extensions;
    // Extensions (with their dot) of the files a conversion list takes; the content decides.
    QStringList source_extensions;
    Decoder decoder;
    // How the content is recognised: the name Qt's reader gives it (Decoder::Qt), or the container
    // its first bytes make (libheif's and libjxl's formats).
    QByteArray qt_name;
    image_metadata::Container container = image_metadata::Container::None;
    Encoder encoder;
    // The Qt image writer the encoder needs ("png" for an icon's images), or empty.
    QByteArray qt_writer;
    bool alpha = false;           // the encoder keeps an alpha channel
    bool colour_profile = false;  // the written file carries a colour profile
    MetadataWay metadata = MetadataWay::None;
    bool lossy = false;
    QualityScale quality;
};

// Every format, in the order of the conversion list's extensions.
const QList<Traits> &all();
const Traits &traits(ImageFormat format);

// The target the format menu starts at and lists first: lossless, and it keeps transparency.
constexpr ImageFormat DEFAULT_TARGET = ImageFormat::Png;

// The format a target extension makes ("jpg" and "jpeg" both give JPEG); nothing for an
// extension that is no target.
std::optional<ImageFormat> for_target_extension(const QString &extension);

// The source format Qt's reader names "jpeg", "png", ...; nothing for a name of a format the
// list does not take. Other decoders (TGA, WBMP, ...) recognise content by so little that they
// would read garbage from a damaged file as a picture.
std::optional<ImageFormat> for_qt_name(const QByteArray &qt_name);

// The format decoded by a library of its own (HEIF, AVIF, JPEG XL) that the bytes start like.
std::optional<ImageFormat> for_library_content(const uchar *data, qint64 size);

// The name notes and summaries give the target an extension makes ("jpg" gives "JPEG"); empty
// for an extension that is no target.
QString target_name(const QString &extension);

// The value an encoder of the format is asked for, for a quality of 1 to 100 (empty: the value
// this program asks for by default, the chosen of the row): as it is for the percent scales of
// JPEG, WebP and AVIF, and for JPEG XL the distance libjxl's own tools give that quality, never
// below 0.1 so that the frame stays lossy. Empty for a format without a quality setting.
std::optional<double> encoder_quality(const Traits &format, std::optional<int> quality);

// The quality of 1 to 100 that asks the encoder of the format for what this program asks by
// default: 90 for JPEG, 75 for WebP (Qt's writer's own), 48 for AVIF, 90 for JPEG XL (distance
// 1). A size limit starts its search there when no quality is chosen. Empty for a format
// without a quality setting.
std::optional<int> usual_quality(const Traits &format);

// Target extensions, in the order the format menu lists them.
QStringList targets();

// Extensions (with their dot) of the files a conversion list takes; the content decides the
// decoder.
QStringList source_extensions();

} // namespace formats
