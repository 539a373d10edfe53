#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QFile;

namespace image_decoding {

// The largest image decoded: 1 GiB of pixel memory, so a 100-megapixel photo fits even at
// 16 bits per channel while a file that claims billions of pixels is refused before decoding.
constexpr int ALLOCATION_LIMIT_MB = 1024;
constexpr qint64 MAX_PIXELS = qint64(ALLOCATION_LIMIT_MB) * 1024 * 1024 / 4;

struct Decoded
{
    QImage image;       // null when decoding failed
    QByteArray format;  // the format found in the content ("jpeg", "png", ...)
    QString error;      // why decoding failed
};

// Decodes the image in an open file by its content, never by its name: upright (EXIF
// orientation applied), the first frame of an animation or multi-page file, the largest image
// of an icon. Damaged, truncated or oversized files fail with a short reason.
Decoded decode(QFile &file);

// Why the bytes of a file in the given format cannot hold a complete first image, or an empty
// string. Covers the formats whose decoders return a partial picture from a truncated file
// instead of failing: JPEG, GIF, WebP and uncompressed BMP.
QString truncation_problem(const QByteArray &format, const uchar *data, qint64 size);

} // namespace image_decoding
