#include "converting/image_conversion.h"

#include "common/paths.h"
#include "common/trash.h"
#include "converting/codec_threads.h"
#include "converting/heif_coding.h"
#include "converting/ico_encoding.h"
#include "converting/image_decoding.h"
#include "converting/jxl_coding.h"
#include "converting/output_file.h"
#include "converting/output_folder.h"
#include "converting/photo_metadata.h"
#include "converting/png_encoding.h"
#include "converting/quality_search.h"
#include "converting/resample.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Qt's TIFF writer knows "no compression" (0) and LZW (1); LZW is lossless and read everywhere.
constexpr int TIFF_LZW = 1;

// Whether colour_space is a profile that describes colour, which a grey file may not carry.
bool holds_colour_profile(const QColorSpace &colour_space)
{
    if (!colour_space.isValid())
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return colour_space.colorModel() != QColorSpace::ColorModel::Gray;
#else
    return true;  // Qt before 6.8 reads no grey profiles
#endif
}

// Debian splits WebP and TIFF into a separate plugin package, so a machine may lack them.
QString missing_encoder(const formats::Traits &target)
{
    if (target.encoder == formats::Encoder::Libjxl)
        return QString();
    if (target.encoder == formats::Encoder::Libheif)
        return heif_coding::can_encode_avif() ? QString() : u"the %1 encoder is not available"_s.arg(target.name);
    static const QList<QByteArray> available = QImageWriter::supportedImageFormats();
    if (available.contains(target.qt_writer))
        return QString();
    return u"the %1 encoder is not available"_s.arg(QString::fromLatin1(target.qt_writer.toUpper()));
}

// The reason the device gives when it refused the bytes (a full disk says so), else the
// writer's own.
QString write_error(QIODevice &device, const QString &writer_error)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && file->error() != QFileDevice::NoError)
        return file->errorString();
    if (writer_error.isEmpty())
        return writer_error;
    static const QString no_reason = QBuffer().errorString();
    const QString device_error = device.errorString();
    return device_error != no_reason && !device_error.isEmpty() ? device_error : writer_error;
}

// A whole, sane JPEG repacked into JPEG XL without loss, so that its bytes can be had back; empty
// for a JPEG that is cut, too large or that libjxl cannot repack (arithmetic coding, for one),
// which is then decoded and encoded from its pixels like any other source. The repacking works
// on the JPEG's coefficients, about a pixel's worth of memory each, which memory holds.
// Without location, the JPEG loses it before it is repacked (or is encoded from its pixels where
// it cannot).
QByteArray repacked_jpeg(QFile &source, MemoryBudget *budget, MemoryBudget::Lease &memory, bool without_location)
{
    QImageReader reader(&source, formats::traits(ImageFormat::Jpeg).qt_name);
    const QSize size = reader.size();
    if (!source.seek(0) || !size.isValid() || size.isEmpty() || !image_decoding::fits_allocation_limit(size, 4))
        return QByteArray();
    QByteArray jpeg = source.readAll();
    source.seek(0);
    if (jpeg.size() != source.size()
        || !image_decoding::truncation_problem(ImageFormat::Jpeg, reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size())
                .isEmpty())
        return QByteArray();
    if (without_location && !photo_metadata::remove_location(jpeg))
        return QByteArray();
    if (budget)
        memory = budget->acquire(image_decoding::working_memory(size, 1) + 2 * jpeg.size());
    QBuffer repacked;
    repacked.open(QIODevice::WriteOnly);
    if (!jxl_coding::encode_jpeg(repacked, jpeg, codec_threads::per_image()).isEmpty())
        return QByteArray();
    return repacked.data();
}

// Writes bytes made beforehand.
output_file::Encoder writing(const QByteArray &bytes)
{
    return [&bytes](QIODevice &device) { return device.write(bytes) == bytes.size() ? QString() : device.errorString(); };
}

} // namespace

