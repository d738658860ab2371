#!/usr/bin/env python3
"""Writes the fixture applets' icons beside this script: three plain 32x32
squares in different colours, so that a test can tell one applet's icon from
another's by its pixels. Run it again after changing a colour and commit the
.ico files: the build only reads them.
"""

import os
import struct

SIZE = 32
ICONS = {
    "FixtureRed.ico": (220, 40, 40),
    "FixtureGreen.ico": (40, 180, 60),
    "FixtureBlue.ico": (40, 80, 220),
}


def icon_bytes(colour):
    red, green, blue = colour
    # Bottom-up rows of blue, green, red; 32 pixels of 3 bytes need no padding.
    pixels = bytes((blue, green, red)) * (SIZE * SIZE)
    # Every pixel opaque: each mask row is 32 bits, already a multiple of 4 bytes.
    mask = bytes(SIZE * SIZE // 8)
    # The bitmap header gives twice the height: image and mask stacked.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 24, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, colour in ICONS.items():
        with open(os.path.join(here, name), "wb") as out:
            out.write(icon_bytes(colour))


if __name__ == "__main__":
    main()
