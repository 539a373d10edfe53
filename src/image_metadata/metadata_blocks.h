#pragma once

#include <QByteArray>
#include <QString>

// The EXIF and XMP of one image as raw blocks: what a container walker or a library found in a
// file, and what an encoder that embeds metadata puts into its file.
struct MetadataBlocks
{
    QByteArray exif;  // a TIFF structure, from its byte-order mark on
    QByteArray xmp;   // an XMP packet
    QString problem = {};  // why some of the metadata was left out; empty when all of it is here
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
