#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>

#include "converting/formats.h"
#include "image_metadata/metadata_blocks.h"

class QFile;

// The EXIF, XMP and IPTC data of photos (camera, date taken, GPS, author, keywords), carried
// from a source into its converted file. Problems with that data never cost the image: they
// come back as a reason for one line of diagnostics, and the image stays as it was.
// Safe to call from several threads at once.
namespace photo_metadata {

// The data read from one photo, without what would be wrong in a new file: the EXIF thumbnail
// (it shows the old orientation) and the tags that describe how a TIFF stores its pixels.
class Metadata
{
public:
    struct Data;  // Exiv2's containers, for this module's own use

    Metadata();
    explicit Metadata(std::unique_ptr<Data> data);
    ~Metadata();
    Metadata(Metadata &&) noexcept;
    Metadata &operator=(Metadata &&) noexcept;

    bool empty() const;
    const Data *data() const { return m_data.get(); }
    Data *data() { return m_data.get(); }

private:
    std::unique_ptr<Data> m_data;
};

struct Reading
{
    Metadata metadata;  // what could be read
    QString problem;    // why some or all of it could not be read; empty when all went well
};

// Reads the metadata of the photo in file, an open file whose content is in format, for the
// formats whose metadata travels through Exiv2 (formats::MetadataWay::Exiv2). Only the parts
// that hold metadata are read, for most formats the first kilobytes. Leaves the file's position
// alone.
Reading read(QFile &file, ImageFormat format);

// The metadata of a photo whose format Exiv2 does not read (HEIF, AVIF, JPEG XL), from the
// blocks its own decoder found: EXIF as a TIFF structure, and an XMP packet.
Reading from_blocks(const MetadataBlocks &found);

// The metadata as blocks for an encoder that embeds them, changed as write() changes it for a
// picture of size pixels, upright or not: the IPTC fields go into the XMP packet under their
// XMP names, and problem says why some of it was left out.
MetadataBlocks blocks(const Metadata &metadata, QSize size, bool upright);

struct Writing
{
    QString problem;  // why some or all of the metadata was left out; the image is whole
    QString error;    // the device refused the new bytes: the file no longer holds a whole image
};

// Puts metadata into the complete image in file, open for reading and writing, whose content
// is in format and size pixels large. When upright, the pixels were turned
// as the source's orientation asked and the orientation becomes "top-left"; otherwise it is
// kept. The pixel dimensions name the new size. A format whose metadata does not travel through
// Exiv2 (BMP and ICO carry none; AVIF and JPEG XL take blocks() through their encoders) is left
// alone. Whatever cannot be written is left out and named in problem; what fits is
// written.
Writing write(QFile &file, ImageFormat format, QSize size, bool upright, const Metadata &metadata);

// The same for a complete image held in memory, whose bytes are changed: a file weighed before
// it is written.
Writing write(QByteArray &bytes, ImageFormat format, QSize size, bool upright, const Metadata &metadata);

// Whether metadata holds a location: the GPS directory of the EXIF, or XMP properties taken
// from a GPS (exif:GPSLatitude and its kin, the GPS fields of IPTC's location structures).
bool has_location(const Metadata &metadata);

// Leaves that location out of metadata, and nothing else.
void leave_out_location(Metadata &metadata);

// Takes the location out of the image in bytes, in a format whose metadata travels through
// Exiv2, and keeps everything else as it was; bytes without a location stay as they are. False,
// with the bytes unchanged, when that could not be done (damaged metadata).
bool remove_location(QByteArray &bytes);

} // namespace photo_metadata
