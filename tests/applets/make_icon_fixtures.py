#!/usr/bin/env python3
"""Writes, into the folder given, the icons of the icon fixture modules and
the resource script that holds them (IconApplet.cpp says what each applet
shows):

  large.ico      a PNG of 2048 x 2048 pixels
  huge.ico       an interlaced PNG of 20000 x 20000 pixels
  broken.ico     a PNG whose header is sound and whose image data is not
  lyingpng.ico   a PNG of 2048 x 2048 pixels that the directory calls 16 x 16
  lyingbmp.ico   a bitmap whose header says 256 x 256 and that holds the bits
                 of 16 x 16, which the directory calls 16 x 16
  big.ico        a 32-bit bitmap of 256 x 256, the largest a directory can
                 describe, some 270 KB

The PNGs are one-bit grey, all black: their data compresses to almost
nothing, however many pixels they have.
"""

import os
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, interlaced=False, broken=False):
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 1 if interlaced else 0)
    if broken:
        data = b"this is no deflate stream" * 4
    else:
        passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
        size = 0
        for x, y, dx, dy in passes:
            columns = (width - x + dx - 1) // dx
            rows = (height - y + dy - 1) // dy
            if columns > 0 and rows > 0:
                # A filter byte of 0 and the row's bits, all zero: black.
                size += rows * (1 + (columns + 7) // 8)
        compressor = zlib.compressobj(9)
        data = b""
        block = bytes(1 << 20)
        while size > 0:
            step = min(size, len(block))
            data += compressor.compress(block[:step])
            size -= step
        data += compressor.flush()
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def bitmap(width, height, bits_of=None):
    """A 32-bit icon image: its header says width x height; its bits are those
    of bits_of (a width and height) when given."""
    real_width, real_height = bits_of or (width, height)
    pixels = bytes((40, 40, 220, 255)) * (real_width * real_height)
    mask = bytes(((real_width + 31) // 32) * 4 * real_height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def icon(image, said_width, said_height, bits):
    """An icon file of one image, whose directory entry says the size given
    (256 written as 0)."""
    entry = struct.pack("<BBBBHHII", said_width % 256, said_height % 256, 0, 0, 1, bits, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


ICONS = {
    "large.ico": lambda: icon(png(2048, 2048), 256, 256, 1),
    "huge.ico": lambda: icon(png(20000, 20000, interlaced=True), 256, 256, 1),
    "broken.ico": lambda: icon(png(16, 16, broken=True), 16, 16, 1),
    "lyingpng.ico": lambda: icon(png(2048, 2048), 16, 16, 1),
    "lyingbmp.ico": lambda: icon(bitmap(256, 256, bits_of=(16, 16)), 16, 16, 32),
    "big.ico": lambda: icon(bitmap(256, 256), 256, 256, 32),
}

# Ids as IconApplet.cpp names them.
SCRIPT = """// Written by make_icon_fixtures.py.
#include <windows.h>

LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US

1 ICON "{folder}/large.ico"
2 ICON "{folder}/huge.ico"
3 ICON "{folder}/broken.ico"
4 ICON "{folder}/lyingpng.ico"
5 ICON "{folder}/lyingbmp.ico"
6 ICON "{plain}"
7 ICON "{folder}/big.ico"

STRINGTABLE
BEGIN
    101, "Icon Large PNG"
    102, "Icon Huge Interlaced PNG"
    103, "Icon Broken PNG"
    104, "Icon Lying PNG"
    105, "Icon Lying Bitmap"
    106, "Icon Plain"
{big}END
"""


def main():
    folder = os.path.abspath(sys.argv[1])
    plain = os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    for name, make in ICONS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make())
    big = "".join('    %d, "Big Icon %02d"\n' % (200 + n, n) for n in range(50))
    script = SCRIPT.format(folder=folder.replace("\\", "/"), plain=plain.replace("\\", "/"), big=big)
    with open(os.path.join(folder, "IconApplets.rc"), "w") as out:
        out.write(script)


if __name__ == "__main__":
    main()
