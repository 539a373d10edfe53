/*
 * Reads and writes JPEG XL through libjxl, between raw bytes, QImage and QIODevice. Decoding is a
 * loop driven by libjxl's events: the basic info settles the size check and pixel layout, the
 * colour event picks the output space, the first frame goes straight into the QImage, and metadata
 * boxes are collected along the way. Encoding keeps a fixed order: basic info, colour, metadata
 * boxes, one frame, then the input is closed and the output drained to the device. A JPEG can also
 * be repacked without decoding its pixels, and handed back later as JPEG bytes. Failures come back
 * as text, and an empty text means success.
 */
#include "converting/jxl_coding.h"

#include "converting/formats.h"
#include "converting/image_decoding.h"
#include "image_metadata/jxl_metadata.h"

#include <QColorSpace>
#include <QIODevice>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace jxl_coding {

namespace {

// Shared by read_header() and decode(), so that the same trouble reads the same whether it shows
// up in the header or later.
const QString TRUNCATED = u"the file is truncated"_s;
const QString UNREADABLE = u"the JPEG XL data cannot be decoded"_s;

// The functions below leave early from many places; holding the handle in a unique_ptr with this
// deleter frees it on each of those paths.
struct DecoderDeleter
{
    void operator()(JxlDecoder *decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter
{
    void operator()(JxlEncoder *encoder) const { JxlEncoderDestroy(encoder); }
};
// libjxl hands out its runner as a plain void pointer, which unique_ptr cannot delete without a
// deleter of its own.
struct RunnerDeleter
{
    void operator()(void *runner) const { JxlThreadParallelRunnerDestroy(runner); }
};
using Runner = std::unique_ptr<void, RunnerDeleter>;

// A runner with threads threads, or none (the calling thread does the work) for one.
Runner runner_for(int threads)
{
    // A runner that could not be created is null as well. The callers then skip setting one, so
    // the work falls back to the calling thread instead of failing.
    return Runner(threads > 1 ? JxlThreadParallelRunnerCreate(nullptr, size_t(threads)) : nullptr);
}

bool turns_sides(JxlOrientation orientation)
{
    return orientation >= JXL_ORIENT_TRANSPOSE;  // 5 to 8 swap width and height
}

// An upper bound used for the size check, not the exact pixel size: 8-bit RGB takes 3 bytes and
// grey 1, yet both count as 4. The step at 8 bits must stay the same as in layout_for(), or the
// check would allow images larger than it reckoned with.
int bytes_per_pixel_of(const JxlBasicInfo &info)
{
    return info.bits_per_sample > 8 ? 8 : 4;
}

QSize shown_size(const JxlBasicInfo &info)
{
    // The header's sides are unsigned 32-bit numbers. Cutting them to INT_MAX before the cast
    // keeps a huge claim, such as 3000000000, from turning into a negative width; it stays huge
    // and is left for the size limit to refuse.
    const QSize stored(int(qMin<quint32>(info.xsize, INT_MAX)), int(qMin<quint32>(info.ysize, INT_MAX)));
    return turns_sides(info.orientation) ? stored.transposed() : stored;
}

// The layout of the decoded image, and the matching libjxl pixel format. QImage rows are
// padded to four bytes, which libjxl's alignment field describes.
struct Layout
{
    QImage::Format format = QImage::Format_Invalid;
    JxlPixelFormat pixels{};
    bool alpha = false;
};

// Depths are rounded up to the next one used here: a 10-bit file is decoded to 16 bits a sample, a
// 1-bit one to 8. Grey with alpha goes out as four channels, because QImage has no grey format
// with alpha. The premultiplied flag is carried into the QImage format, so the samples need no
// conversion.
Layout layout_for(const JxlBasicInfo &info)
{
    Layout layout;
    const bool deep = info.bits_per_sample > 8;
    layout.alpha = info.alpha_bits > 0;
    const bool grey = info.num_color_channels == 1 && !layout.alpha;
    uint32_t channels = 4;
    if (grey) {
        channels = 1;
        layout.format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    } else if (deep) {
        layout.format = layout.alpha ? (info.alpha_premultiplied ? QImage::Format_RGBA64_Premultiplied
                                                                  : QImage::Format_RGBA64)
                                     : QImage::Format_RGBX64;  // the decoder fills the fourth channel opaque
    } else if (layout.alpha) {
        layout.format = info.alpha_premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    } else {
        channels = 3;
        layout.format = QImage::Format_RGB888;
    }
    // With the alignment of 4, both libraries agree on where a row starts: a row of 5 RGB888
    // pixels holds 15 bytes and takes 16. That lets decode() pass the image's own memory to the
    // decoder without a copy.
    layout.pixels = {channels, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    return layout;
}

// The primaries of the colour spaces Qt names, by their chromaticities.
struct Primaries
{
    double red[2], green[2], blue[2];
};
constexpr Primaries ADOBE_RGB{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
constexpr Primaries PROPHOTO_RGB{{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};
constexpr double D50[2] = {0.3457, 0.3585};

// Compares two x, y pairs. The tolerance takes in values that were rounded on their way into a
// file: an x of 0.3450 still matches D50's 0.3457, being 0.0007 away, while 0.3127 (D65) does not.
bool near(const double *a, const double *b)
{
    return qAbs(a[0] - b[0]) < 0.002 && qAbs(a[1] - b[1]) < 0.002;
}

// A colour space that JPEG XL describes by numbers, which its decoder can turn its own lossy
// pixels into. Others go as an ICC profile.
bool as_encoding(const QColorSpace &colour_space, bool grey, JxlColorEncoding &encoding)
{
    // Starts from a complete sRGB description, including the D65 white point, and the steps below
    // replace just the parts that differ. On a false result the encoding may be half changed and
    // must not be used.
    JxlColorEncodingSetToSRGB(&encoding, grey ? JXL_TRUE : JXL_FALSE);
    // An image without a colour space is written as sRGB.
    if (!colour_space.isValid() || colour_space == QColorSpace::SRgb)
        return true;
    switch (colour_space.transferFunction()) {
    case QColorSpace::TransferFunction::SRgb:
        break;
    case QColorSpace::TransferFunction::Linear:
        encoding.transfer_function = JXL_TRANSFER_FUNCTION_LINEAR;
        break;
    case QColorSpace::TransferFunction::Gamma:
        encoding.transfer_function = JXL_TRANSFER_FUNCTION_GAMMA;
        // Qt gives the decoding exponent and JPEG XL wants its inverse: a gamma of 2.2 is stored
        // as about 0.4545. named_colour_space() inverts it again when reading.
        encoding.gamma = 1.0 / double(colour_space.gamma());  // JPEG XL keeps the encoding exponent
        break;
    // Qt's own ProPhoto curve and custom curves end up here, so such a space travels as an ICC
    // profile even where its primaries are known below.
    default:
        return false;
    }
    const auto set_primaries = [&encoding](const Primaries &primaries) {
        encoding.primaries = JXL_PRIMARIES_CUSTOM;
        for (int i = 0; i < 2; ++i) {
            encoding.primaries_red_xy[i] = primaries.red[i];
            encoding.primaries_green_xy[i] = primaries.green[i];
            encoding.primaries_blue_xy[i] = primaries.blue[i];
        }
    };
    switch (colour_space.primaries()) {
    case QColorSpace::Primaries::SRgb:
        return true;
    case QColorSpace::Primaries::DciP3D65:
        encoding.primaries = JXL_PRIMARIES_P3;
        return !grey;
    case QColorSpace::Primaries::AdobeRgb:
        set_primaries(ADOBE_RGB);
        return !grey;
    case QColorSpace::Primaries::ProPhotoRgb:
        set_primaries(PROPHOTO_RGB);
        // ProPhoto is defined against D50, so the D65 white set at the start has to go too. The
        // other primaries handled here share D65 and keep it.
        encoding.white_point = JXL_WHITE_POINT_CUSTOM;
        encoding.white_point_xy[0] = D50[0];
        encoding.white_point_xy[1] = D50[1];
        return !grey;
    default:
        return false;
    }
}

// The colour space of a description by numbers, where Qt has a name for it.
QColorSpace named_colour_space(const JxlColorEncoding &encoding)
{
    if (encoding.color_space != JXL_COLOR_SPACE_RGB && encoding.color_space != JXL_COLOR_SPACE_GRAY)
        return QColorSpace();
    QColorSpace::TransferFunction transfer;
    float gamma = 0.0f;
    switch (encoding.transfer_function) {
    case JXL_TRANSFER_FUNCTION_SRGB:
        transfer = QColorSpace::TransferFunction::SRgb;
        break;
    case JXL_TRANSFER_FUNCTION_LINEAR:
        transfer = QColorSpace::TransferFunction::Linear;
        break;
    case JXL_TRANSFER_FUNCTION_GAMMA:
        // Guards the division below; an exponent of zero or less describes no usable curve.
        if (encoding.gamma <= 0.0)
            return QColorSpace();
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = float(1.0 / encoding.gamma);
        break;
    // Other curves, such as PQ and HLG, are left to the profile.
    default:
        return QColorSpace();
    }
    QColorSpace::Primaries primaries;
    const bool d65 = encoding.white_point == JXL_WHITE_POINT_D65;
    const bool d50 = encoding.white_point == JXL_WHITE_POINT_CUSTOM && near(encoding.white_point_xy, D50);
    // Grey has no primaries to compare, so sRGB's stand in for them and the transfer function
    // carries the meaning. For colour, the white point has to match as well: sRGB primaries with
    // another white are not sRGB.
    if (encoding.color_space == JXL_COLOR_SPACE_GRAY || (encoding.primaries == JXL_PRIMARIES_SRGB && d65)) {
        primaries = QColorSpace::Primaries::SRgb;
    } else if (encoding.primaries == JXL_PRIMARIES_P3 && d65) {
        primaries = QColorSpace::Primaries::DciP3D65;
    } else if (encoding.primaries == JXL_PRIMARIES_CUSTOM && d65 && near(encoding.primaries_red_xy, ADOBE_RGB.red)
               && near(encoding.primaries_green_xy, ADOBE_RGB.green) && near(encoding.primaries_blue_xy, ADOBE_RGB.blue)) {
        primaries = QColorSpace::Primaries::AdobeRgb;
    } else if (encoding.primaries == JXL_PRIMARIES_CUSTOM && d50 && near(encoding.primaries_red_xy, PROPHOTO_RGB.red)
               && near(encoding.primaries_green_xy, PROPHOTO_RGB.green)
               && near(encoding.primaries_blue_xy, PROPHOTO_RGB.blue)) {
        primaries = QColorSpace::Primaries::ProPhotoRgb;
    } else {
        return QColorSpace();
    }
    if (primaries == QColorSpace::Primaries::SRgb && transfer == QColorSpace::TransferFunction::SRgb)
        return QColorSpace::SRgb;
    // Qt uses the gamma value for the Gamma transfer function alone; for the others it is still 0
    // here and has no effect.
    return QColorSpace(primaries, transfer, gamma);
}

// Lossy files keep their pixels in a space of their own (XYB), which the decoder turns into any
// space described by numbers: the file's original one where it has such a description, else
// sRGB (the decoder has no colour management for an original given only as an ICC profile).
void choose_output_space(JxlDecoder *decoder, const JxlBasicInfo &info)
{
    // Set when the pixels are stored in the original space rather than in XYB. They then come out
    // in that space and there is nothing to choose.
    if (info.uses_original_profile)
        return;
    JxlColorEncoding wanted;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &wanted) != JXL_DEC_SUCCESS)
        JxlColorEncodingSetToSRGB(&wanted, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
    // The result is not checked because nothing relies on the wish being granted:
    // colour_space_of() afterwards asks for the space the pixels really come out in.
    JxlDecoderSetPreferredColorProfile(decoder, &wanted);
}

// The colour space of the decoded pixels: by name where Qt has one, else from their profile.
QColorSpace colour_space_of(const JxlDecoder *decoder)
{
    // Asks about TARGET_DATA, the space of the pixels as delivered, not TARGET_ORIGINAL, the space
    // the file was made from. For a lossy file the two can differ, and tagging the image with the
    // original would shift its colours.
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS) {
        const QColorSpace named = named_colour_space(encoding);
        if (named.isValid())
            return named;
    }
    size_t size = 0;
    // Without a profile the result is an invalid colour space, which leaves the image untagged
    // rather than failing the decoding.
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
        return QColorSpace();
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<uint8_t *>(icc.data()), size)
        != JXL_DEC_SUCCESS)
        return QColorSpace();
    return QColorSpace::fromIccProfile(icc);
}

// Collects what libjxl encodes into the device, in pieces.
QString write_output(JxlEncoder *encoder, QIODevice &device)
{
    // One buffer of 1 MiB is used again for each piece, so the memory taken here does not grow
    // with the file.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        uint8_t *next = reinterpret_cast<uint8_t *>(chunk.data());
        size_t room = size_t(chunk.size());
        // libjxl lowers room by the bytes it wrote: if 1000 bytes of the 1048576 are filled, room
        // comes back as 1047576 and produced is 1000. The input must have been closed before, so
        // that the encoder knows the frame it holds is the last.
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        const qint64 produced = chunk.size() - qint64(room);
        if (status == JXL_ENC_ERROR)
            return u"the JPEG XL encoder failed (error %1)"_s.arg(int(JxlEncoderGetError(encoder)));
        // A short write counts as a failure. Pieces written earlier stay in the device, so the
        // caller has to discard its contents on an error.
        if (produced > 0 && device.write(chunk.constData(), produced) != produced)
            return device.errorString();
        // Checked after writing, because the call that reports success can deliver the last bytes
        // too. Any other status that gets here loops for the next piece.
        if (status == JXL_ENC_SUCCESS)
            return QString();
    }
}

} // namespace

