#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "image_metadata/metadata_blocks.h"

#include <optional>

class QIODevice;

// JPEG XL through libjxl: reading, writing, and the lossless repacking of a JPEG that can give
// the JPEG's own bytes back.
namespace jxl_coding {

// What the header says, read without decoding any pixels.
struct Header
{
    QSize size;               // as shown, the file's orientation applied; invalid when unreadable
    int bytes_per_pixel = 4;  // of the decoded image
    QString error;            // why the header could not be read
};
Header read_header(const uchar *data, qint64 size);

struct Decoded
{
    QImage image;      // upright, with its colour space; null when decoding failed or jpeg was asked and kept
    QString error;     // why decoding failed
    int frames = 1;    // the frames of an animation
    bool turned = false;  // the decoder turned or mirrored the pixels as the file's orientation asked
    QByteArray exif;   // the EXIF box without its offset word: a TIFF structure
    QByteArray xmp;    // the XMP box's packet
    QByteArray jpeg;   // the original JPEG, where the file keeps what rebuilds it and it was asked for
};

// Decodes the first frame. With want_jpeg, a file made from a JPEG without loss gives that JPEG's
// bytes instead of pixels. threads is how many threads the decoder may use.
Decoded decode(const uchar *data, qint64 size, bool want_jpeg, int threads);

// Encodes image at the visually lossless default (distance 1.0) or at the distance a quality of
// 1 to 100 maps to, with its colour profile, alpha
// and the metadata given (its problem is not read). Returns why that failed, or an empty string;
// a metadata box libjxl refused costs the image nothing and is named in refused, when given.
QString encode(QIODevice &device, const QImage &image, const MetadataBlocks &metadata, int threads,
               QString *refused = nullptr, std::optional<int> quality = std::nullopt);

// Repacks a JPEG without loss: decoding the result gives these exact bytes back. Its EXIF and
// XMP come along. Returns why that failed, or an empty string; nothing is written then.
QString encode_jpeg(QIODevice &device, const QByteArray &jpeg, int threads);

} // namespace jxl_coding
