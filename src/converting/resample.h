#pragma once

#include <QImage>
#include <QSize>

namespace resample {

// The image scaled to size with a Lanczos-3 filter, one direction after the other, in the
// image's own colour space (its profile is kept, nothing is linearised). Colours are weighted
// by their alpha, so that the colours under fully transparent pixels leave no fringe along the
// edges of a cut-out. Grey images stay grey, CMYK images CMYK, and 16-bit images (also 10-bit
// and half-float ones) are scaled and given back at 16 bits; everything else comes back at 8 bits
// as ARGB32 or RGB32. The rows are shared among up to threads threads. A null image for a null image or an
// empty size.
QImage lanczos3(const QImage &image, QSize size, int threads = 1);

} // namespace resample