// Subscribes to the basic info alone, so libjxl stops there and no pixels are decoded. The size is
// reported as the header claims it; the allocation limit is applied in decode(), not here.
Header read_header(const uchar *data, qint64 size)
{
    Header header;
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder.get(), data, size_t(size)) != JXL_DEC_SUCCESS) {
        header.error = UNREADABLE;
        return header;
    }
    // The input stays open, so that a file that ends early asks for more instead of failing.
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    JxlBasicInfo info;
    if (status == JXL_DEC_BASIC_INFO && JxlDecoderGetBasicInfo(decoder.get(), &info) == JXL_DEC_SUCCESS) {
        header.size = shown_size(info);
        header.bytes_per_pixel = bytes_per_pixel_of(info);
        if (header.size.isEmpty())
            header.error = u"the image header cannot be read"_s;
        return header;
    }
    // Running out of input before the basic info means that the file ends inside its header, which
    // is worth telling apart from data that is not valid.
    header.error = status == JXL_DEC_NEED_MORE_INPUT ? TRUNCATED : u"the image header cannot be read"_s;
    return header;
}

Decoded decode(const uchar *data, qint64 size, bool want_jpeg, int threads)
{
    Decoded result;
    std::unique_ptr<JxlDecoder, DecoderDeleter> owner(JxlDecoderCreate(nullptr));
    JxlDecoder *decoder = owner.get();
    const Runner runner = runner_for(threads);
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX;
    // Asked for on request only: with this event the decoder stops at the kept JPEG and offers to
    // rebuild it, where it would otherwise deliver pixels.
    if (want_jpeg)
        events |= JXL_DEC_JPEG_RECONSTRUCTION;
    if (!decoder || JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS
        || (runner && JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        || JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder, data, size_t(size)) != JXL_DEC_SUCCESS) {
        result.error = UNREADABLE;
        return result;
    }
    // The input stays open: a file that ends early then asks for more rather than failing.

    JxlBasicInfo info{};
    Layout layout;
    QColorSpace colour_space;
    jxl_metadata::BoxReader boxes;
    QByteArray exif_box;
    QByteArray jpeg;
    qsizetype jpeg_used = 0;
    bool jpeg_started = false;
    bool first_done = false;
    // The frame events count up from zero; the floor of one is put back after the loop.
    result.frames = 0;
    for (;;) {
        // Runs until libjxl needs something or has something to report. A case that breaks goes on
        // with the next event; the others return or leave for the end.
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        switch (status) {
        case JXL_DEC_ERROR:
            result.error = UNREADABLE;
            result.image = QImage();
            return result;
        case JXL_DEC_NEED_MORE_INPUT:
            if (first_done)
                goto finished;  // metadata boxes cut off after the image: the image stands
            result.error = TRUNCATED;
            result.image = QImage();
            return result;
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
                result.error = UNREADABLE;
                return result;
            }
            const QSize shown = shown_size(info);
            if (shown.isEmpty()) {
                result.error = u"the image header cannot be read"_s;
                return result;
            }
            // Has to come before the QImage is made, as the size is still just a claim of the
            // header. An image of 20000 x 20000 pixels at 8 bytes each would take 3.2 GB, against
            // a limit of 1 GiB.
            if (!image_decoding::fits_allocation_limit(shown, bytes_per_pixel_of(info))) {
                result.error = u"the image is too large (%1 x %2 pixels)"_s.arg(shown.width()).arg(shown.height());
                return result;
            }
            layout = layout_for(info);
            result.turned = info.orientation != JXL_ORIENT_IDENTITY;
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            // The order matters: the profile that colour_space_of() reads depends on the output
            // space chosen first.
            choose_output_space(decoder, info);
            colour_space = colour_space_of(decoder);
            break;
        case JXL_DEC_FRAME:
            ++result.frames;
            break;
        case JXL_DEC_JPEG_RECONSTRUCTION:
            jpeg_started = true;
            // A first guess at the JPEG's size: twice the file, and at least 64 KiB for tiny
            // files. A 100 KiB file starts with 200 KiB.
            jpeg.resize(qMax<qsizetype>(size * 2, 64 * 1024));
            JxlDecoderSetJPEGBuffer(decoder, reinterpret_cast<uint8_t *>(jpeg.data()), size_t(jpeg.size()));
            break;
        case JXL_DEC_JPEG_NEED_MORE_OUTPUT: {
            // Releasing returns the bytes left unused. With 200 KiB and 10 left over, all but 10
            // bytes are kept, the buffer doubles to 400 KiB and the decoder goes on right behind
            // the kept part. resize() may move the memory, so the buffer has to be released before
            // it and set again after it.
            const size_t left = JxlDecoderReleaseJPEGBuffer(decoder);
            jpeg_used = jpeg.size() - qsizetype(left);
            // Tested before doubling, so the buffer stays below twice the limit reached here
            // unless the first guess was larger.
            if (jpeg.size() >= image_decoding::ALLOCATION_LIMIT_BYTES) {
                result.error = u"the JPEG kept in the file is too large"_s;
                return result;
            }
            jpeg.resize(jpeg.size() * 2);
            JxlDecoderSetJPEGBuffer(decoder, reinterpret_cast<uint8_t *>(jpeg.data()) + jpeg_used,
                                    size_t(jpeg.size() - jpeg_used));
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            if (first_done) {
                // A later frame of an animation: counted, not decoded.
                if (JxlDecoderSkipCurrentFrame(decoder) != JXL_DEC_SUCCESS) {
                    result.error = UNREADABLE;
                    return result;
                }
                break;
            }
            const QSize shown = shown_size(info);
            result.image = QImage(shown, layout.format);
            if (result.image.isNull()) {
                result.error = u"there is not enough memory for the image"_s;
                return result;
            }
            size_t needed = 0;
            // The decoder writes straight into the image, so the size it asks for must fit the
            // image's memory. Should the two layouts disagree, this refuses the file instead of
            // letting rows run past the end.
            if (JxlDecoderImageOutBufferSize(decoder, &layout.pixels, &needed) != JXL_DEC_SUCCESS
                || needed > size_t(result.image.sizeInBytes())
                || JxlDecoderSetImageOutBuffer(decoder, &layout.pixels, result.image.bits(),
                                               size_t(result.image.sizeInBytes()))
                    != JXL_DEC_SUCCESS) {
                result.error = UNREADABLE;
                result.image = QImage();
                return result;
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            if (!first_done && jpeg_started) {
                // The decoder's buffer ends where jpeg ends, also after it has grown, so cutting
                // off the unused rest leaves exactly the JPEG.
                const size_t left = JxlDecoderReleaseJPEGBuffer(decoder);
                jpeg.resize(jpeg.size() - qsizetype(left));
                result.jpeg = jpeg;
            }
            first_done = true;
            break;
        // Boxes can come before or after the image, which is why the loop keeps running once the
        // first frame is done. It also goes on to count the frames.
        case JXL_DEC_BOX:
            boxes.next_box(decoder, exif_box, result.xmp);
            break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            if (!boxes.grow(decoder)) {
                result.error = u"a metadata box is too large"_s;
                result.image = QImage();
                return result;
            }
            break;
        case JXL_DEC_SUCCESS:
            goto finished;
        default:
            // No other event was asked for: one that comes anyway would come again and again.
            result.error = UNREADABLE;
            result.image = QImage();
            return result;
        }
    }
finished:
    // Both ways out of the loop pass here, ahead of the reading of exif_box below.
    boxes.finish(decoder);
    // libjxl can reach its end without having delivered a full image; that is a failure here, not
    // an empty success.
    if (!first_done) {
        result.error = TRUNCATED;
        result.image = QImage();
        return result;
    }
    result.frames = qMax(1, result.frames);
    result.exif = tiff_after_offset(exif_box);
    if (!result.image.isNull())
        result.image.setColorSpace(colour_space);
    // The JPEG replaces the pixels: a caller gets one or the other, not both.
    if (!result.jpeg.isEmpty())
        result.image = QImage();
    return result;
}

QString encode(QIODevice &device, const QImage &source, const MetadataBlocks &metadata, int threads, QString *refused,
               std::optional<int> quality)
{
    const bool alpha = source.hasAlphaChannel();
    // Grayscale16 has to be named because its depth is 16, the same as that of packed formats such
    // as RGB16, which hold fewer than 8 bits a sample.
    const bool deep = source.depth() >= 48 || source.format() == QImage::Format_Grayscale16;
    const bool grey = !alpha && (source.format() == QImage::Format_Grayscale8 || source.format() == QImage::Format_Grayscale16);
    QImage::Format format = QImage::Format_RGB888;
    uint32_t channels = 3;
    if (grey) {
        format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
        channels = 1;
    } else if (deep) {
        // Without alpha, the fourth sample of RGBX64 is left out below: four channels would
        // tell libjxl there is one.
        format = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        channels = alpha ? 4 : 3;
    } else if (alpha) {
        format = QImage::Format_RGBA8888;
        channels = 4;
    }
    // The alpha formats chosen above are not premultiplied, so a premultiplied source is converted
    // back here. That agrees with the alpha_premultiplied flag, which JxlEncoderInitBasicInfo()
    // leaves off.
    const QImage image = source.format() == format ? source : source.convertToFormat(format);
    if (image.isNull())
        return u"there is not enough memory for the image"_s;

    std::unique_ptr<JxlEncoder, EncoderDeleter> owner(JxlEncoderCreate(nullptr));
    JxlEncoder *encoder = owner.get();
    const Runner runner = runner_for(threads);
    if (!encoder || (runner && JxlEncoderSetParallelRunner(encoder, JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS))
        return u"the JPEG XL encoder could not be set up"_s;

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width());
    info.ysize = uint32_t(image.height());
    info.bits_per_sample = deep ? 16 : 8;
    info.num_color_channels = grey ? 1 : 3;
    // RGBX64 carries an opaque fourth channel that is not written as alpha.
    const bool writes_alpha = alpha;
    info.alpha_bits = writes_alpha ? info.bits_per_sample : 0;
    info.num_extra_channels = writes_alpha ? 1 : 0;
    // Lets the encoder work in XYB; the colour space set below then says what the samples handed
    // over mean. It is this flag that choose_output_space() looks at when such a file is read.
    info.uses_original_profile = JXL_FALSE;
    info.orientation = JXL_ORIENT_IDENTITY;
    // Must come before the colour and the frame, which libjxl checks against the sizes and
    // channels given here.
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS)
        return u"the JPEG XL encoder refused the image"_s;

    const QColorSpace colour_space = image.colorSpace();
    JxlColorEncoding encoding;
    if (as_encoding(colour_space, grey, encoding)) {
        if (JxlEncoderSetColorEncoding(encoder, &encoding) != JXL_ENC_SUCCESS)
            return u"the JPEG XL encoder refused the colour profile"_s;
    } else {
        const QByteArray icc = colour_space.iccProfile();
        if (JxlEncoderSetICCProfile(encoder, reinterpret_cast<const uint8_t *>(icc.constData()), size_t(icc.size()))
            != JXL_ENC_SUCCESS)
            return u"the JPEG XL encoder refused the colour profile"_s;
    }

    if (!metadata.exif.isEmpty() || !metadata.xmp.isEmpty()) {
        // Boxes exist only in the container format, not in a bare codestream, so the container is
        // asked for when there is metadata to hold.
        JxlEncoderUseContainer(encoder, JXL_TRUE);
        JxlEncoderUseBoxes(encoder);
        // Metadata that does not fit costs a line, never the image.
        if (!metadata.exif.isEmpty()) {
            const QByteArray box = QByteArray(4, '\0') + metadata.exif;  // the TIFF header right after the offset word
            if (JxlEncoderAddBox(encoder, "Exif", reinterpret_cast<const uint8_t *>(box.constData()), size_t(box.size()),
                                 JXL_FALSE)
                    != JXL_ENC_SUCCESS
                && refused)
                *refused = u"the EXIF data was refused"_s;
        }
        // The box type has four characters, so the space in "xml " belongs to it. If both boxes
        // are refused, this message replaces the one about EXIF.
        if (!metadata.xmp.isEmpty()
            && JxlEncoderAddBox(encoder, "xml ", reinterpret_cast<const uint8_t *>(metadata.xmp.constData()),
                                size_t(metadata.xmp.size()), JXL_FALSE)
                != JXL_ENC_SUCCESS
            && refused)
            *refused = u"the XMP data was refused"_s;
        // Tells the encoder that no more boxes follow, so it does not wait for them when the
        // output is drained.
        JxlEncoderCloseBoxes(encoder);
    }

    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    // The quality is passed on as a libjxl distance, which runs the other way from a percentage:
    // the smaller the number, the closer the picture stays to the source.
    if (!settings || JxlEncoderSetFrameDistance(settings, float(*formats::encoder_quality(formats::traits(ImageFormat::JpegXl), quality))) != JXL_ENC_SUCCESS)
        return u"the JPEG XL encoder could not be set up"_s;
    JxlPixelFormat pixels{channels, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    const void *bits = image.constBits();
    size_t bytes = size_t(image.sizeInBytes());
    // Declared outside the branch below, because bits points into it when the frame is added.
    QByteArray packed;
    if (format == QImage::Format_RGBX64) {
        // Three 16-bit samples a pixel, rows without padding.
        packed.resize(qsizetype(image.width()) * image.height() * 6);
        if (packed.isEmpty() && image.width() * image.height() > 0)
            return u"there is not enough memory for the image"_s;
        auto *to = reinterpret_cast<quint16 *>(packed.data());
        for (int y = 0; y < image.height(); ++y) {
            // Reading goes row by row through the image's own row starts, while the target pointer
            // just runs on, which leaves the packed rows without gaps.
            const auto *from = reinterpret_cast<const quint16 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *to++ = from[4 * x];
                *to++ = from[4 * x + 1];
                *to++ = from[4 * x + 2];
            }
        }
        // The packed rows no longer follow QImage's padding. With an alignment of 4, a row of 5
        // pixels (30 bytes) would be read as 32, and each further row would slip by another 2
        // bytes.
        pixels.align = 0;
        bits = packed.constData();
        bytes = size_t(packed.size());
    }
    if (JxlEncoderAddImageFrame(settings, &pixels, bits, bytes) != JXL_ENC_SUCCESS)
        return u"the JPEG XL encoder refused the image (error %1)"_s.arg(int(JxlEncoderGetError(encoder)));
    // Marks the frame as the last one; write_output() relies on this to reach the end of the file.
    JxlEncoderCloseInput(encoder);
    return write_output(encoder, device);
}

