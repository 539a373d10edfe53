#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into tests/data/fuzz/<target>/.

Small valid inputs of each kind, so that the fuzzers start inside the formats instead of
spending their first minutes finding a signature. PNG, BMP, ICO and GIF files are built here
byte by byte (the variants that matter, such as run-length encoded bitmaps and animation chunks,
are rare in other writers); JPEG, WebP and TIFF come from ImageMagick's convert. Run once; the
files are kept in the repository.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'fuzz')


def save(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)


# PNG ---------------------------------------------------------------------------------------

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, extra=b'', after_idat=b''):
    raw = b''.join(b'\0' + row for row in rows)
    ihdr = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw))
            + after_idat + chunk(b'IEND', b''))


def png_seeds():
    save('fuzz_decode', 'png_rgb8.png', png(3, 2, 8, 2, [bytes([200, 10, 30] * 3), bytes([0, 90, 255] * 3)]))
    save('fuzz_decode', 'png_rgba16.png',
         png(2, 2, 16, 6, [struct.pack('>8H', 65535, 0, 1000, 32768, 5, 6, 7, 65535)] * 2))
    save('fuzz_decode', 'png_grey8.png', png(2, 2, 8, 0, [b'\x10\xf0', b'\x80\x00']))
    palette = chunk(b'PLTE', bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b'tRNS', bytes([0, 128]))
    save('fuzz_decode', 'png_palette_trns.png', png(4, 2, 8, 3, [b'\x00\x01\x02\x01', b'\x02\x02\x00\x00'], palette))
    save('fuzz_decode', 'png_palette_2bit.png', png(4, 1, 2, 3, [b'\x1b'], chunk(b'PLTE', bytes(range(12)))))
    # Two frames: the still image is the first, the second comes in an fdAT chunk.
    actl = chunk(b'acTL', struct.pack('>II', 2, 0))
    fctl0 = chunk(b'fcTL', struct.pack('>IIIIIHHBB', 0, 2, 2, 0, 0, 1, 10, 0, 0))
    fctl1 = chunk(b'fcTL', struct.pack('>IIIIIHHBB', 1, 2, 2, 0, 0, 1, 10, 0, 0))
    second = zlib.compress(b'\0' + bytes([0, 0, 255] * 2) + b'\0' + bytes([0, 255, 0] * 2))
    fdat = chunk(b'fdAT', struct.pack('>I', 2) + second)
    save('fuzz_decode', 'png_apng_actl.png',
         png(2, 2, 8, 2, [bytes([255, 0, 0] * 2)] * 2, actl + fctl0, fctl1 + fdat))


# BMP ---------------------------------------------------------------------------------------

def bmp(width, height, bits, pixels, compression=0, palette=b'', masks=b''):
    header_size = 40 + len(masks)
    offset = 14 + header_size + len(palette)
    info = struct.pack('<IiiHHIIiiII', header_size, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    return b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + info + masks + palette + pixels


def bmp_seeds():
    rows = bytes([0, 0, 255, 0, 255, 0, 255, 0, 0]) + b'\0\0\0' + bytes([255] * 9) + b'\0\0\0'
    save('fuzz_decode', 'bmp_24bit.bmp', bmp(3, 2, 24, rows))
    masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
    save('fuzz_decode', 'bmp_16bit_bitfields.bmp', bmp(2, 2, 16, struct.pack('<4H', 0xF800, 0x07E0, 0x001F, 0xFFFF),
                                                       3, masks=masks))
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0])
    # Runs, a literal stretch, a delta and the end-of-bitmap code.
    rle8 = bytes([3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 2, 0, 0, 1])
    save('fuzz_decode', 'bmp_rle8.bmp', bmp(3, 3, 8, rle8, 1, palette))
    rle4 = bytes([4, 0x12, 0, 0, 0, 4, 0x30, 0x12, 0, 0, 0, 1])
    save('fuzz_decode', 'bmp_rle4.bmp', bmp(4, 2, 4, rle4, 2, palette))


# ICO ---------------------------------------------------------------------------------------

