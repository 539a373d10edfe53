#pragma once

#include <QImage>
#include <QString>

namespace png_decoding {

// Whether the bytes hold a PNG that Qt's reader gets wrong: 16-bit RGB with a transparent colour
// (a tRNS chunk), which Qt reads as opaque RGBA with its samples out of step.
bool needs_own_decoder(const uchar *data, qint64 size);

// The pixels of such a PNG through libpng, the transparent colour turned into alpha and all 16
// bits kept; no colour space. A null image and the reason when the bytes cannot be decoded.
QImage decode(const uchar *data, qint64 size, QString &error);

} // namespace png_decoding
