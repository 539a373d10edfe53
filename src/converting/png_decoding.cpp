/*
 * Decodes 16-bit RGB PNGs that carry a tRNS chunk into 64-bit RGBA images through libpng.
 * needs_own_decoder() picks such files out by walking their chunks; decode() sizes the image from
 * the raw header, and read_into() has libpng fill its rows in place. The libpng callbacks share
 * one Source, which holds the read position and the message that decode() hands back on failure.
 */
#include "converting/png_decoding.h"

#include <QSysInfo>
#include <QtEndian>

#include <csetjmp>
#include <cstring>

#include <png.h>

using namespace Qt::StringLiterals;

namespace png_decoding {

namespace {

struct Source
{
    const uchar *data;
    qint64 size;
    qint64 at;
    char message[256];
};

void read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    // Comparing with what remains, rather than adding length to at, cannot overflow; at never
    // passes size.
    if (qint64(length) > source->size - source->at)
        png_error(png, "the file is truncated");
    std::memcpy(out, source->data + source->at, length);
    source->at += qint64(length);
}

void on_error(png_structp png, png_const_charp message)
{
    auto *source = static_cast<Source *>(png_get_error_ptr(png));
    // strncpy leaves a long message unterminated, hence the last byte set by hand.
    std::strncpy(source->message, message, sizeof source->message - 1);
    source->message[sizeof source->message - 1] = '\0';
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng leaves by longjmp on an error, so nothing with a destructor may live in this frame
// between setjmp and the end: the image is made by the caller.
bool read_into(Source &source, QImage &image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Volatile, since it is assigned after setjmp and must still hold its value when the error
    // branch frees it.
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        delete[] rows;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, read_bytes);
    png_read_info(png, info);
    // The rows were allocated from decode()'s own reading of the header, so libpng must agree
    // before it writes into them.
    if (png_get_image_width(png, info) != png_uint_32(image.width())
        || png_get_image_height(png, info) != png_uint_32(image.height()))
        png_error(png, "the image header cannot be read");
    png_set_tRNS_to_alpha(png);
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        png_set_swap(png);  // QRgba64 keeps its samples in the machine's order
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // With alpha added, a pixel takes 4 samples of 2 bytes: 100 pixels make 800 bytes, as in the
    // image. Any other layout would misfit the rows.
    if (png_get_rowbytes(png, info) != png_size_t(image.bytesPerLine()))
        png_error(png, "unexpected layout");
    rows = new png_bytep[size_t(image.height())];
    for (int y = 0; y < image.height(); ++y)
        rows[y] = image.scanLine(y);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool needs_own_decoder(const uchar *d, qint64 n)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 33 || std::memcmp(d, signature, 8) != 0 || d[24] != 16 || d[25] != 2)  // IHDR: 16 bits, RGB
        return false;
    qint64 i = 8;
    while (i + 8 <= n) {
        const qint64 length = qFromBigEndian<quint32>(d + i);
        const uchar *type = d + i + 4;
        // tRNS has to come before the pixel data, so the search ends here.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return false;
        if (std::memcmp(type, "tRNS", 4) == 0)
            return true;
        // Length, type and CRC take 12 bytes: from IHDR at 8, with 13 bytes of data, to 33.
        i += 12 + length;
    }
    return false;
}

QImage decode(const uchar *data, qint64 size, QString &error)
{
    if (size < 24) {
        error = u"the file is truncated"_s;
        return QImage();
    }
    // Capped so that a huge width cannot turn negative as an int.
    const int width = int(qMin<quint32>(qFromBigEndian<quint32>(data + 16), INT_MAX));
    const int height = int(qMin<quint32>(qFromBigEndian<quint32>(data + 20), INT_MAX));
    QImage image(width, height, QImage::Format_RGBA64);
    if (image.isNull()) {
        error = u"the image header cannot be read"_s;
        return image;
    }
    Source source{data, size, 0, {}};
    if (!read_into(source, image)) {
        error = source.message[0] ? QString::fromLatin1(source.message) : u"Unable to read image data"_s;
        return QImage();
    }
    return image;
}

} // namespace png_decoding