def ico_bitmap(side):
    info = struct.pack('<IiiHHIIiiII', 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes([10, 200, 30, 255] * (side * side))
    mask = b'\0\0\0\0' * side
    return info + pixels + mask


def ico_seeds():
    entries = [(2, ico_bitmap(2)), (4, ico_bitmap(4)), (3, png(3, 3, 8, 6, [bytes([1, 2, 3, 128] * 3)] * 3))]
    directory = b''
    body = b''
    offset = 6 + 16 * len(entries)
    for side, data in entries:
        directory += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    save('fuzz_decode', 'ico_three_entries.ico', struct.pack('<HHH', 0, 1, len(entries)) + directory + body)


# GIF ---------------------------------------------------------------------------------------

def lzw_codes(indices):
    """Image data with a clear code before every second pixel, so codes stay 3 bits wide."""
    clear, end = 4, 5
    codes = []
    for start in range(0, len(indices), 2):
        codes.append(clear)
        codes.extend(indices[start:start + 2])
    codes.append(end)
    value = 0
    bits = 0
    out = bytearray()
    for code in codes:
        value |= code << bits
        bits += 3
        while bits >= 8:
            out.append(value & 0xFF)
            value >>= 8
            bits -= 8
    if bits:
        out.append(value & 0xFF)
    return bytes([2, len(out)]) + bytes(out) + b'\0'


def gif(frames, width=2, height=2):
    colours = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    out = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x81, 0, 0) + colours
    if len(frames) > 1:
        out += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for indices in frames:
        out += b'\x21\xf9\x04\x04\x0a\x00\x00\x00'
        out += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0) + lzw_codes(indices)
    return out + b'\x3b'


def gif_seeds():
    save('fuzz_decode', 'gif_still.gif', gif([[0, 1, 2, 3]]))
    save('fuzz_decode', 'gif_animated.gif', gif([[0, 1, 2, 3], [3, 2, 1, 0], [1, 1, 1, 1]]))


# JPEG, WebP, TIFF through ImageMagick ------------------------------------------------------

