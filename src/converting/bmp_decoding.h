#pragma once

#include <QImage>

namespace bmp_decoding {

// The size of the picture when the bytes hold a BMP with 16 bits per pixel that decode_16_bit()
// reads (uncompressed 5-5-5, or bit fields with or without an alpha field); invalid otherwise.
QSize size_of_16_bit(const uchar *data, qint64 size);

// The pixels of such a BMP, each field widened to 8 bits over the whole range (31 becomes 255,
// not 248 as shifting gives), with alpha where the file has an alpha field. A null image when
// the bytes do not hold all the rows.
QImage decode_16_bit(const uchar *data, qint64 size);

} // namespace bmp_decoding
