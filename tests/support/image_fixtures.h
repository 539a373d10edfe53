#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtEndian>

// Pictures and the pieces of hand-made image files the tests share.

// The CRC-32 of PNG chunks (and of zip and gzip).
inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A PNG chunk: its length, type, data and checksum.
inline QByteArray png_chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

// Left half one colour, right half another: where the halves end up shows how a picture turned,
// and blocks of this size keep their colours through JPEG.
QImage two_halves(QRgb left, QRgb right, QImage::Format format = QImage::Format_ARGB32, QSize size = QSize(32, 16));

// Red on the left half, blue on the right.
QImage halves(int width, int height);

// How read_image() takes an orientation the file states.
enum class Orientation {
    AsQtReads,  // the image format's default in Qt: a JPEG is turned upright
    AsStored,   // never turned
};

// The largest image in the file (an icon holds several), its format found by its content.
QImage read_image(const QString &path, Orientation orientation = Orientation::AsQtReads);
