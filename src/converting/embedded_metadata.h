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

// The TIFF structure of an EXIF block that starts with the offset of its TIFF header (a 32-bit
// big-endian number counted from after itself), as HEIF items and JPEG XL boxes hold it; empty
// when the offset points outside.
inline QByteArray tiff_after_offset(const QByteArray &block)
{
    if (block.size() < 4)
        return QByteArray();
    const quint32 offset = (quint32(uchar(block[0])) << 24) | (quint32(uchar(block[1])) << 16)
        | (quint32(uchar(block[2])) << 8) | quint32(uchar(block[3]));
    if (offset > quint32(block.size() - 4))
        return QByteArray();
    return block.mid(4 + qsizetype(offset));
}
