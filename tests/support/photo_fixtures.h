#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>

#include "image_fixtures.h"

// Photos with the date metadata of a camera, made byte by byte, so that the tests and the
// benchmark know exactly what a file says.
namespace photo_fixtures {

// An EXIF block (a little-endian TIFF): IFD0 with the camera's make and a pointer to the EXIF
// directory, which holds DateTimeOriginal and DateTimeDigitized where given ("2024:05:03 14:30:00").
// padding adds an unknown tag of that many bytes, as a maker note does.
inline QByteArray exif_block(const QByteArray &original, const QByteArray &digitized = {}, int padding = 0)
{
    struct Entry
    {
        quint16 tag;
        quint16 type;  // 2 ASCII, 4 LONG, 7 UNDEFINED
        QByteArray value;
    };
    const auto ascii = [](const QByteArray &text) { return text + '\0'; };
    QList<Entry> exif_entries;
    if (!original.isEmpty())
        exif_entries.append({0x9003, 2, ascii(original)});
    if (!digitized.isEmpty())
        exif_entries.append({0x9004, 2, ascii(digitized)});
    if (padding > 0)
        exif_entries.append({0x927C, 7, QByteArray(padding, 'm')});

    QByteArray tiff("II*\0", 4);
    const auto put16 = [&tiff](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto put32 = [&tiff](quint32 v) {
        for (int i = 0; i < 4; ++i)
            tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    // Writes a directory at the end of tiff with its values after it; pointer_at gets the
    // offset of the LONG value of the entry with the given tag.
    const auto directory = [&](const QList<Entry> &entries) {
        const quint32 start = quint32(tiff.size());
        quint32 values = start + 2 + 12 * quint32(entries.size()) + 4;
        QByteArray data;
        put16(quint16(entries.size()));
        for (const Entry &entry : entries) {
            put16(entry.tag);
            put16(entry.type);
            put32(entry.type == 4 ? 1 : quint32(entry.value.size()));
            if (entry.value.size() <= 4) {
                QByteArray inline_value = entry.value;
                inline_value.resize(4, '\0');
                tiff.append(inline_value);
            } else {
                put32(values + quint32(data.size()));
                data.append(entry.value);
                if (data.size() % 2)
                    data.append('\0');
            }
        }
        put32(0);
        tiff.append(data);
    };
    put32(8);
    // IFD0: Make, and the EXIF pointer, filled in once the EXIF directory's place is known.
    const QList<Entry> ifd0{{0x010F, 2, ascii("Camera")}, {0x8769, 4, QByteArray(4, '\0')}};
    directory(ifd0);
    const quint32 exif_at = quint32(tiff.size());
    // The pointer's value sits in the second entry: 8 + 2 + 12 + 8.
    qToLittleEndian<quint32>(exif_at, tiff.data() + 8 + 2 + 12 + 8);
    directory(exif_entries);
    return tiff;
}

// An XMP packet with the given properties, e.g. {"xmp:CreateDate", "2024-05-03T10:00:00"};
// as attributes of rdf:Description, or as elements of their own.
inline QByteArray xmp_packet(const QList<std::pair<QByteArray, QByteArray>> &properties, bool as_elements = false)
{
    QByteArray packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                        " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"";
    if (as_elements) {
        packet += ">";
        for (const auto &[name, value] : properties)
            packet += "<" + name + ">" + value + "</" + name + ">";
        packet += "</rdf:Description>";
    } else {
        for (const auto &[name, value] : properties)
            packet += " " + name + "=\"" + value + "\"";
        packet += "/>";
    }
    packet += "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return packet;
}

// A small JPEG as Qt writes it, the given colour.
inline QByteArray plain_jpeg(QRgb colour = 0xFF3366CC, QSize size = QSize(32, 24))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(image);
    return bytes;
}

inline QByteArray jpeg_segment(quint8 marker, const QByteArray &payload)
{
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

// jpeg with the given blocks put right after its start marker: an EXIF block, an XMP packet,
// and before them a segment of icc_bytes (an ICC profile as APP2, which can push the rest
// beyond the first 64 KiB when large).
inline QByteArray jpeg_with(const QByteArray &exif, const QByteArray &xmp = {}, int icc_bytes = 0,
                            const QByteArray &jpeg = plain_jpeg())
{
    QByteArray out = jpeg.left(2);
    for (int left = icc_bytes; left > 0; left -= 60000)
        out += jpeg_segment(0xE2, QByteArray("ICC_PROFILE\0", 12) + QByteArray(std::min(left, 60000), 'p'));
    if (!exif.isEmpty())
        out += jpeg_segment(0xE1, QByteArray("Exif\0\0", 6) + exif);
    if (!xmp.isEmpty())
        out += jpeg_segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + xmp);
    return out + jpeg.mid(2);
}

// An 8 x 8 green PNG as Qt writes it.
inline QByteArray plain_png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(0xFF00AA00);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return png;
}

// A PNG with an eXIf chunk at its end, after the image data, where the format allows it.
inline QByteArray png_with_exif(const QByteArray &exif)
{
    const QByteArray png = plain_png();
    const qsizetype iend = png.size() - 12;
    return png.left(iend) + png_chunk("eXIf", exif) + png.mid(iend);
}

// A WebP file of RIFF chunks with an EXIF chunk after the image's, as some writers do.
inline QByteArray webp_with_exif(const QByteArray &exif)
{
    QByteArray riff("RIFF\0\0\0\0WEBP", 12);
    const auto chunk = [&riff](const QByteArray &type, const QByteArray &data) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(data.size()), size.data());
        riff += type + size + data;
        if (data.size() % 2)
            riff += '\0';
    };
    chunk("VP8L", QByteArray(9, 'v'));
    chunk("EXIF", exif);
    qToLittleEndian<quint32>(quint32(riff.size() - 8), riff.data() + 4);
    return riff;
}

// Sets a file's modification time; a test cannot go on without it.
inline void set_modified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", qPrintable(path));
}

} // namespace photo_fixtures
