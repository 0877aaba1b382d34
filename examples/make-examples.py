#!/usr/bin/env python3
"""Draws ZORVA's example pictures (Python standard library only, so it runs anywhere).

butterfly.png  200 x 200: a butterfly mirrored about the vertical line x = 90, on a dark background
kite.bmp       150 x 150: a kite mirrored about the horizontal line y = 58, 24-bit BMP

Both axes are among the lines the search tries for pictures of these widths, so the tool finds them
exactly. Run from anywhere: the pictures are written beside this script.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def blank(width, height, colour):
    return [[colour for _ in range(width)] for _ in range(height)]


def butterfly():
    w = h = 200
    axis = 90
    img = blank(w, h, (18, 24, 48))
    for y in range(h):
        for x in range(axis, w):
            dx, dy = x - axis, y - 100
            colour = None
            # body
            if dx <= 3 and abs(dy) <= 45:
                colour = (60, 40, 30)
            # upper wing: an ellipse tilted up and out
            ux, uy = dx - 38, dy + 28
            if (ux / 40.0) ** 2 + (uy / 30.0) ** 2 <= 1.0:
                ring = (ux / 40.0) ** 2 + (uy / 30.0) ** 2
                colour = (240, 150, 40) if ring > 0.45 else (250, 210, 80)
            # lower wing
            lx, ly = dx - 30, dy - 30
            if (lx / 28.0) ** 2 + (ly / 24.0) ** 2 <= 1.0:
                colour = (200, 60, 90)
            # eye spots
            if (dx - 45) ** 2 + (dy + 30) ** 2 <= 36 or (dx - 30) ** 2 + (dy - 32) ** 2 <= 25:
                colour = (30, 30, 30)
            # antennae
            if 0 < dx <= 25 and -70 <= dy <= -45 and abs((dy + 45) + dx) <= 1:
                colour = (220, 220, 220)
            if colour:
                img[y][x] = colour
                mirror = 2 * axis - x
                if 0 <= mirror < w:
                    img[y][mirror] = colour
    return img


def kite():
    w = h = 150
    axis = 58
    img = blank(w, h, (235, 240, 225))
    for y in range(axis, h):
        for x in range(w):
            dy = y - axis
            colour = None
            # a diamond pointing right, widest at x = 45
            if 15 <= x <= 135:
                half = (x - 15) * 0.9 if x <= 45 else (135 - x) * 0.3
                if dy <= half:
                    colour = (30, 110, 190) if (x + dy) // 12 % 2 == 0 else (250, 200, 30)
            # tail ribbons
            if 0 <= x < 15 and abs(dy - 8 * math.sin(x / 3.0)) < 2 and dy > 0:
                colour = (200, 30, 30)
            if colour:
                img[y][x] = colour
                mirror = 2 * axis - y
                if 0 <= mirror < h:
                    img[mirror][x] = colour
    return img


def write_png(path, img):
    height, width = len(img), len(img[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_bmp(path, img):
    height, width = len(img), len(img[0])
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for row in reversed(img):  # bottom-up
        data = bytes(c for (r, g, b) in row for c in (b, g, r))
        rows.append(data + b"\x00" * (stride - len(data)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    write_png(os.path.join(HERE, "butterfly.png"), butterfly())
    write_bmp(os.path.join(HERE, "kite.bmp"), kite())
