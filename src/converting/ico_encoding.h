#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

namespace ico_encoding {

// The sizes written into an icon for a source of the given size: the source fitted into
// 256 x 256 with its aspect ratio kept, and below it the standard 16, 32 and 48 pixel sizes it
// is larger than. Smallest first.
QList<QSize> icon_sizes(QSize source);

// A Windows icon holding image at every size of icon_sizes(): the small sizes as 32-bit
// bitmaps with an AND mask, which every reader of the format understands, the larger ones as
// PNG, which keeps a 256-pixel entry small. Empty for a null image.
QByteArray encode(const QImage &image);

} // namespace ico_encoding
