#!/usr/bin/env python3
"""Draws the program icon, a yellow file folder with a hammer and a screwdriver
in front of it, and writes it beside this script as Mirvane.ico.

The icon holds one 32x32 24-bit image with a 1-bit mask, the format that every
Windows version shows without a palette. Run it again after changing the picture
and commit the new Mirvane.ico: the build only reads the file.
"""

import math
import os
import struct

SIZE = 32
# Samples per pixel along each axis: edges inside the picture are smoothed, while
# the mask, which has one bit per pixel, keeps a pixel where most samples are painted.
SUPERSAMPLE = 4

OUTLINE = (96, 62, 8)
FOLDER_BACK_TOP = (236, 176, 36)
FOLDER_BACK_BOTTOM = (206, 138, 16)
FOLDER_FRONT_TOP = (255, 232, 120)
FOLDER_FRONT_BOTTOM = (244, 188, 40)
FOLDER_HIGHLIGHT = (255, 246, 188)
STEEL_OUTLINE = (44, 48, 56)
STEEL_LIGHT = (222, 228, 236)
STEEL_DARK = (130, 138, 152)
WOOD_OUTLINE = (78, 40, 12)
WOOD_LIGHT = (206, 140, 72)
WOOD_DARK = (150, 90, 40)
GRIP_OUTLINE = (90, 10, 14)
GRIP_LIGHT = (236, 70, 60)
GRIP_DARK = (170, 26, 30)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def segment_distance(px, py, ax, ay, bx, by):
    """Distance from a point to a segment, and how far along it (0..1) the nearest point lies."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy), t


class Polygon:
    """A filled polygon with an outline of the given width drawn inside its edge."""

    def __init__(self, points, fill, outline, width):
        self.points = points
        self.fill = fill
        self.outline = outline
        self.width = width

    def inside(self, x, y):
        result = False
        points = self.points
        for i in range(len(points)):
            ax, ay = points[i]
            bx, by = points[i - 1]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                result = not result
        return result

    def colour(self, x, y):
        if not self.inside(x, y):
            return None
        edge = min(
            segment_distance(x, y, *self.points[i], *self.points[i - 1])[0] for i in range(len(self.points))
        )
        if edge < self.width:
            return self.outline
        return self.fill(x, y)


class Bar:
    """A straight bar with round ends (a handle, a shaft), shaded across its width."""

    def __init__(self, start, end, radius, light, dark, outline, width):
        self.start = start
        self.end = end
        self.radius = radius
        self.light = light
        self.dark = dark
        self.outline = outline
        self.width = width

    def colour(self, x, y):
        distance, _ = segment_distance(x, y, *self.start, *self.end)
        if distance > self.radius:
            return None
        if distance > self.radius - self.width:
            return self.outline
        # Light falls from the upper left: the side of the bar facing it is lighter.
        (ax, ay), (bx, by) = self.start, self.end
        nx, ny = -(by - ay), bx - ax
        norm = math.hypot(nx, ny)
        side = ((x - ax) * nx + (y - ay) * ny) / norm / self.radius
        if nx + ny > 0:
            side = -side
        return mix(self.light, self.dark, 0.5 + side * 0.5)


def vertical(top_colour, bottom_colour, top, bottom):
    return lambda x, y: mix(top_colour, bottom_colour, (y - top) / (bottom - top))


def folder_front_fill(x, y):
    base = mix(FOLDER_FRONT_TOP, FOLDER_FRONT_BOTTOM, (y - 11) / 17)
    # A glint along the front's upper edge makes it read as a raised flap.
    if y < 13.2:
        return mix(FOLDER_HIGHLIGHT, base, (y - 11.5) / 1.7)
    return base


def steel_fill(x, y):
    return mix(STEEL_LIGHT, STEEL_DARK, (x + y - 26) / 10)


def hammer_head(top, direction):
    """The head across the handle's top: a striking face on the right, a narrower peen on the left."""
    dx, dy = direction
    norm = math.hypot(dx, dy)
    ux, uy = dx / norm, dy / norm  # along the handle, towards its top
    vx, vy = -uy, ux  # across it
    vx, vy = (vx, vy) if vx > 0 else (-vx, -vy)
    cx, cy = top[0] - ux * 0.5, top[1] - uy * 0.5

    def at(across, along):
        return (cx + vx * across + ux * along, cy + vy * across + uy * along)

    return [at(-6.0, -1.4), at(-6.0, 1.4), at(-1.5, 2.4), at(4.0, 2.4), at(6.5, 3.0),
            at(6.5, -3.0), at(4.0, -2.4), at(-1.5, -2.4)]


