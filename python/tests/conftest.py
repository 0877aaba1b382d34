"""Shared helpers of the zorva package's tests: the built zorva-axis to compare with, pictures drawn
in the test and written as PNG files byte by byte (grey, RGB and RGBA; 8-bit, 16-bit and 1-bit), and
results without the measured time."""

import json
import os
import struct
import subprocess
import zlib

import hypothesis
import numpy
import pytest

# No example database in the source tree or the build folder: every run draws afresh from its seed.
hypothesis.settings.register_profile("zorva", database=None, deadline=None, print_blob=True)
hypothesis.settings.load_profile("zorva")

SOURCE_DIR = os.environ.get("ZORVA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHARED_DIR = os.environ.get("ZORVA_SHARED_DIR", os.path.join(SOURCE_DIR, "..", "shared"))
EXAMPLES = [os.path.join(SOURCE_DIR, "examples", name) for name in ("butterfly.png", "kite.bmp")]


def zorva_axis_path():
    path = os.environ.get("ZORVA_AXIS")
    if not path:
        pytest.fail("ZORVA_AXIS names no zorva-axis (ctest sets it to the built one)")
    return path


def cli_lines(paths, *options, files_from=None):
    """zorva-axis --json's output lines for these paths (or a list file), as text."""
    command = [zorva_axis_path(), "--json", "--quiet", *options]
    if files_from is not None:
        command += ["--files-from", files_from]
    command += ["--", *paths]
    done = subprocess.run(command, capture_output=True, timeout=300)
    assert done.returncode in (0, 1), done.stderr.decode(errors="replace")
    return done.stdout.decode("utf-8").splitlines(keepends=True)


def cli_objects(paths, *options):
    return [json.loads(line) for line in cli_lines(paths, *options)]


def without(record, *keys):
    """The JSON object without the keys that differ between runs (the measured time) or sources."""
    return {key: value for key, value in record.items() if key not in ("ms",) + keys}


def png_bytes(pixels):
    """A PNG file holding exactly these pixels: (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA, of 8-bit
    samples (uint8), 16-bit ones (uint16) or, for a bool (H, W) mask, 1-bit grey."""
    pixels = numpy.asarray(pixels)
    depth = {"u1": 8, "u2": 16, "b1": 1}.get(f"{pixels.dtype.kind}{pixels.dtype.itemsize}", 8)
    if depth == 1 and pixels.ndim == 3:
        depth, pixels = 8, pixels.astype(numpy.uint8) * 255  # 1-bit samples are grey only
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    colour_type = {1: 0, 3: 2, 4: 6}[channels]
    height, width = pixels.shape[:2]
    if depth == 1:
        packed = [numpy.packbits(pixels[y]).tobytes() for y in range(height)]
    else:
        samples = numpy.ascontiguousarray(pixels, dtype=">u2" if depth == 16 else numpy.uint8)
        packed = [samples[y].tobytes() for y in range(height)]
    rows = b"".join(b"\x00" + row for row in packed)  # filter 0: raw rows

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def write_picture(folder, name, pixels):
    path = os.path.join(str(folder), name)
    with open(path, "wb") as file:
        file.write(png_bytes(pixels))
    return path


def drawn_picture(height, width, channels=3, seed=0):
    """A picture with a mirror axis and some noise: a bright shape mirrored about a slanted line over
    a textured background, so both searches have something to find."""
    generator = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    cx, cy = width * generator.uniform(0.35, 0.65), height * generator.uniform(0.35, 0.65)
    turn = generator.uniform(0, numpy.pi)
    across = (x - cx) * numpy.cos(turn) + (y - cy) * numpy.sin(turn)
    along = -(x - cx) * numpy.sin(turn) + (y - cy) * numpy.cos(turn)
    shape = (numpy.abs(across) * 1.5 + numpy.abs(along) < min(width, height) * 0.35) & (numpy.abs(across) > 2)
    base = generator.integers(0, 60, size=(height, width, 4), dtype=numpy.int64)
    colour = generator.integers(120, 256, size=4)
    picture = numpy.where(shape[..., None], colour, base).astype(numpy.uint8)
    picture[..., 3] = generator.integers(0, 256, size=(height, width), dtype=numpy.int64).astype(numpy.uint8)
    if channels == 1:
        return numpy.ascontiguousarray(picture[..., 0])
    return numpy.ascontiguousarray(picture[..., :channels])
