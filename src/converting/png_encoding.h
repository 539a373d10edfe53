#pragma once

#include <QImage>
#include <QString>

class QIODevice;

namespace png_encoding {

// The compression level of the PNG writer: libdeflate's level 4 comes within a few percent of
// zlib's level 6 in bytes at a third of its time.
constexpr int DEFAULT_LEVEL = 4;

// Writes image as a PNG into device: palette images (1 or 8 bits, transparency kept), grey at
// 8 or 16 bits (as RGB under a colour profile, which a grey PNG may not hold), RGB and RGBA at
// 8 or 16 bits, with the colour profile, the resolution and the text entries the image carries.
// Rows are Paeth-filtered (palette rows unfiltered) and deflated by libdeflate in one pass.
// Returns why it failed (the device's reason for a refused write), or an empty string.
QString encode(const QImage &image, QIODevice &device, int level = DEFAULT_LEVEL);

} // namespace png_encoding
