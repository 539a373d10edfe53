#pragma once

#include <QByteArray>
#include <QString>

// Metadata that an encoder puts into the file itself, for formats whose metadata the step after
// encoding cannot add (AVIF, JPEG XL).
struct Embedded
{
    QByteArray exif;             // a TIFF structure, from its byte-order mark on
    QByteArray xmp;              // an XMP packet
    QString *problem = nullptr;  // where to say what the encoder left out, when anyone asks
};
