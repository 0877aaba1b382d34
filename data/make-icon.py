#!/usr/bin/env python3
"""Draws ZORVA's application icon (Python standard library only): a butterfly mirrored about a
vertical axis, drawn as the window draws the axis, dashed white and red, on a dark rounded square.

    make-icon.py OUTDIR SIZE...   writes OUTDIR/NxN/apps/zorva.png for each SIZE N, the hicolor
                                  theme's layout (the build names the sizes)

The shapes are described once on a unit square and sampled afresh for each size (several samples per
pixel, so edges are smooth at every size), rather than one large picture being scaled down.
"""
import os
import struct
import sys
import zlib

BACKGROUND = (18, 24, 48)
UPPER_WING = (240, 150, 40)
LOWER_WING = (40, 180, 170)
WING_SPOT = (250, 225, 120)
BODY = (70, 50, 40)
AXIS_LIGHT = (255, 255, 255)
AXIS_DARK = (255, 1, 1)  # the window's dash colour

CORNER = 0.18  # corner radius of the background square
AXIS_HALF_WIDTH = 0.022
AXIS_TOP, AXIS_BOTTOM = 0.08, 0.92
DASHES = 8  # dashes along the axis, alternating light and dark


def inside_rounded_square(x, y):
    # Distance from the square's inner rectangle decides the corners.
    dx = max(CORNER - x, 0.0, x - (1.0 - CORNER))
    dy = max(CORNER - y, 0.0, y - (1.0 - CORNER))
    return dx * dx + dy * dy <= CORNER * CORNER


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def colour_at(x, y):
    """The colour at a point of the unit square, or None outside the icon."""
    if not inside_rounded_square(x, y):
        return None
    if abs(x - 0.5) <= AXIS_HALF_WIDTH and AXIS_TOP <= y <= AXIS_BOTTOM:
        dash = int((y - AXIS_TOP) / (AXIS_BOTTOM - AXIS_TOP) * DASHES)
        return AXIS_LIGHT if dash % 2 == 0 else AXIS_DARK
    # Everything else is mirrored: work on the right half only.
    mx = 0.5 + abs(x - 0.5)
    if inside_ellipse(mx, y, 0.5, 0.52, 0.06, 0.26):
        return BODY
    if inside_ellipse(mx, y, 0.70, 0.36, 0.085, 0.075):
        return WING_SPOT
    if inside_ellipse(mx, y, 0.69, 0.37, 0.19, 0.20):
        return UPPER_WING
    if inside_ellipse(mx, y, 0.64, 0.68, 0.13, 0.14):
        return LOWER_WING
    return BACKGROUND


def draw(size):
    """RGBA rows of the icon at this size, each pixel the average of a grid of samples."""
    samples = 4 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if colour is not None:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered == 0:
                row += bytes(4)
            else:
                alpha = round(255 * covered / (samples * samples))
                row += bytes((round(r / covered), round(g / covered), round(b / covered), alpha))
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) < 3 or not all(arg.isdigit() and 0 < int(arg) <= 1024 for arg in sys.argv[2:]):
        sys.exit("usage: make-icon.py OUTDIR SIZE... (sizes in pixels, 1 to 1024)")
    for size in map(int, sys.argv[2:]):
        folder = os.path.join(sys.argv[1], f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "zorva.png"), "wb") as out:
            out.write(png(size, size, draw(size)))


if __name__ == "__main__":
    main()
