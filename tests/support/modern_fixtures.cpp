/*
 * Builds HEIF, AVIF and JPEG XL files in memory as test input. One path drives the libheif and
 * libjxl encoders and collects their output in a byte array; the other writes a grid HEIF box by
 * box. The grid path starts from the encoder path: it codes one tile with make_heif, lifts the
 * codec configuration and coded data out of that file, and wraps them in boxes of its own. Failed
 * encoding or a box that is not found ends the test program through qFatal.
 */
#include "modern_fixtures.h"

#include "image_fixtures.h"

#include <QtEndian>

#include <cstring>
#include <memory>

#include <jxl/encode.h>

namespace {

// Writer callback for heif_context_write: userdata is the QByteArray to fill, and appending keeps
// the result whole if the data come in several pieces.
heif_error write_bytes(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// ISO base media boxes, big-endian, for the files written by hand below.
QByteArray be(quint64 value, int bytes)
{
    // Most significant byte first, so be(258, 2) gives 01 02; higher bits that do not fit in the
    // given bytes are dropped.
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray box(const char *type, const QByteArray &body)
{
    // The size field counts its own four bytes and the type's four, so a body of 8 bytes gives 16.
    return be(quint64(8 + body.size()), 4) + QByteArray(type, 4) + body;
}

QByteArray full_box(const char *type, int version, quint32 flags, const QByteArray &body)
{
    return box(type, be(quint64(version), 1) + be(flags, 3) + body);
}

// The contents of one box of a file libheif wrote (the first of its type), with its header.
QByteArray box_of(const QByteArray &file, const char *type)
{
    // A plain byte search, so nested boxes such as hvcC are found without walking their parents.
    // The size field lies four bytes before the type; a failed search gives -1 - 4 = -5, caught
    // below.
    const qsizetype at = file.indexOf(QByteArray(type, 4)) - 4;
    if (at < 0)
        qFatal("no %s box", type);
    return file.mid(at, qFromBigEndian<quint32>(file.constData() + at));
}

} // namespace

// A HEIF or AVIF file of image, made as a phone or an encoder would make one.
QByteArray make_heif(const QImage &source, const HeifFile &file)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context.get(), file.compression, &encoder);
    // Above 8 bits the source gives only its dimensions: every sample becomes deep_value, stored
    // as 16-bit little-endian.
    const bool deep = file.bit_depth > 8;
    heif_encoder_set_lossy_quality(encoder, deep ? 100 : 90);
    for (int index = 0; index < file.images; ++index) {
        const QImage image = source.convertToFormat(QImage::Format_RGB888);
        heif_image *picture = nullptr;
        heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), file.bit_depth);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < image.height(); ++y) {
            if (deep) {
                auto *samples = reinterpret_cast<quint16 *>(plane + stride * y);
                for (int x = 0; x < image.width() * 3; ++x)
                    samples[x] = qToLittleEndian(file.deep_value);
            } else {
                // Copied row by row because the two strides can differ: QImage pads a row of 5 RGB
                // pixels from 15 to 16 bytes, while libheif picks its own stride.
                std::memcpy(plane + stride * y, image.constScanLine(y), size_t(image.width() * 3));
            }
        }
        heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
        nclx->color_primaries = file.display_p3 ? heif_color_primaries_SMPTE_EG_432_1 : heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(picture, nclx);
        heif_encoding_options *options = heif_encoding_options_alloc();
        options->image_orientation = file.orientation;
        options->output_nclx_profile = nclx;
        heif_image_handle *handle = nullptr;
        const heif_error error = heif_context_encode_image(context.get(), picture, encoder, options, &handle);
        if (error.code != heif_error_Ok)
            qFatal("libheif could not make the fixture: %s", error.message);
        // Metadata attach to an encoded image, so this has to wait for the handle that encoding
        // returns.
        if (!file.exif.isEmpty())
            heif_context_add_exif_metadata(context.get(), handle, file.exif.constData(), int(file.exif.size()));
        heif_image_handle_release(handle);
        // The options still point at nclx, so they go before it.
        heif_encoding_options_free(options);
        heif_nclx_color_profile_free(nclx);
        heif_image_release(picture);
    }
    heif_encoder_release(encoder);
    QByteArray bytes;
    heif_writer writer{1, write_bytes};
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

