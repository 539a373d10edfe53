#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "common/memory_budget.h"
#include "converting/convert_options.h"
#include "converting/formats.h"

#include <optional>

class QFile;

namespace image_decoding {

// The largest image decoded: 1 GiB of pixel memory, so a 100-megapixel photo fits even at
// 16 bits per channel while a file that claims billions of pixels is refused before decoding.
constexpr int ALLOCATION_LIMIT_MB = 1024;
constexpr qint64 ALLOCATION_LIMIT_BYTES = qint64(ALLOCATION_LIMIT_MB) * 1024 * 1024;

struct Decoded
{
    QImage image;       // null when decoding failed
    std::optional<ImageFormat> format;  // the format found in the content
    QString error;      // why decoding failed
    int image_count = 1;  // pages, frames or icon sizes the file holds
    bool turned = false;  // the pixels were turned or mirrored as the file's orientation asked
    // The EXIF (a TIFF structure) and XMP that decoders of formats Exiv2 cannot read found.
    QByteArray exif;
    QByteArray xmp;
    // A JPEG XL file's original JPEG, when asked for and kept in the file; image is null then.
    QByteArray jpeg;
    MemoryBudget::Lease memory;  // what the image and the work on it may take, while held
    // The upright size of the picture the file holds, also when image was decoded smaller.
    QSize full_size;
};

// The memory that decoding an image of this size and layout takes, with room for one converted
// copy and the encoder's buffers.
qint64 working_memory(QSize size, int bytes_per_pixel);

// The source format found in the content of an open file, or nothing when it holds none of the
// formats the list takes. Leaves the file at its start.
std::optional<ImageFormat> content_format(QFile &file);

// What a file whose content no decoder recognises is: not the image its extension promises, or
// a damaged one ("not a PNG image, or damaged"), which says more than that the format is
// unknown. A name without such an extension gives no promise to name.
QString unrecognised_content(const QString &path);

// The size of the picture in an open file as decode() would show it (upright), read from its
// header without decoding; invalid when the header tells none. Leaves the file at its start.
QSize shown_size(QFile &file);

// Decodes the image in an open file by its content, never by its name: upright (EXIF
// orientation applied), the first frame of an animation or multi-page file, the largest image
// of an icon. Damaged, truncated or oversized files fail with a short reason. With a budget,
// decoding waits for working_memory() of it and the result holds that until it is destroyed.
// With original_jpeg, a JPEG XL file made from a JPEG without loss gives that JPEG's bytes.
// A JPEG that is to be made smaller by resize is decoded at the smallest of libjpeg's scales
// (a half, a quarter, an eighth) that divides its sides evenly and stays at or above the size
// wanted, which saves most of the decoding; other formats are decoded whole.
Decoded decode(QFile &file, MemoryBudget *budget = nullptr, bool original_jpeg = false, const ResizeSpec &resize = {});

// The size a JPEG of stored_size is best decoded at for an upright result of at least wanted
// (turned: the picture is stored on its side): the stored size divided by 8, 4 or 2 where that
// divides both sides and stays at or above wanted, else the stored size itself.
QSize jpeg_scaled_size(QSize stored_size, QSize wanted, bool turned);

// Why the bytes of a file in the given format cannot hold a complete first image (for an icon:
// every image), or an empty string. Covers the formats whose decoders return a partial picture
// from a truncated file instead of failing: JPEG, GIF, WebP, BMP (plain and run-length encoded)
// and ICO.
QString truncation_problem(ImageFormat format, const uchar *data, qint64 size);

// How many frames an animated PNG announces, or 1 for a still one. Qt reads only the still
// image of such a file.
int png_frame_count(const uchar *data, qint64 size);

// Whether an image of the given size, decoded into pixels of bytes_per_pixel, stays within
// ALLOCATION_LIMIT_BYTES.
bool fits_allocation_limit(QSize size, int bytes_per_pixel);

} // namespace image_decoding
