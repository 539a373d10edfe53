#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "image_metadata/metadata_blocks.h"

#include <optional>

class QIODevice;

// HEIF (HEIC from phones) and AVIF through libheif: reading both, writing AVIF.
namespace heif_coding {

struct Header
{
    QSize size;               // of the primary image; invalid when unreadable
    int bytes_per_pixel = 4;  // of the decoded image
    QString error;            // why the header could not be read
};
// The primary image's size and depth, read from the file's boxes without decoding.
Header read_header(const uchar *data, qint64 size);

struct Decoded
{
    QImage image;       // the primary image, turned, mirrored and cropped as the file says; null on failure
    QString error;      // why decoding failed
    int images = 1;     // top-level images (thumbnails, depth maps and the like do not count)
    QByteArray exif;    // the EXIF block without its offset word: a TIFF structure
    QByteArray xmp;     // the XMP packet
};

// Decodes the primary image. Samples deeper than 8 bits become 16-bit pixels. threads is how many
// threads the decoder may use. data has to stay valid until the call returns.
Decoded decode(const uchar *data, qint64 size, int threads);

// Whether libheif has an AV1 encoder.
bool can_encode_avif();

// Encodes image as AVIF with this program's settings, with its colour profile, alpha and the
// metadata given (its problem is not read); a quality of 1 to 100 replaces the usual one. Returns why that failed, or an empty string; a
// metadata block libheif refused costs the image nothing and is named in refused, when given.
QString encode_avif(QIODevice &device, const QImage &image, const MetadataBlocks &metadata, int threads,
                    QString *refused = nullptr, std::optional<int> quality = std::nullopt);

} // namespace heif_coding
