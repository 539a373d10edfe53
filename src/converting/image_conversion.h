#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "converting/convert_options.h"
#include "converting/formats.h"
#include "image_metadata/metadata_blocks.h"

class MemoryBudget;
class QIODevice;

// What became of one source file.
struct ConversionResult
{
    QString written_path;  // the new image; empty when none was written
    QString error;         // for "Failed to convert {filename}: {error}"; empty when all went well
    QStringList notes;     // other diagnostic lines worth printing
    // Lines about something the user may not expect to have lost (transparency, a source deleted
    // instead of trashed): printed like notes and also shown in the box's details.
    QStringList remarks;
    // The file already is in the target format under the new name: nothing was done, which is
    // neither a conversion nor a failure. error stays empty; a note says so.
    bool already_in_format = false;
    // What became of the source once its image was written. None also for a source kept, and for
    // one that became the new file by a rename.
    enum class SourceRemoval { None, Trashed, Deleted };
    SourceRemoval source_removal = SourceRemoval::None;

    bool written() const { return !written_path.isEmpty(); }
};

// Converts one image file into target_extension's format next to it, under the same stem, and
// moves the source to the trash afterwards (deletes it where there is none) unless keep_old.
// Reads and writes nothing but that file, its new sibling, a temporary file beside them and the
// trash, so files may be converted in parallel.
// A file whose image was written but whose source could not be deleted has both a written
// path and an error.
// The new file has the source's modification time and, where both formats hold them, its
// EXIF, XMP and IPTC data; metadata that could not be kept costs a note, never the image.
// With a budget, the decoded image and the work on it wait for room in it.
// Options other than the defaults make the new image smaller (see ConvertOptions): its pixels
// are always encoded then, never carried over or repacked. A size limit on a lossy target lets
// bytes that fit be carried over or repacked, and otherwise searches the quality for the
// highest whose file fits; a file over it even at the lowest quality is written at that and
// named in a remark. Without location, carried or repacked bytes lose theirs, and bytes that
// cannot are encoded from their pixels instead.
// With an output folder in options the new file goes there instead, into the folder
// output_folder::for_source() gives for base (the folder the source was found under), made when
// needed; a source already in the target format is then copied there like any other.
ConversionResult convert_image(const QString &source_path, const QString &target_extension, bool keep_old,
                               MemoryBudget *budget = nullptr, const ConvertOptions &options = {},
                               const QString &base = {});

// Writes image, prepared for format (a target), into device with this program's
// encoder settings, or at a quality of 1 to 100 where the format is lossy; returns why that failed (the device's reason where it gave one), or an
// empty string. AVIF and JPEG XL take their metadata here; other formats get it afterwards. A
// block the encoder refused costs the image nothing and is named in refused, when given.
QString encode_image(QIODevice &device, const QImage &image, ImageFormat format, const MetadataBlocks &metadata = {},
                     QString *refused = nullptr, std::optional<int> quality = std::nullopt);

// Whether any pixel of image is not fully opaque.
bool has_transparency(const QImage &image);

// The image as handed to the encoder of format (a target): JPEG gets plain RGB
// with any alpha dropped rather than blended, formats without room for a colour profile get
// sRGB pixels, and a grey image whose profile describes colour becomes an RGB image with it (a
// grey file may not carry a colour profile). Other images pass unchanged.
QImage prepare_for_format(const QImage &image, ImageFormat format);