// A JPEG XL animation of two frames.
QByteArray two_frame_jxl()
{
    std::unique_ptr<JxlEncoder, decltype(&JxlEncoderDestroy)> encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = 16;
    info.ysize = 16;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_FALSE;
    info.have_animation = JXL_TRUE;
    // Ten ticks a second with a duration of one tick shows each frame for 0.1 s.
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
    JxlEncoderSetBasicInfo(encoder.get(), &info);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder.get(), &srgb);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (const uchar value : {uchar(40), uchar(200)}) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = 1;
        JxlEncoderSetFrameHeader(settings, &header);
        const QByteArray pixels(16 * 16 * 3, char(value));
        JxlEncoderAddImageFrame(settings, &format, pixels.constData(), size_t(pixels.size()));
    }
    // Without this the encoder would keep waiting for further frames and could not finish the
    // file.
    JxlEncoderCloseInput(encoder.get());
    QByteArray bytes(1 << 16, Qt::Uninitialized);
    uint8_t *next = reinterpret_cast<uint8_t *>(bytes.data());
    size_t room = size_t(bytes.size());
    // A single call has to finish the file: output beyond the 65536 bytes would give another
    // status and end in qFatal.
    if (JxlEncoderProcessOutput(encoder.get(), &next, &room) != JXL_ENC_SUCCESS)
        qFatal("libjxl could not make the fixture");
    // room now holds the bytes left unused, so the difference is the length written.
    bytes.resize(bytes.size() - qsizetype(room));
    return bytes;
}

QByteArray make_grid_heif(const GridFile &grid)
{
    const QByteArray coded = make_heif(halves(grid.tile, grid.tile), {});
    const QByteArray mdat = box_of(coded, "mdat");
    const QByteArray picture = mdat.mid(8);
    // One flag sets the width of both size fields: an output 65536 wide stores its height in four
    // bytes too.
    const bool wide = grid.output.width() > 0xFFFF || grid.output.height() > 0xFFFF;
    // Rows and columns are stored less one, so 2 x 2 is written as 1 and 1, and one byte holds up
    // to 256.
    const QByteArray grid_data = be(0, 1) + be(wide ? 1 : 0, 1) + be(quint64(grid.rows - 1), 1) + be(quint64(grid.columns - 1), 1)
        + be(quint64(grid.output.width()), wide ? 4 : 2) + be(quint64(grid.output.height()), wide ? 4 : 2);
    QByteArray tiles;
    for (int i = 0; i < grid.rows * grid.columns; ++i)
        tiles += be(grid.tiles_are_the_grid ? 1 : 2, 2);  // the same item each time
    const auto infe = [](int id, const char *type, bool hidden) {
        return full_box("infe", 2, hidden ? 1 : 0, be(quint64(id), 2) + be(0, 2) + QByteArray(type, 4));
    };
    const auto ispe = [](QSize size) { return full_box("ispe", 0, 0, be(quint64(size.width()), 4) + be(quint64(size.height()), 4)); };
    // Properties: 1 the tile's coding, 2 the tile's size, 3 the grid's size.
    const QByteArray properties = box("ipco", box_of(coded, "hvcC") + ispe(QSize(grid.tile, grid.tile)) + ispe(grid.ispe))
        + full_box("ipma", 0, 0, be(2, 4) + be(1, 2) + be(1, 1) + be(3, 1) + be(2, 2) + be(2, 1) + be(0x81, 1) + be(2, 1));
    // Offsets and lengths take four bytes each (0x44), so the box's length does not depend on
    // picture_at.
    const auto meta = [&](quint64 picture_at) {
        // Item 1, the grid, has its data in the item data box; item 2, the tile, in the file.
        const QByteArray locations = full_box("iloc", 1, 0, be(0x44, 1) + be(0, 1) + be(2, 2)
            + be(1, 2) + be(1, 2) + be(0, 2) + be(1, 2) + be(0, 4) + be(quint64(grid_data.size()), 4)
            + be(2, 2) + be(0, 2) + be(0, 2) + be(1, 2) + be(picture_at, 4) + be(quint64(picture.size()), 4));
        return full_box("meta", 0, 0,
                        full_box("hdlr", 0, 0, be(0, 4) + "pict" + QByteArray(13, '\0'))
                            + full_box("pitm", 0, 0, be(1, 2))
                            + full_box("iinf", 0, 0, be(2, 2) + infe(1, "grid", false) + infe(2, "hvc1", true))
                            + full_box("iref", 0, 0, box("dimg", be(1, 2) + be(quint64(grid.rows * grid.columns), 2) + tiles))
                            + box("iprp", properties) + box("idat", grid_data) + locations);
    };
    const QByteArray ftyp = box("ftyp", "heic" + be(0, 4) + "mif1heic");
    // A first pass with offset 0 measures the box; the 8 skips the mdat header, so the offset
    // lands on the coded data.
    const quint64 picture_at = quint64(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(picture_at) + mdat;
}
