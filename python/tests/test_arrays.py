"""The pictures image users hold, each against the PNG file of the same picture: arrays of every
dtype taken (uint8, uint16, bool, float), OpenCV's channel order, PIL images of every mode; and the
kinds refused, by name. The files are read by the built zorva-axis, so each row says that the kind
gives what the tool finds for its file."""

import os
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import zorva
from conftest import EXAMPLES, cli_objects, drawn_picture, png_bytes, without


def picture(channels, seed=11):
    return drawn_picture(47, 83, channels, seed)


def sixteen_bit(channels):
    """16-bit samples whose high bytes are the picture and whose low bytes are noise the decoder drops."""
    high = picture(channels).astype(numpy.uint16)
    low = numpy.random.default_rng(2).integers(0, 256, size=high.shape, dtype=numpy.uint16)
    return (high << 8) | low


def mask():
    return picture(1) > 100


def pil(mode):
    """A PIL image of the picture in this mode, made as Pillow makes it."""
    if mode == "I;16":
        return Image.fromarray(sixteen_bit(1), "I;16")
    image = Image.fromarray(picture(4), "RGBA")
    return image.convert("LA").convert("La") if mode == "La" else image.convert(mode)


def with_transparency(mode):
    """A palette or RGB image with one colour transparent, as Pillow keeps it in info."""
    if mode == "P":
        image = Image.fromarray(picture(3), "RGB").convert("P", palette=Image.Palette.ADAPTIVE, colors=40)
        image.info["transparency"] = 3
    else:
        image = Image.fromarray(picture(3), "RGB")
        image.info["transparency"] = tuple(int(v) for v in picture(3)[5, 7])
    return image


# name: (what the caller passes, keyword arguments, the picture its PNG holds: pixels for the
# test's own PNG writer, or a PIL image that Pillow writes, the file a user of PIL would have)
CASES = {
    "uint8 rgb": lambda: (picture(3), {}, picture(3)),
    "uint16 grey": lambda: (sixteen_bit(1), {}, sixteen_bit(1)),
    "uint16 rgb": lambda: (sixteen_bit(3), {}, sixteen_bit(3)),
    "uint16 rgba": lambda: (sixteen_bit(4), {}, sixteen_bit(4)),
    "uint16 big-endian": lambda: (sixteen_bit(3).astype(">u2"), {}, sixteen_bit(3)),
    "bool mask": lambda: (mask(), {}, mask()),
    "bool rgb": lambda: (picture(3) > 100, {}, (picture(3) > 100).astype(numpy.uint8) * 255),
    "float64 grey": lambda: (picture(1) / 255.0, {}, picture(1)),
    "float32 rgb": lambda: ((picture(3) / 255.0).astype(numpy.float32), {}, picture(3)),
    "float16 rgba": lambda: ((picture(4) / 255.0).astype(numpy.float16), {}, picture(4)),
    "float clipped": lambda: (picture(3) / 100.0 - 0.5, {},
                              numpy.rint(numpy.clip(picture(3) / 100.0 - 0.5, 0, 1) * 255).astype(numpy.uint8)),
    "bgr (OpenCV)": lambda: (picture(3)[..., ::-1].copy(), {"channels": "bgr"}, picture(3)),
    "bgra (OpenCV)": lambda: (picture(4)[..., [2, 1, 0, 3]].copy(), {"channels": "bgr"}, picture(4)),
    "bgr uint16": lambda: (sixteen_bit(3)[..., ::-1], {"channels": "bgr"}, sixteen_bit(3)),
    "grey with bgr": lambda: (picture(1), {"channels": "bgr"}, picture(1)),
    **{f"PIL {mode}": (lambda mode=mode: (pil(mode), {}, pil(mode)))
       for mode in ("1", "L", "LA", "RGB", "RGBA", "I", "I;16")},
    "PIL P, a colour transparent": lambda: (with_transparency("P"), {}, with_transparency("P")),
    "PIL RGB, a colour transparent": lambda: (with_transparency("RGB"), {}, with_transparency("RGB")),
    "PIL P of an RGBA palette": lambda: (pil("P"), {}, pil("P")),
    "PIL P of an RGB palette": lambda: (pil("RGB").convert("P"), {}, pil("RGB").convert("P")),
    "PIL I beyond 16 bits": lambda: (Image.fromarray(picture(1).astype(numpy.int32) * 400 - 20000, "I"), {},
                                     Image.fromarray(picture(1).astype(numpy.int32) * 400 - 20000, "I")),
    "PIL F": lambda: (pil("L").convert("F"), {}, pil("L")),
    **{f"PIL {mode}": (lambda mode=mode, as_=as_: (pil(mode), {}, pil(mode).convert(as_)))
       for mode, as_ in (("La", "LA"), ("PA", "RGBA"), ("RGBa", "RGBA"), ("RGBX", "RGB"), ("CMYK", "RGB"),
                         ("YCbCr", "RGB"), ("LAB", "RGB"), ("HSV", "RGB"))},
}


