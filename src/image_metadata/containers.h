#pragma once

#include <QByteArray>

#include <functional>

#include "image_metadata/metadata_blocks.h"

class QIODevice;

// Where the EXIF and XMP of an image lie in its file, for the containers photos come in. The
// walkers read only the parts that hold metadata; none decodes pixels.
namespace image_metadata {

// The containers whose metadata blocks are found here, told apart by their first bytes. HEIF and
// AVIF share one container (the ISO base media file format) and differ by its brands.
enum class Container { None, Jpeg, Png, WebP, Tiff, Heif, Avif, JpegXl };

// The container the bytes start like: the first 4 KiB decide, fewer bytes than a header fall
// back to None.
Container container_of(const uchar *data, qint64 size);
Container container_of(const QByteArray &head);

// The file as the walkers see it: its head read once, anything further asked for by offset.
class FileHead
{
public:
    // The EXIF block of a JPEG sits in its first segments, within the first few kilobytes; one
    // read of this size finds it in every camera file seen, and a block beyond it costs a
    // second read.
    static constexpr qint64 HEAD_BYTES = 64 * 1024;
    // No metadata block a walker asks for is larger: a JPEG segment holds at most 64 KiB, and an
    // EXIF or XMP chunk of other formats of more than this is no photo's.
    static constexpr qint64 LARGEST_BLOCK = 16 * 1024 * 1024;

    // device is open for reading and may be moved.
    explicit FileHead(QIODevice &device);

    const QByteArray &head() const { return m_head; }

    // The whole file, for formats whose libraries read from memory; empty for a file larger than
    // a photo of these formats gets.
    QByteArray all();

    // length bytes at offset, fewer where the file ends; from the head when they lie in it.
    QByteArray bytes(qint64 offset, qint64 length);

private:
    QIODevice &m_device;
    QByteArray m_head;
};

enum class BlockKind { Exif, Xmp };

// Takes one block a walker found (EXIF as a TIFF structure, XMP as a packet) and says whether
// that is enough: true ends the walk, false asks for the blocks after it.
using BlockVisitor = std::function<bool(BlockKind kind, const QByteArray &block)>;

// Hands the metadata blocks of the file in the order they lie to visitor, until it has enough
// or the file's blocks end: JPEG's APP1 segments before the first scan, PNG's eXIf and
// uncompressed XMP iTXt chunks, WebP's EXIF and "XMP " chunks, the TIFF file itself (its head,
// then once more all of it up to LARGEST_BLOCK when the head was not enough), and the EXIF and
// XMP items or boxes that libheif and libjxl find in HEIF, AVIF and JPEG XL files. A container
// of None has no blocks.
void walk(Container container, FileHead &file, const BlockVisitor &visitor);

} // namespace image_metadata