QString encode_image(QIODevice &device, const QImage &image, ImageFormat format, const MetadataBlocks &metadata,
                     QString *refused, std::optional<int> quality)
{
    const formats::Traits &target = formats::traits(format);
    switch (target.encoder) {
    case formats::Encoder::None:
        return u"%1 is not a target format"_s.arg(target.name);
    case formats::Encoder::Libheif:
        return heif_coding::encode_avif(device, image, metadata, codec_threads::per_image(), refused, quality);
    case formats::Encoder::Libjxl:
        return jxl_coding::encode(device, image, metadata, codec_threads::per_image(), refused, quality);
    case formats::Encoder::OwnIco: {
        const QByteArray icon = ico_encoding::encode(image);
        if (icon.isEmpty())
            return u"the icon could not be encoded"_s;
        if (device.write(icon) != icon.size())
            return device.errorString();
        return QString();
    }
    case formats::Encoder::OwnPng:
        return write_error(device, png_encoding::encode(image, device));
    case formats::Encoder::Qt:
        break;
    }
    QImageWriter writer(&device, target.qt_writer);
    if (const std::optional<double> setting = formats::encoder_quality(target, quality))
        writer.setQuality(int(*setting));
    if (format == ImageFormat::Tiff)
        writer.setCompression(TIFF_LZW);
    if (!writer.write(image))
        return write_error(device, writer.errorString());
    return write_error(device, QString());
}

bool has_transparency(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const int width = image.width();
    const auto any_line = [&image](auto &&transparent_in) {
        for (int y = 0; y < image.height(); ++y) {
            if (transparent_in(image.constScanLine(y)))
                return true;
        }
        return false;
    };
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return any_line([width](const uchar *line) {
            const auto *pixels = reinterpret_cast<const QRgb *>(line);
            return std::any_of(pixels, pixels + width, [](QRgb pixel) { return qAlpha(pixel) != 255; });
        });
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return any_line([width](const uchar *line) {
            const auto *pixels = reinterpret_cast<const QRgba64 *>(line);
            return std::any_of(pixels, pixels + width, [](QRgba64 pixel) { return pixel.alpha() != 65535; });
        });
    case QImage::Format_Indexed8: {
        const QList<QRgb> table = image.colorTable();
        return any_line([width, &table](const uchar *line) {
            return std::any_of(line, line + width, [&table](uchar index) {
                return index < table.size() && qAlpha(table.at(index)) != 255;
            });
        });
    }
    default:
        break;
    }
    // Rare layouts (1-bit with a translucent colour, half-float, 8-bit alpha only): one line at a
    // time, so a large image costs no second copy.
    for (int y = 0; y < image.height(); ++y) {
        const QImage line = image.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32);
        const auto *pixels = reinterpret_cast<const QRgb *>(line.constScanLine(0));
        if (std::any_of(pixels, pixels + width, [](QRgb pixel) { return qAlpha(pixel) != 255; }))
            return true;
    }
    return false;
}

QImage prepare_for_format(const QImage &image, ImageFormat format)
{
    const bool carries_colour_profile = formats::traits(format).colour_profile;
    QImage prepared = image;
    const bool grey = prepared.format() == QImage::Format_Grayscale8 || prepared.format() == QImage::Format_Grayscale16;
    if (grey && carries_colour_profile && holds_colour_profile(prepared.colorSpace())) {
        // A grey PNG, JPEG or TIFF may only carry a grey profile, and decoders refuse or ignore
        // a colour one. The values stay exact as RGB, and the profile keeps its meaning.
        const QColorSpace colour_space = prepared.colorSpace();
        if (format == ImageFormat::Png && colour_space == QColorSpace::SRgb) {
            // PNG names sRGB by a chunk of its own, which grey images may carry.
        } else if (colour_space == QColorSpace::SRgb) {
            prepared.setColorSpace(QColorSpace());  // viewers take a picture without a profile as sRGB
        } else {
            prepared = prepared.convertToFormat(prepared.format() == QImage::Format_Grayscale16 ? QImage::Format_RGBX64
                                                                                              : QImage::Format_RGB32);
            prepared.setColorSpace(colour_space);
        }
    }
    if (format == ImageFormat::Jpeg) {
        switch (prepared.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_Grayscale8:
            break;
        case QImage::Format_Grayscale16:
            prepared = prepared.convertToFormat(QImage::Format_Grayscale8);
            break;
        default:
            // Through non-premultiplied ARGB32, whose conversion to RGB32 only sets the alpha
            // byte: colours under transparent pixels stay as they are instead of being blended
            // with black. Palette images get their colours the same way.
            if (prepared.hasAlphaChannel() || prepared.colorCount() > 0)
                prepared = prepared.convertToFormat(QImage::Format_ARGB32);
            prepared = prepared.convertToFormat(QImage::Format_RGB32);
            break;
        }
    }
    if (format == ImageFormat::Tiff) {
        // Qt's TIFF writer stores a 1-bit image as black and white whatever its two colours,
        // and a palette without its alpha. Its 8-bit alpha goes through libtiff's premultiplied
        // reading and back, which shifts translucent colours; at 16 bits it does not.
        const QList<QRgb> table = prepared.colorTable();
        const bool black_and_white = table == QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
            || table == QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)};
        if (prepared.hasAlphaChannel() && prepared.depth() < 64)
            prepared = prepared.convertToFormat(QImage::Format_RGBA64);
        else if (prepared.depth() == 1 && !black_and_white)
            prepared = prepared.convertToFormat(QImage::Format_Indexed8);
    }
    const QColorSpace colour_space = prepared.colorSpace();
    if (!carries_colour_profile && colour_space.isValid() && colour_space != QColorSpace::SRgb) {
        const bool alpha = prepared.hasAlphaChannel();
        if (prepared.format() != (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32))
            prepared = prepared.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Viewers take a picture without a profile as sRGB; converting keeps its colours right.
        prepared.convertToColorSpace(QColorSpace::SRgb);
    }
    return prepared;
}

