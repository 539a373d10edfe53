#include "fuzz_input.h"
#include "fuzz_targets.h"

#include "converting/image_conversion.h"
#include "converting/image_decoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace {

// Larger images cost the fuzzer more time in the encoders than they find there; the AVIF and
// JPEG XL encoders are slower still.
constexpr qint64 LARGEST_ENCODED_PIXELS = 1 << 20;
constexpr qint64 LARGEST_SLOW_ENCODED_PIXELS = 64 * 64;

void write_input(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fuzz_input::fail(u"cannot write %1"_s.arg(path));
}

} // namespace

int fuzz_decode_one(const uint8_t *data, size_t size)
{
    // The checks read the bytes as they lie, so a read past the end shows in the sanitizers.
    for (const formats::Traits &row : formats::all()) {
        if (row.decoder == formats::Decoder::Qt)
            image_decoding::truncation_problem(row.format, data, qint64(size));
    }
    const int frames = image_decoding::png_frame_count(data, qint64(size));
    if (frames < 1)
        fuzz_input::fail(u"png_frame_count gave %1"_s.arg(frames));

    static const QString path = fuzz_input::scratch_path(u"input"_s);
    write_input(path, data, size);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz_input::fail(u"cannot open %1"_s.arg(path));
    image_decoding::content_format(file);
    if (file.pos() != 0)
        fuzz_input::fail(u"content_format left the file at %1"_s.arg(file.pos()));

    const image_decoding::Decoded decoded = image_decoding::decode(file);
    // Qt's limit is process-wide and decode() raises it to the program's 1 GiB on its first
    // call; the fuzzer runs with 2 GiB for everything, sanitizers included.
    [[maybe_unused]] static const bool limit_lowered = [] {
        QImageReader::setAllocationLimit(256);
        return true;
    }();
    if (decoded.image.isNull()) {
        if (decoded.error.isEmpty())
            fuzz_input::fail(u"decoding failed without a reason"_s);
        return 0;
    }
    if (decoded.image_count < 1)
        fuzz_input::fail(u"decoding found %1 images"_s.arg(decoded.image_count));
    if (qint64(decoded.image.width()) * decoded.image.height() > LARGEST_ENCODED_PIXELS)
        return 0;

    const bool small = qint64(decoded.image.width()) * decoded.image.height() <= LARGEST_SLOW_ENCODED_PIXELS;
    for (const formats::Traits &row : formats::all()) {
        using formats::Encoder;
        if (row.encoder == Encoder::None)
            continue;
        const ImageFormat format = row.format;
        if (!small && (row.encoder == Encoder::Libheif || row.encoder == Encoder::Libjxl))
            continue;
        const QImage prepared = prepare_for_format(decoded.image, format);
        if (prepared.size() != decoded.image.size())
            fuzz_input::fail(u"prepared for %1 at another size"_s.arg(row.target_name));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const QString error = encode_image(buffer, prepared, format);
        // Our own writers and the JPEG XL one have no reason to refuse a small image; Qt's may
        // (WebP's side limit).
        const bool own_writer = row.encoder == Encoder::OwnPng || row.encoder == Encoder::OwnIco || row.encoder == Encoder::Libjxl;
        if (own_writer && (!error.isEmpty() || bytes.isEmpty()))
            fuzz_input::fail(u"the %1 writer failed: %2"_s.arg(row.target_name, error));
    }
    return 0;
}