// Repacks the JPEG's own coefficients instead of decoded pixels, so nothing is lost. Basic info
// and colour are not set here, since libjxl takes them from the JPEG.
QString encode_jpeg(QIODevice &device, const QByteArray &jpeg, int threads)
{
    std::unique_ptr<JxlEncoder, EncoderDeleter> owner(JxlEncoderCreate(nullptr));
    JxlEncoder *encoder = owner.get();
    const Runner runner = runner_for(threads);
    if (!encoder || (runner && JxlEncoderSetParallelRunner(encoder, JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS))
        return u"the JPEG XL encoder could not be set up"_s;
    // The data needed to rebuild the JPEG byte for byte is kept in a box, so the container is
    // required. decode() with want_jpeg reads it back.
    JxlEncoderUseContainer(encoder, JXL_TRUE);
    if (JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE) != JXL_ENC_SUCCESS)
        return u"the JPEG XL encoder could not be set up"_s;
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (!settings
        || JxlEncoderAddJPEGFrame(settings, reinterpret_cast<const uint8_t *>(jpeg.constData()), size_t(jpeg.size()))
            != JXL_ENC_SUCCESS)
        return u"the JPEG cannot be repacked without loss (error %1)"_s.arg(int(JxlEncoderGetError(encoder)));
    JxlEncoderCloseInput(encoder);
    return write_output(encoder, device);
}

} // namespace jxl_coding