ConversionResult convert_image(const QString &source_path, const QString &target_extension, bool keep_old,
                               MemoryBudget *budget, const ConvertOptions &options, const QString &base)
{
    ConversionResult result;
    const std::optional<ImageFormat> wanted = formats::for_target_extension(target_extension);
    if (!wanted) {
        result.error = u"%1 is not a target format"_s.arg(target_extension);
        return result;
    }
    const ImageFormat format = *wanted;
    const formats::Traits &target = formats::traits(format);
    result.error = missing_encoder(target);
    if (!result.error.isEmpty())
        return result;

    const QString source_name = paths::base_name(source_path);
    const QString stem = paths::split_extension(source_name).stem;
    const QString new_folder = output_folder::for_source(source_path, options.output_folder, base);
    const QString new_path = paths::join(new_folder, stem + QLatin1Char('.') + target_extension);
    result.error = output_folder::problem(options.output_folder);
    if (!result.error.isEmpty())
        return result;

    QFile source(source_path);
    if (!source.open(QIODevice::ReadOnly)) {
        result.error = source.errorString();
        return result;
    }
    if (output_file::same_file(source_path, new_path)) {
        const std::optional<ImageFormat> content = image_decoding::content_format(source);
        if (!content) {
            result.error = image_decoding::unrecognised_content(source_path);  // the decoder's words
        } else if (*content != format) {
            result.error = u"is a %1 image with a .%2 name, left as it is"_s.arg(formats::traits(*content).name,
                                                                                  target_extension);
        } else {
            result.already_in_format = true;
            result.notes.append(u"%1 is already in the %2 format, left as it is"_s.arg(source_name, target.target_name));
        }
        return result;
    }

    // A quality of a lossy target, or a smaller size: the pixels are encoded whatever the source.
    // A size the header does not tell is taken to be smaller; the decoded size decides below.
    const bool new_quality = options.quality && target.lossy;
    // A size limit weighs the new file: bytes carried over or repacked are kept only within it.
    const std::optional<qint64> limit = target.lossy ? options.max_bytes : std::nullopt;
    const bool too_large = limit && source.size() > *limit;
    const QSize shown = options.resize.changes_size() ? image_decoding::shown_size(source) : QSize();
    const bool smaller = options.resize.changes_size() && (!shown.isValid() || options.resize.applied_to(shown) != shown);
    const bool reencode = smaller || new_quality;
    // Finished bytes where no pixels need encoding: a JPEG repacked into JPEG XL without loss, or
    // the JPEG a JPEG XL file was made from, given back byte for byte rather than encoded again.
    QByteArray ready;
    MemoryBudget::Lease repack_memory;
    if (!reencode && format == ImageFormat::JpegXl && image_decoding::content_format(source) == ImageFormat::Jpeg)
        ready = repacked_jpeg(source, budget, repack_memory, options.strip_location);
    if (limit && ready.size() > *limit) {
        ready.clear();  // encoded from the pixels to fit
        repack_memory.release();
    }
    // The JPEG a JPEG XL file was made from is given back only as it was: neither a limit nor
    // the location removed.
    const bool jpeg_given_back = !reencode && !limit && !options.strip_location && format == ImageFormat::Jpeg;
    image_decoding::Decoded decoded;
    if (ready.isEmpty()) {
        decoded = image_decoding::decode(source, budget, jpeg_given_back, options.resize);
        ready = std::exchange(decoded.jpeg, QByteArray());
        if (decoded.image.isNull() && ready.isEmpty()) {
            result.error = decoded.error;
            return result;
        }
    }
    const QFileDevice::Permissions permissions = source.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The folders of a tree rebuilt in the output folder are made when a file is ready for them,
    // so that files that fail leave no empty folders behind.
    if (!options.output_folder.isEmpty()) {
        result.error = output_folder::make(new_folder, options.output_folder);
        if (!result.error.isEmpty())
            return result;
    }

    // Content already in the target format is carried over byte for byte: decoding and encoding
    // it again would only lose quality (a JPEG) or pages and sizes (a TIFF, an icon).
    bool carry_bytes = ready.isEmpty() && decoded.format == format && !new_quality && !too_large
        && decoded.image.size() == decoded.full_size && options.resize.applied_to(decoded.full_size) == decoded.full_size;
    // Without location, carried bytes lose theirs first; where that cannot be done (a format
    // Exiv2 does not write, damaged metadata) the pixels are encoded instead.
    QByteArray carried;
    if (carry_bytes && options.strip_location && target.metadata != formats::MetadataWay::None) {
        const bool blocks = target.metadata == formats::MetadataWay::Blocks;
        const photo_metadata::Reading found = blocks ? photo_metadata::from_blocks({decoded.exif, decoded.xmp, {}})
                                                     : photo_metadata::read(source, format);
        if (!found.problem.isEmpty() || photo_metadata::has_location(found.metadata)) {
            if (!blocks && source.seek(0))
                carried = source.readAll();
            carry_bytes = carried.size() == source.size() && photo_metadata::remove_location(carried);
            if (!carry_bytes)
                carried.clear();
        }
    }
    // Only the first image of a multi-image file is written, so such a source stays.
    const bool keep_source = keep_old || (!carry_bytes && ready.isEmpty() && decoded.image_count > 1);
    // Bytes carried over as they are into the source's own folder move there by a rename; into
    // another folder, perhaps on another drive, they are copied and the source goes as after any
    // conversion.
    const bool move_source = carry_bytes && carried.isEmpty() && !keep_source
        && (options.output_folder.isEmpty() || output_file::same_file(QFileInfo(source_path).absolutePath(), new_folder));

    output_file::Placed placed;
    QString metadata_problem;
    bool transparency_lost = false;
    qint64 over_limit = 0;  // the bytes of a file over the size limit even at the lowest quality
    // The new file takes the source's dates, so that a folder sorted by date keeps its order.
    const auto copy_times = [&](QFile &file) {
        output_file::copy_file_times(source, file);  // cosmetic: a failure leaves the present time
        return QString();
    };
    if (carry_bytes) {
        decoded.image = QImage();
        if (!carried.isEmpty()) {
            placed = output_file::write_new(new_path, writing(carried), permissions, !keep_source, copy_times);
        } else if (!move_source) {
            placed = output_file::write_new(
                new_path, [&](QIODevice &device) { return output_file::copy_bytes(source, device); }, permissions,
                !keep_source, copy_times);
        } else {
            source.close();  // Windows renames no open file
            placed = output_file::move_new(source_path, new_path);
        }
    } else if (!ready.isEmpty()) {
        // The bytes hold the JPEG's metadata as they were.
        placed = output_file::write_new(new_path, writing(ready), permissions, !keep_source, copy_times);
    } else {
        if (!target.alpha && has_transparency(decoded.image))
            transparency_lost = true;
        const QSize new_size = options.resize.applied_to(decoded.full_size);
        if (new_size != decoded.image.size())
            decoded.image = resample::lanczos3(decoded.image, new_size, codec_threads::per_image());
        const QImage image = prepare_for_format(decoded.image, format);
        decoded.image = QImage();  // release the decoded pixels before encoding
        photo_metadata::Reading metadata;
        if (target.metadata != formats::MetadataWay::None) {
            // Exiv2 reads no HEIF, AVIF or JPEG XL here; their decoders found the blocks.
            if (formats::traits(*decoded.format).metadata == formats::MetadataWay::Blocks)
                metadata = photo_metadata::from_blocks({decoded.exif, decoded.xmp, {}});
            else
                metadata = photo_metadata::read(source, *decoded.format);
        }
        metadata_problem = metadata.problem;
        if (options.strip_location)
            photo_metadata::leave_out_location(metadata.metadata);
        QString encoder_problem;
        MetadataBlocks embedded;
        if (target.metadata == formats::MetadataWay::Blocks) {
            embedded = photo_metadata::blocks(metadata.metadata, image.size(), decoded.turned);
            if (metadata_problem.isEmpty())
                metadata_problem = embedded.problem;
        }
        if (limit) {
            // The whole file, metadata included, is weighed in memory at each quality tried, and
            // the one that fits written.
            const auto encoded_file = [&](std::optional<int> quality) {
                quality_search::Attempt attempt;
                {
                    QBuffer buffer(&attempt.bytes);
                    buffer.open(QIODevice::WriteOnly);
                    attempt.error = encode_image(buffer, image, format, embedded, &attempt.problem, quality);
                }
                if (attempt.error.isEmpty()) {
                    const photo_metadata::Writing written = photo_metadata::write(
                        attempt.bytes, format, image.size(), decoded.turned, metadata.metadata);
                    if (!written.problem.isEmpty())
                        attempt.problem = written.problem;
                }
                return attempt;
            };
            const int start = options.quality.value_or(formats::usual_quality(target).value_or(ConvertOptions::HIGHEST_QUALITY));
            quality_search::Found found;
            placed = output_file::write_new(
                new_path,
                [&](QIODevice &device) {
                    found = quality_search::search(start, *limit, [&](int quality) {
                        // Started from the usual setting, exactly as it is asked for without a limit.
                        return encoded_file(options.quality || quality != start ? std::optional(quality) : std::nullopt);
                    });
                    if (!found.attempt.error.isEmpty())
                        return found.attempt.error;
                    return writing(found.attempt.bytes)(device);
                },
                permissions, !keep_source, copy_times);
            if (metadata_problem.isEmpty())
                metadata_problem = found.attempt.problem;
            if (!found.fits)
                over_limit = found.attempt.bytes.size();
        } else {
            placed = output_file::write_new(
                new_path,
                [&](QIODevice &device) {
                    return encode_image(device, image, format, embedded, &encoder_problem, options.quality);
                },
                permissions, !keep_source,
                [&](QFile &file) {
                    const photo_metadata::Writing written =
                        photo_metadata::write(file, format, image.size(), decoded.turned, metadata.metadata);
                    if (!written.error.isEmpty())
                        return written.error;
                    if (metadata_problem.isEmpty())
                        metadata_problem = written.problem;
                    if (metadata_problem.isEmpty())
                        metadata_problem = encoder_problem;
                    return copy_times(file);
                });
        }
    }
    result.written_path = placed.path;
    if (!placed.error.isEmpty()) {
        if (placed.path.isEmpty())
            result.error = placed.error;
        else  // written, but not yet safe enough to let the source go
            result.error = u"%1 was written, but the source was kept: %2"_s.arg(paths::base_name(placed.path), placed.error);
        return result;
    }
    if (placed.path != new_path) {
        result.notes.append(u"%1 already exists, so %2 was converted to %3"_s.arg(
            paths::base_name(new_path), source_name, paths::base_name(placed.path)));
    }
    if (!carry_bytes && decoded.image_count > 1) {
        result.notes.append(u"%1 holds %2 images; only the first was converted, the file is kept"_s.arg(
            source_name).arg(decoded.image_count));
    }
    if (!metadata_problem.isEmpty())
        result.notes.append(u"Metadata of %1 could not be kept: %2"_s.arg(source_name, metadata_problem));
    if (transparency_lost)
        result.remarks.append(u"%1: its transparency is not kept in %2"_s.arg(source_name, target.target_name));
    if (over_limit > 0) {
        // In kilobytes of 1024 bytes, as the limit is given; the size rounded up and the limit
        // down, so that the one always shows over the other.
        constexpr qint64 KILOBYTE = 1024;
        result.remarks.append(u"%1: %2 KB, over the limit of %3 KB even at the lowest quality"_s.arg(source_name)
                                  .arg((over_limit + KILOBYTE - 1) / KILOBYTE)
                                  .arg(*limit / KILOBYTE));
    }

    if (move_source)
        return result;  // moved: the source is the new file
    source.close();
    if (keep_source)
        return result;
    // Into the trash, so that converting the wrong folder can be undone.
    const trash::Removal removal = trash::move_or_delete(source_path);
    if (removal.kind == trash::Removal::Kind::Trashed) {
        result.source_removal = ConversionResult::SourceRemoval::Trashed;
    } else if (removal.kind == trash::Removal::Kind::Deleted) {
        result.source_removal = ConversionResult::SourceRemoval::Deleted;
        result.remarks.append(
            u"%1 was deleted: the trash could not take it (%2)"_s.arg(source_name, removal.reason));
    } else if (removal.kind == trash::Removal::Kind::Failed) {
        result.error = u"%1 was written, but the source could not be deleted: %2"_s.arg(
            paths::base_name(placed.path), removal.reason);
    }
    return result;
}