def write_file(folder, name, content):
    path = os.path.join(str(folder), name.replace(" ", "-").replace(";", "") + ".png")
    if isinstance(content, Image.Image):
        content.save(path, "PNG")
    else:
        with open(path, "wb") as file:
            file.write(png_bytes(content))
    return path


@pytest.mark.parametrize("search", ["free", "lines"])
def test_every_kind_of_picture_gives_what_zorva_axis_finds_in_its_png(tmp_path, search):
    made = {name: make() for name, make in CASES.items()}
    paths = [write_file(tmp_path, name, file) for name, (_, _, file) in made.items()]
    for (name, (given, options, _)), cli in zip(made.items(), cli_objects(paths, "--search", search)):
        assert "error" not in cli, (name, cli)
        axis = zorva.find_axis(given, search=search, **options)
        assert without(axis.as_dict()) == without(cli, "file"), name
        if search == "free":
            drawn = zorva.overlay(given, axis, size=64, **options)
            numpy.testing.assert_array_equal(drawn, zorva.overlay(paths[list(made).index(name)], axis, size=64),
                                             err_msg=name)


def test_write_png_takes_the_same_kinds(tmp_path):
    for name in ("uint16 rgb", "bool mask", "float32 rgb", "bgr (OpenCV)", "PIL P of an RGB palette", "PIL CMYK"):
        given, options, file = CASES[name]()
        zorva.write_png(tmp_path / "written.png", given, **options)
        expected = zorva.read(write_file(tmp_path, "expected", file))
        numpy.testing.assert_array_equal(zorva.read(tmp_path / "written.png")[..., :3], expected[..., :3], err_msg=name)


@pytest.mark.parametrize("given, options, error, words", [
    (numpy.zeros((4, 4), numpy.int8), {}, TypeError, "uint8, uint16, bool or float (0 to 1), not int8"),
    (numpy.zeros((4, 4, 3), numpy.int64), {}, TypeError, "not int64"),
    (numpy.zeros((4, 4), numpy.uint32), {}, TypeError, "not uint32"),
    (numpy.zeros((4, 4), numpy.complex64), {}, TypeError, "not complex64"),
    (numpy.zeros((4, 4), object), {}, TypeError, "not object"),
    (numpy.array([[0.5, numpy.nan]]), {}, ValueError, "holds NaN"),
    (numpy.zeros((4, 4, 2), numpy.float32), {}, ValueError, "not of shape (4, 4, 2)"),
    (numpy.zeros((0, 4), bool), {}, ValueError, "at least one pixel, not shape (0, 4)"),
    (numpy.zeros((4, 4, 3), numpy.uint8), {"channels": "brg"}, ValueError, "'rgb' or 'bgr', not 'brg'"),
    (EXAMPLES[0], {"channels": "bgr"}, ValueError, "a file's decoder knows its own"),
    (Image.new("RGB", (4, 4)), {"channels": "bgr"}, ValueError, "a PIL image knows its own"),
    ([[0, 1], [2, 3]], {}, TypeError, "a path, a numpy array or a PIL.Image.Image, not list"),
])
def test_pictures_of_another_kind_are_refused_by_name(given, options, error, words):
    for call in (zorva.find_axis, lambda p, **o: zorva.find_axes(p, 2, **o),
                 lambda p, **o: zorva.overlay(p, zorva.find_axis(numpy.zeros((3, 3), numpy.uint8)), **o)):
        with pytest.raises(error) as raised:
            call(given, **options)
        assert words in str(raised.value)
        assert not isinstance(raised.value, zorva.PictureError)


def test_the_package_never_imports_pil_itself():
    script = ("import sys, numpy, zorva\n"
              "zorva.find_axis(numpy.zeros((5, 5), bool)); zorva.find_axis(numpy.ones((5, 5, 3)) / 2)\n"
              "assert not any(name == 'PIL' or name.startswith('PIL.') for name in sys.modules), 'PIL imported'\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
