/*
 * Paints two-coloured test pictures pixel by pixel, and reads pictures back from files for the
 * tests.
 */
#include "image_fixtures.h"

#include <QImageReader>

QImage two_halves(QRgb left, QRgb right, QImage::Format format, QSize size)
{
    QImage image(size, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < image.width() / 2 ? left : right);
    }
    return image;
}

QImage halves(int width, int height)
{
    return two_halves(qRgb(220, 30, 30), qRgb(30, 30, 220), QImage::Format_RGB32, QSize(width, height));
}

QImage read_image(const QString &path, Orientation orientation)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (orientation == Orientation::AsStored)
        reader.setAutoTransform(false);
    QImage largest = reader.read();
    while (reader.jumpToNextImage()) {
        const QImage next = reader.read();
        // Only a wider picture replaces the one kept: of equal widths the first stays, and a
        // failed read, a null image of width 0, is passed over.
        if (next.width() > largest.width())
            largest = next;
    }
    return largest;
}