def convert_seeds():
    made = [
        ('jpeg_baseline.jpg', ['-size', '8x8', 'gradient:red-blue', '-quality', '50', 'jpg:']),
        ('jpeg_progressive_grey.jpg', ['-size', '8x8', 'gradient:', '-colorspace', 'Gray', '-interlace', 'JPEG',
                                       '-quality', '50', 'jpg:']),
        ('webp_lossy.webp', ['-size', '4x4', 'gradient:red-blue', 'webp:']),
        ('webp_lossless_alpha.webp', ['-size', '4x4', 'gradient:red-none', '-define', 'webp:lossless=true', 'webp:']),
        ('tiff_lzw.tiff', ['-size', '4x3', 'gradient:red-blue', '-compress', 'lzw', 'tiff:']),
        ('tiff_grey16.tiff', ['-size', '3x3', 'gradient:', '-colorspace', 'Gray', '-depth', '16', 'tiff:']),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for name, arguments in made:
            path = os.path.join(tmp, name)
            arguments = arguments[:-1] + ['-strip', arguments[-1] + path]
            subprocess.run(['convert'] + arguments, check=True)
            with open(path, 'rb') as made_file:
                save('fuzz_decode', name, made_file.read())


# The structured inputs -----------------------------------------------------------------------

def writer_seed(layout, width, height, pixels, colours=(), space=0, extra=b''):
    data = struct.pack('<HHH', layout - 1, width - 1, height - 1)
    if layout == 3:  # Indexed8: how many colours, then the table
        data += bytes([len(colours) - 1])
    for colour in colours:
        data += struct.pack('<I', colour)
    return data + pixels + struct.pack('<H', space) + extra


def writer_seeds():
    save('fuzz_image_writers', 'argb32_srgb_text',
         writer_seed(5, 2, 2, bytes(range(16)), space=1,
                     extra=b'\x01\x10\x0b\x20\x0b' + struct.pack('<H', 1) + b'\x07Comment\x05hello'))
    save('fuzz_image_writers', 'indexed8_translucent',
         writer_seed(3, 3, 2, bytes([0, 1, 2, 0, 2, 1, 0, 0]), colours=(0x80ff0000, 0xff00ff00, 0x000000ff)))
    save('fuzz_image_writers', 'mono', writer_seed(1, 9, 2, bytes([0xaa, 0x80, 0, 0, 0x55, 0, 0, 0]),
                                                   colours=(0xff000000, 0xffffffff)))
    save('fuzz_image_writers', 'grey16_p3', writer_seed(28, 2, 2, bytes(range(1, 9)), space=2))
    save('fuzz_image_writers', 'rgba64_premultiplied', writer_seed(27, 2, 1, bytes(range(40, 56)), space=3))
    save('fuzz_image_writers', 'rgb30', writer_seed(21, 2, 2, bytes(range(100, 116))))
    save('fuzz_image_writers', 'rgba16fp_custom_space',
         writer_seed(31, 1, 2, bytes(range(16)), space=5, extra=struct.pack('<8H', 20480, 21561, 41943, 21627,
                                                                              19661, 39322, 9830, 3932) + b'\x02\x00\x40'))
    save('fuzz_image_writers', 'argb32_premultiplied_50x40', writer_seed(6, 50, 40, bytes(range(256)) * 4))


def tiff_block(order):
    """A TIFF structure as EXIF stores it: camera, orientation, date taken and a GPS position."""
    p = '<' if order == b'II' else '>'
    def ifd(entries, next_offset, data_at):
        out = struct.pack(p + 'H', len(entries))
        data = b''
        for tag, kind, count, value in entries:
            if isinstance(value, bytes) and len(value) > 4:
                out += struct.pack(p + 'HHII', tag, kind, count, data_at + len(data))
                data += value + (b'\0' if len(value) % 2 else b'')
            elif isinstance(value, bytes):
                out += struct.pack(p + 'HHI', tag, kind, count) + value.ljust(4, b'\0')
            elif kind == 3:
                out += struct.pack(p + 'HHIHH', tag, kind, count, value, 0)
            else:
                out += struct.pack(p + 'HHII', tag, kind, count, value)
        return out + struct.pack(p + 'I', next_offset), data
    ifd0_at = 8
    ifd0_size = 2 + 4 * 12 + 4
    make = b'Camera\0'
    exif_at = ifd0_at + ifd0_size + len(make) + 1
    exif_size = 2 + 2 * 12 + 4
    date = b'2024:05:06 07:08:09\0'
    gps_at = exif_at + exif_size + len(date)
    latitude = struct.pack(p + '6I', 48, 1, 51, 1, 2400, 100)
    ifd0, ifd0_data = ifd([(0x010F, 2, len(make), make), (0x0112, 3, 1, 6), (0x8769, 4, 1, exif_at),
                           (0x8825, 4, 1, gps_at)], 0, ifd0_at + ifd0_size)
    exif, exif_data = ifd([(0x9003, 2, len(date), date), (0xA002, 4, 1, 640)], 0, exif_at + exif_size)
    gps_size = 2 + 2 * 12 + 4
    gps, gps_data = ifd([(0x0001, 2, 2, b'N\0'), (0x0002, 5, 3, latitude)], 0, gps_at + gps_size)
    head = order + struct.pack(p + 'HI', 42, ifd0_at)
    return head + ifd0 + ifd0_data.ljust(exif_at - ifd0_at - ifd0_size, b'\0') + exif + exif_data + gps + gps_data


IPTC = b'\x1c\x02\x19\x00\x05beach\x1c\x02\x19\x00\x03sea\x1c\x02\x50\x00\x04Anna'
XMP = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
       b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" '
       b'xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation="6">'
       b'<dc:subject><rdf:Bag><rdf:li>beach</rdf:li><rdf:li>dunes</rdf:li></rdf:Bag></dc:subject>'
       b'<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li></rdf:Seq></dc:creator>'
       b'</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')


def metadata_seed(flags, exif, iptc, xmp):
    return bytes([flags]) + struct.pack('<H', len(exif)) + exif + struct.pack('<H', len(iptc)) + iptc + xmp


def metadata_seeds():
    save('fuzz_metadata', 'jpeg_exif_iptc_xmp', metadata_seed(0, tiff_block(b'II'), IPTC, XMP))
    save('fuzz_metadata', 'jpeg_big_endian_exif_upright', metadata_seed(4, tiff_block(b'MM'), b'', b''))
    save('fuzz_metadata', 'png_exif_xmp', metadata_seed(1, tiff_block(b'MM'), b'', XMP))
    save('fuzz_metadata', 'tiff_tags', metadata_seed(2, tiff_block(b'II'), b'', b''))


def rename_seed(mode, value, start, names):
    fields = [b'', value, start] + names  # the first field names a mode of its own
    return struct.pack('<H', mode) + b'\xfe'.join(fields)