def picture():
    """The shapes from back to front."""
    shapes = [
        # The folder's back with its tab.
        Polygon(
            [(1.5, 5.0), (11.0, 5.0), (13.5, 8.0), (29.5, 8.0), (29.5, 27.5), (1.5, 27.5)],
            vertical(FOLDER_BACK_TOP, FOLDER_BACK_BOTTOM, 5, 27.5),
            OUTLINE,
            1.0,
        ),
        # The front flap, leaning out at the top.
        Polygon(
            [(4.5, 11.0), (31.0, 11.0), (28.5, 27.5), (1.5, 27.5)],
            folder_front_fill,
            OUTLINE,
            1.0,
        ),
        # The screwdriver: steel shaft from the lower right to the upper left, red grip below.
        Bar((6.5, 13.5), (17.5, 23.0), 1.3, STEEL_LIGHT, STEEL_DARK, STEEL_OUTLINE, 0.8),
        Bar((18.5, 24.0), (25.5, 29.5), 2.6, GRIP_LIGHT, GRIP_DARK, GRIP_OUTLINE, 0.9),
        Bar((16.8, 22.4), (18.2, 23.6), 1.9, STEEL_LIGHT, STEEL_DARK, STEEL_OUTLINE, 0.8),
        # The hammer: wooden handle from the lower left, steel head at the upper right.
        Bar((5.5, 29.0), (21.0, 13.5), 1.6, WOOD_LIGHT, WOOD_DARK, WOOD_OUTLINE, 0.8),
        Polygon(hammer_head((21.0, 13.5), (1.0, -1.0)), steel_fill, STEEL_OUTLINE, 0.9),
    ]
    return shapes


def render():
    """Rows top-down of (r, g, b) or None for a transparent pixel."""
    shapes = picture()
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            painted = []
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = px + (sx + 0.5) / SUPERSAMPLE
                    y = py + (sy + 0.5) / SUPERSAMPLE
                    colour = None
                    for shape in shapes:
                        colour = shape.colour(x, y) or colour
                    if colour is not None:
                        painted.append(colour)
            if len(painted) * 2 >= SUPERSAMPLE * SUPERSAMPLE:
                row.append(tuple(round(sum(c[i] for c in painted) / len(painted)) for i in range(3)))
            else:
                row.append(None)
        rows.append(row)
    return rows


def icon_file(rows):
    colour_bytes = bytearray()
    mask_bytes = bytearray()
    for row in reversed(rows):  # DIB rows run bottom-up
        for pixel in row:
            # A transparent pixel must be black: the system XORs the colour
            # onto the screen where the mask keeps the background.
            r, g, b = pixel if pixel is not None else (0, 0, 0)
            colour_bytes += bytes((b, g, r))
        bits = 0
        for x, pixel in enumerate(row):
            if pixel is None:
                bits |= 1 << (31 - x)
        mask_bytes += struct.pack(">I", bits)
    image_size = len(colour_bytes) + len(mask_bytes)
    # BITMAPINFOHEADER: the height counts the colour bitmap and the mask together.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 24, 0, image_size, 0, 0, 0, 0)
    image = header + colour_bytes + mask_bytes
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def main():
    data = icon_file(render())
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Mirvane.ico")
    with open(path, "wb") as out:
        out.write(data)
    print(f"wrote {path} ({len(data) - 22} bytes of image)")


if __name__ == "__main__":
    main()
