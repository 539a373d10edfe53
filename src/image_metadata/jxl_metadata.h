#pragma once

#include <QByteArray>

#include <jxl/decode.h>

#include "image_metadata/metadata_blocks.h"

// The metadata boxes of JPEG XL files, found by libjxl without decoding any pixels.
namespace jxl_metadata {

// Whether the bytes start like a JPEG XL file, bare codestream or container.
bool is_jxl(const uchar *data, qint64 size);

// The EXIF (a TIFF structure) and XMP boxes; empty where the file has none or cannot be read.
MetadataBlocks read(const uchar *data, qint64 size);

// Gathers the contents of one box at a time into a growing buffer while libjxl decodes, for
// read() and the decoder.
class BoxReader
{
public:
    // At a JXL_DEC_BOX event: completes the box before and gathers this one when it is the first
    // EXIF box (into exif_box, with its offset word) or the first XMP box.
    void next_box(JxlDecoder *decoder, QByteArray &exif_box, QByteArray &xmp);
    void start(JxlDecoder *decoder, QByteArray *target);
    // Gives libjxl room for more of the box; false when the box is too large to be metadata.
    bool grow(JxlDecoder *decoder);
    void finish(JxlDecoder *decoder);

private:
    QByteArray *m_target = nullptr;
    qsizetype m_used = 0;
};

} // namespace jxl_metadata
