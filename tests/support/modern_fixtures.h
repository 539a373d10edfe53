#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <libheif/heif.h>

// HEIF, AVIF and JPEG XL files made with libheif and libjxl themselves, the way phones and web
// tools make such files.

struct HeifFile
{
    heif_compression_format compression = heif_compression_HEVC;
    heif_orientation orientation = heif_orientation_normal;  // stored as the file's own turning
    QByteArray exif;
    bool display_p3 = false;
    int images = 1;
    int bit_depth = 8;  // 10: one grey value in 10-bit samples, at the highest quality
    quint16 deep_value = 0;
};

// A HEIF or AVIF file of image, made as a phone or an encoder would make one.
QByteArray make_heif(const QImage &source, const HeifFile &file);

// A JPEG XL animation of two frames.
QByteArray two_frame_jxl();

// A HEIF file whose primary image is a grid of rows x columns tiles, laid out as phones lay
// out theirs, made box by box (libheif writes no grids). Every tile is the same coded picture
// of tile x tile pixels; the grid's data give the output size and its size box "ispe".
struct GridFile
{
    int rows = 2;
    int columns = 2;
    int tile = 64;
    QSize output{128, 128};
    QSize ispe{128, 128};
    bool tiles_are_the_grid = false;  // a grid made of itself
};

QByteArray make_grid_heif(const GridFile &grid);