def rename_seeds():
    save('fuzz_rename_rules', 'ordered_with_taken_names',
         rename_seed(5, b'N-@@', b'1', [b'a.jpg', b'b.png', b'\x01N-01.jpg', b'c.jpg', b'sub/d.jpg']))
    save('fuzz_rename_rules', 'one_name_for_all', rename_seed(5, b'Photo', b'-2', [b'x.jpg', b'y.jpg', b'\x01Photo.jpg',
                                                                                 b'\x01Photo_1.jpg', b'z']))
    save('fuzz_rename_rules', 'cut_after_characters',
         rename_seed(0, b'-2', b'', [b'\x87\x87ab.jpg', b'\xe1\x80\x8e.png', b'.profile', b'x.tar.gz']))
    save('fuzz_rename_rules', 'cut_before_characters', rename_seed(1, b'1_0', b'', [b'0123456789abc.txt', b'ab']))
    save('fuzz_rename_rules', 'remove_expression',
         rename_seed(4, b'_1', b'', [b'a_1.jpg', b'a.jpg', b'a_1_1.jpg', b'\x01a_2.jpg']))
    save('fuzz_rename_rules', 'expressions', rename_seed(2, b'b', b'', [b'abc.jpg', b'bcd.jpg', b'xyz']))
    save('fuzz_rename_rules', 'separator_in_pattern', rename_seed(5, b'a/@', b'1', [b'one.jpg', b'two.jpg']))
    save('fuzz_rename_rules', 'unknown_mode', struct.pack('<H', 6) + b'Sideways\xfex\xfe1\xfea.jpg')
    # Replace and Change case are 6 + 7 * (1 or 2 + 3 * switches); numbers counted apart 5 + 21
    # (see choose_rule in fuzz_rename_rules.cpp).
    def other_rule(kind, switches):
        return 6 + 7 * (kind + 3 * switches)
    save('fuzz_rename_rules', 'replace_groups', rename_seed(other_rule(1, 1), b'(\\d+)-(\\d+)', b'$2-$1',
                                                            [b'12-345.jpg', b'x-1-2-3.png', b'\x01345-12.jpg']))
    save('fuzz_rename_rules', 'replace_text_in_any_case',
         rename_seed(other_rule(1, 2), b'img', b'$1', [b'IMG_1.jpg', b'img_2.JPG', b'x.txt']))
    save('fuzz_rename_rules', 'runaway_expression', rename_seed(other_rule(1, 1), b'(a+)+$', b'z', [b'ba.txt', b'a' * 40 + b'!']))
    save('fuzz_rename_rules', 'lower_case_with_extension',
         rename_seed(other_rule(2, 4), b'', b'', [b'IMG_1.JPG', b'\x01img_1.jpg', b'A.B.C']))
    save('fuzz_rename_rules', 'title_case_with_extension',
         rename_seed(other_rule(2, 4 | 2 << 3), b'', b'', [b"my holiday-day.jpg", b"don't.TXT"]))
    save('fuzz_rename_rules', 'numbers_apart_by_folder',
         rename_seed(5 + 21, b'{folder}-@@', b'1', [b'a/x.jpg', b'b/y.jpg', b'a/z.jpg', b'\x01a/a-02.jpg']))


def modern_seeds():
    # HEIF, AVIF and JPEG XL come from Debian's encoders (libheif-examples, libjxl-tools), run on
    # 16 x 16 gradients made with ImageMagick; without them the kept files stay as they are.
    tools = ('convert', 'heif-enc', 'cjxl')
    if not all(shutil.which(tool) for tool in tools):
        return
    with tempfile.TemporaryDirectory() as work:
        def path(name):
            return os.path.join(work, name)
        subprocess.run(['convert', '-size', '16x16', 'gradient:red-blue', path('s.png')], check=True)
        subprocess.run(['convert', '-size', '16x16', 'gradient:none-green', path('sa.png')], check=True)
        subprocess.run(['convert', path('s.png'), '-quality', '90', path('s.jpg')], check=True)
        made = {
            'heif_8bit.heic': ['heif-enc', '-q', '50', path('s.png'), '-o'],
            'avif_alpha.avif': ['heif-enc', '-A', '-q', '50', path('sa.png'), '-o'],
            'jxl_lossy.jxl': ['cjxl', '--quiet', path('s.png')],
            'jxl_alpha.jxl': ['cjxl', '--quiet', path('sa.png')],
            'jxl_from_jpeg.jxl': ['cjxl', '--quiet', path('s.jpg')],
        }
        for name, command in made.items():
            subprocess.run(command + [path(name)], check=True, capture_output=True)
            with open(path(name), 'rb') as made_file:
                save('fuzz_decode', name, made_file.read())


def main():
    png_seeds()
    bmp_seeds()
    ico_seeds()
    gif_seeds()
    convert_seeds()
    writer_seeds()
    metadata_seeds()
    rename_seeds()
    modern_seeds()
    return 0


if __name__ == '__main__':
    sys.exit(main())
