#pragma once

#include <QtGlobal>

#include "image_metadata/metadata_blocks.h"

struct heif_image_handle;

// The metadata of HEIF (HEIC) and AVIF files, found by libheif without decoding any pixels.
namespace heif_metadata {

// The EXIF (a TIFF structure) and XMP of the primary image; empty where the file has none or
// cannot be read.
MetadataBlocks read(const uchar *data, qint64 size);

// The EXIF and XMP of an image libheif opened, for its decoder.
MetadataBlocks blocks_of(const heif_image_handle *handle);

} // namespace heif_metadata
