"""The zorva package against the built zorva-axis: the same objects for files and for every form of
array, the overlay's pixels, the errors, and the Axis value itself."""

import dataclasses
import errno
import json
import os
import pathlib
import pickle

import numpy
import pytest

import zorva
from conftest import EXAMPLES, cli_lines, cli_objects, drawn_picture, png_bytes, without, write_picture


@pytest.mark.parametrize("search", ["lines", "free"])
def test_example_files_give_what_zorva_axis_prints(search):
    expected = cli_objects(EXAMPLES, "--search", search)
    for path, cli in zip(EXAMPLES, expected):
        axis = zorva.find_axis(path, search=search)
        assert without(axis.as_dict()) == without(cli)
        assert list(axis.as_dict()) == list(cli), "the keys in the tool's order"
        # The decoded pixels handed back as an array are analysed the same way.
        assert without(zorva.find_axis(zorva.read(path), search=search).as_dict()) == without(cli, "file")


def test_find_axes_are_the_axes_list_of_zorva_axis():
    for path, cli in zip(EXAMPLES, cli_objects(EXAMPLES, "--search", "free", "--axes", "4")):
        axes = zorva.find_axes(path, k=4)
        assert 1 <= len(axes) <= 4 and len(axes) == len(cli["axes"])
        assert without(axes[0].as_dict()) == without(cli, "axes")
        for axis, entry in zip(axes, cli["axes"]):
            assert entry["axis"] == [axis.x1, axis.y1, axis.x2, axis.y2] and entry["score"] == axis.score
            assert entry == {key: axis.as_dict()[key] for key in entry}
            assert axis.search == "free" and axis.ms == axes[0].ms


def array_forms(seed):
    """Every kind of array a caller may pass, each with the pixels a file would hold for it."""
    rgba = drawn_picture(61, 97, 4, seed)
    big = numpy.zeros((140, 230, 4), numpy.uint8)
    big[7:68, 11:108] = rgba
    doubled = numpy.repeat(numpy.repeat(rgba, 2, axis=0), 3, axis=1)
    return {
        "grey": rgba[..., 0].copy(),
        "rgb": rgba[..., :3].copy(),
        "rgba": rgba,
        "slice of a larger array": big[7:68, 11:108, :3],
        "strided": doubled[::2, ::3],
        "fortran order": numpy.asfortranarray(rgba[..., :3]),
        "transposed": rgba[..., :3].transpose(1, 0, 2),
        "reversed": rgba[::-1, ::-1],
        "channels apart": numpy.moveaxis(numpy.ascontiguousarray(numpy.moveaxis(rgba, 2, 0)), 0, 2),
        "read-only": numpy.frombuffer(rgba.tobytes(), numpy.uint8).reshape(rgba.shape),
        "one colour broadcast": numpy.broadcast_to(numpy.array([200, 40, 90], numpy.uint8), (33, 50, 3)),
        "one pixel": rgba[:1, :1],
        "one row": rgba[:1],
        "one column": rgba[:, :1, :3],
    }


@pytest.mark.parametrize("search", ["lines", "free"])
def test_every_array_form_gives_what_zorva_axis_prints_for_its_file(tmp_path, search):
    forms = array_forms(seed=3)
    paths = [write_picture(tmp_path, f"form{i}.png", pixels) for i, pixels in enumerate(forms.values())]
    for (name, pixels), cli in zip(forms.items(), cli_objects(paths, "--search", search)):
        assert without(zorva.find_axis(pixels, search=search).as_dict()) == without(cli, "file"), name


def test_read_gives_the_decoded_rgba_pixels(tmp_path):
    rgba = drawn_picture(20, 30, 4, seed=5)
    cases = {"rgba": (rgba, rgba), "rgb": (rgba[..., :3], None), "grey": (rgba[..., 0], None)}
    for name, (pixels, expected) in cases.items():
        path = write_picture(tmp_path, name + ".png", pixels)
        if expected is None:
            grey = pixels if pixels.ndim == 3 else numpy.repeat(pixels[..., None], 3, axis=2)
            expected = numpy.dstack([grey, numpy.full(pixels.shape[:2], 255, numpy.uint8)])
        for given in (path, pathlib.Path(path), os.fsencode(path)):
            read = zorva.read(given)
            assert read.dtype == numpy.uint8 and read.shape == (20, 30, 4) and read.flags.c_contiguous
            numpy.testing.assert_array_equal(read, expected, err_msg=name)


def test_a_path_that_is_not_utf8_is_named_as_zorva_axis_names_it(tmp_path):
    path = os.fsencode(str(tmp_path)) + b"/pic\xff\xfe-\xc3\xa9.png"
    with open(path, "wb") as file:
        file.write(png_bytes(drawn_picture(30, 40, 3, seed=1)))
    cli = json.loads(cli_lines([os.fsdecode(path)])[0])
    axis = zorva.find_axis(path, search="lines")
    assert axis.file == cli["file"] and axis.file.endswith("/pic\ufffd\ufffd-\u00e9.png")
    assert without(zorva.find_axis(os.fsdecode(path), search="lines").as_dict()) == without(axis.as_dict())


def test_a_picture_the_free_search_holds_reduced_gives_what_zorva_axis_prints(tmp_path):
    # Longer than the free search asks its decoder for, so the file is decoded reduced and the array
    # reduced by the same box filter; the axes are placed on the whole picture either way.
    picture = drawn_picture(430, 1100, 3, seed=5)
    path = write_picture(tmp_path, "wide.png", picture)
    cli = cli_objects([path], "--search", "free", "--axes", "3")[0]
    axes = zorva.find_axes(path, k=3)
    assert without(axes[0].as_dict()) == without(cli, "axes")
    assert [a.as_dict()["axis"] for a in axes] == [entry["axis"] for entry in cli["axes"]]
    assert without(zorva.find_axis(picture, search="free").as_dict()) == without(cli, "file", "axes")


@pytest.mark.parametrize("search", ["lines", "free"])
@pytest.mark.parametrize("size", [1024, 77])
def test_overlay_draws_the_pixels_zorva_axis_overlay_writes(tmp_path, search, size):
    picture = drawn_picture(90, 150, 3, seed=2)
    path = write_picture(tmp_path, "picture.png", picture)
    written = str(tmp_path / "cli.png")
    cli_lines([path], "--search", search, "--overlay", written, "--overlay-size", str(size))
    axis = zorva.find_axis(path, search=search)
    drawn = zorva.overlay(path, axis, size=size)
    expected = zorva.read(written)
    assert drawn.shape == expected.shape[:2] + (3,) and max(drawn.shape) == min(size, 150)
    numpy.testing.assert_array_equal(drawn, expected[..., :3])
    numpy.testing.assert_array_equal(zorva.overlay(picture, axis, size=size), drawn)
    # And written through the tool's PNG writer, the file is the tool's byte for byte.
    zorva.write_png(tmp_path / "python.png", drawn)
    assert (tmp_path / "python.png").read_bytes() == pathlib.Path(written).read_bytes()


@pytest.mark.parametrize("size", [1024, 77])
def test_a_free_overlay_is_drawn_over_the_picture_as_the_tool_holds_it(tmp_path, size):
    # Wider than the free search asks its decoder for: the tool draws over the picture reduced to what
    # the search and the overlay need, and so does the package, for the file and for its pixels.
    picture = drawn_picture(430, 1100, 3, seed=4)
    path = write_picture(tmp_path, "wide.png", picture)
    written = str(tmp_path / "cli.png")
    cli = cli_objects([path], "--search", "free", "--overlay", written, "--overlay-size", str(size))[0]
    expected = zorva.read(written)[..., :3]
    for source in (path, picture):
        drawn = zorva._zorva.overlay(source, "free", *cli["axis"], size)
        numpy.testing.assert_array_equal(drawn, expected)


def test_write_png_writes_every_array_form_as_rgb(tmp_path):
    for name, pixels in array_forms(seed=8).items():
        path = tmp_path / "out.png"
        zorva.write_png(str(path), pixels)
        read = zorva.read(path)
        rgb = pixels[..., :3] if pixels.ndim == 3 else numpy.repeat(pixels[..., None], 3, axis=2)
        numpy.testing.assert_array_equal(read[..., :3], rgb, err_msg=name)
        assert (read[..., 3] == 255).all(), name


def test_the_axis_is_a_frozen_value_equal_whatever_its_time():
    lines = zorva.find_axis(EXAMPLES[0], search="lines")
    free = zorva.find_axis(EXAMPLES[0])
    record = lines.as_dict()
    assert dataclasses.is_dataclass(lines) and free.search == "free", "the free search is the default"
    assert (lines.x1, lines.y1, lines.x2, lines.y2) == tuple(record["axis"])
    assert (lines.angle, lines.centre, lines.hits, lines.edge_points) == (
        record["angle"], tuple(record["centre"]), record["hits"], record["edgePoints"])
    assert (lines.search, lines.score, free.search, free.hits, free.edge_points) == ("lines", None, "free", None, None)
    assert free.score == free.as_dict()["score"] and 0 < free.score <= 1
    assert lines.width == 200 and lines.file == EXAMPLES[0]
    with pytest.raises(AttributeError):
        lines.x1 = 0.0
    with pytest.raises(AttributeError):
        lines.anything = 1
    record["axis"][0] = -1.0
    assert lines.as_dict()["axis"][0] == lines.x1 != -1.0, "as_dict gives a copy"
    # The measured time is no part of the value: the same picture gives equal axes, hashed alike.
    for axis in (lines, free):
        again = zorva.find_axis(EXAMPLES[0], search=axis.search)
        slower = dataclasses.replace(axis, ms=axis.ms + 1000.0)
        assert again == axis == slower and hash(again) == hash(axis) == hash(slower) and len({axis, slower}) == 1
        assert slower.as_dict()["ms"] != axis.as_dict()["ms"]
        for field, value in (("x1", axis.x1 + 1), ("angle", 0.5), ("file", None), ("width", 7)):
            assert dataclasses.replace(axis, **{field: value}) != axis, field
    assert pickle.loads(pickle.dumps(lines)) == lines and hash(pickle.loads(pickle.dumps(free))) == hash(free)
    assert pickle.loads(pickle.dumps(free)).ms == free.ms
    assert lines != free
    for text, axis in ((repr(lines), lines), (repr(free), free)):
        assert text.startswith("zorva.Axis(search=") and repr(axis.x1) in text and repr(axis.angle) in text
    assert "hits=1672" in repr(lines) and f"score={free.score!r}" in repr(free)


def file_problem_cases(folder):
    broken = drawn_picture(10, 10, 3)
    cases = {
        "folder": (str(folder), "notRegularFile"),
        "empty": (write_bytes(folder, "empty.png", b""), "malformed"),
        "text": (write_bytes(folder, "text.png", b"not a picture at all\n"), "unknownFormat"),
        "cut short": (write_bytes(folder, "short.png", png_bytes(broken)[:60]), "malformed"),
        "too wide": (write_picture(folder, "wide.png", numpy.zeros((1, 40000), numpy.uint8)), "overLimit"),
    }
    if os.geteuid() != 0:  # root reads every file
        locked = write_bytes(folder, "locked.png", png_bytes(broken))
        os.chmod(locked, 0)
        cases["no permission"] = (locked, "noPermission")
    return cases


def write_bytes(folder, name, data):
    path = os.path.join(str(folder), name)
    with open(path, "wb") as file:
        file.write(data)
    return path


def test_files_that_cannot_be_read_raise_the_tool_s_problem(tmp_path):
    cases = file_problem_cases(tmp_path)
    reasons = {json.loads(line)["file"]: json.loads(line)["error"] for line in cli_lines([p for p, _ in cases.values()])}
    for name, (path, kind) in cases.items():
        for call in (zorva.find_axis, zorva.read, lambda p: zorva.find_axes(p, 2),
                     lambda p: zorva.overlay(p, zorva.find_axis(EXAMPLES[0]))):
            with pytest.raises(zorva.PictureError) as raised:
                call(path)
            error = raised.value
            assert isinstance(error, ValueError), name
            assert (error.path, error.kind, error.phrase) == (path, kind, reasons[path]), name
            assert str(error) == f"{path}: {reasons[path]}", name


def test_a_missing_file_is_file_not_found(tmp_path):
    missing = str(tmp_path / "nothing here.png")
    for call in (zorva.find_axis, zorva.read, lambda p: zorva.find_axes(p), lambda p: zorva.find_axis(p, "free")):
        with pytest.raises(FileNotFoundError) as raised:
            call(missing)
        assert raised.value.errno == errno.ENOENT and raised.value.filename == missing


@pytest.mark.parametrize("pixels, error, words", [
    (numpy.zeros((4, 4), numpy.int16), TypeError, "dtype uint8, uint16, bool or float (0 to 1), not int16"),
    (numpy.zeros((4, 4, 3), numpy.int8), TypeError, "not int8"),
    (numpy.zeros(16, numpy.uint8), ValueError, "not of shape (16,)"),
    (numpy.zeros((4, 4, 2), numpy.uint8), ValueError, "not of shape (4, 4, 2)"),
    (numpy.zeros((4, 4, 5), numpy.uint8), ValueError, "not of shape (4, 4, 5)"),
    (numpy.zeros((2, 4, 4, 3), numpy.uint8), ValueError, "not of shape (2, 4, 4, 3)"),
    (numpy.zeros((), numpy.uint8), ValueError, "not of shape ()"),
    (numpy.zeros((0, 5), numpy.uint8), ValueError, "at least one pixel, not shape (0, 5)"),
    (numpy.zeros((5, 0, 3), numpy.uint8), ValueError, "at least one pixel, not shape (5, 0, 3)"),
    ([[1, 2], [3, 4]], TypeError, "a path, a numpy array or a PIL.Image.Image, not list"),
    (None, TypeError, "not NoneType"),
    (3, TypeError, "not int"),
])
def test_arrays_of_the_wrong_kind_are_refused_by_name(pixels, error, words):
    for call in (zorva.find_axis, lambda p: zorva.find_axes(p, 2), lambda p: zorva.overlay(p, zorva.find_axis(EXAMPLES[0]))):
        with pytest.raises(error) as raised:
            call(pixels)
        assert words in str(raised.value)
        assert not isinstance(raised.value, zorva.PictureError)


@pytest.mark.parametrize("shape, phrase", [
    ((1, 40000), "array: picture is 40000 pixels wide; the largest that can be decoded is 32768"),
    ((32769, 1), "array: picture is 32769 pixels high; the largest that can be decoded is 32768"),
    ((16385, 16384), "array: picture has 268451840 pixels; the largest that can be decoded has 268435456"),
])
def test_arrays_over_the_limits_give_the_tool_s_limit_phrase(shape, phrase):
    pixels = numpy.broadcast_to(numpy.uint8(7), shape)  # no memory behind it: refused before reading
    for call in (zorva.find_axis, lambda p: zorva.write_png("/nonexistent/never.png", p)):
        with pytest.raises(zorva.PictureError) as raised:
            call(pixels)
        assert (raised.value.path, raised.value.kind, raised.value.phrase, str(raised.value)) == (
            None, "overLimit", phrase, phrase)


@pytest.mark.parametrize("call, error, words", [
    (lambda: zorva.find_axis(EXAMPLES[0], search="diagonal"), ValueError, "'lines' or 'free', not 'diagonal'"),
    (lambda: zorva.find_axes(EXAMPLES[0], k=0), ValueError, "from 1 to 16, not 0"),
    (lambda: zorva.find_axes(EXAMPLES[0], k=17), ValueError, "from 1 to 16, not 17"),
    (lambda: zorva.find_axes(EXAMPLES[0], k=2.0), TypeError, "not float"),
    (lambda: zorva.find_axes(EXAMPLES[0], k=True), TypeError, "not bool"),
    (lambda: zorva.overlay(EXAMPLES[0], zorva.find_axis(EXAMPLES[0]), size=0), ValueError, "from 1 to 8192, not 0"),
    (lambda: zorva.overlay(EXAMPLES[0], zorva.find_axis(EXAMPLES[0]), size=8193), ValueError, "not 8193"),
    (lambda: zorva.overlay(EXAMPLES[0], {"axis": [0, 0, 1, 1]}), TypeError, "a zorva.Axis, not dict"),
    (lambda: zorva.read(numpy.zeros((4, 4), numpy.uint8)), TypeError, "a path, not ndarray"),
    (lambda: zorva.write_png("/nonexistent/folder/out.png", numpy.zeros((4, 4), numpy.uint8)), FileNotFoundError,
     "/nonexistent/folder/out.png: No such file or directory"),
    (lambda: zorva.write_png(3, numpy.zeros((4, 4), numpy.uint8)), TypeError, "not int"),
    (lambda: zorva.write_png("/tmp/x.png", [[0]]), TypeError, "a numpy array or a PIL.Image.Image, not list"),
    (lambda: zorva.write_png("/tmp/x.png", EXAMPLES[0]), TypeError, "a numpy array or a PIL.Image.Image, not str"),
    (lambda: zorva.write_png("/tmp/x.png", numpy.zeros((4, 4), numpy.int32)), TypeError, "not int32"),
    (lambda: zorva.write_png("/tmp/x.png", numpy.zeros((0, 4), numpy.uint8)), ValueError, "at least one pixel"),
])
def test_impossible_requests_are_refused_by_name(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_numpy_integers_serve_as_k_and_size():
    axes = zorva.find_axes(EXAMPLES[0], k=numpy.int64(2))
    assert len(axes) == 2
    assert zorva.overlay(EXAMPLES[0], axes[0], size=numpy.int32(50)).shape == (50, 50, 3)


def test_every_public_name_is_documented_and_typed():
    stub = pathlib.Path(zorva.__file__).with_suffix(".pyi").read_text()
    assert (pathlib.Path(zorva.__file__).parent / "py.typed").exists()
    for name in zorva.__all__:
        assert f"def {name}(" in stub or f"class {name}(" in stub or f"class {name}:" in stub, name
        doc = getattr(zorva, name).__doc__ or ""
        assert len(doc) > 100, name


@pytest.mark.parametrize("target, number, kind", [
    ("/dev/full", errno.ENOSPC, OSError),
    ("folder", errno.EISDIR, IsADirectoryError),
    ("no folder/out.png", errno.ENOENT, FileNotFoundError),
])
def test_write_png_keeps_the_system_s_errno(tmp_path, target, number, kind):
    (tmp_path / "folder").mkdir()
    path = target if target.startswith("/") else str(tmp_path / target)
    with pytest.raises(OSError) as raised:
        zorva.write_png(path, numpy.zeros((4, 4), numpy.uint8))
    assert (raised.value.errno, type(raised.value), raised.value.filename) == (number, kind, path)
    assert str(raised.value).endswith(f"{path}: {os.strerror(number)}: {path!r}")


def test_a_picture_over_the_memory_budget_is_refused_by_its_size_before_decoding(tmp_path):
    # 3000 x 3000 with a little noise: a 0.4 MB file whose whole decode and lines search take
    # about 120 MiB; the free search holds it reduced and fits.
    pixels = (numpy.random.default_rng(3).random((3000, 3000)) < 0.02).astype(numpy.uint8) * 200
    path = write_picture(tmp_path, "large.png", pixels)
    assert zorva.memory_budget() == zorva._zorva.default_memory_budget()
    try:
        zorva.set_memory_budget("16M")
        assert zorva.memory_budget() == 16 << 20
        for call in (lambda p: zorva.find_axis(p, search="lines"), zorva.read):
            with pytest.raises(zorva.PictureError) as raised:
                call(path)
            assert raised.value.kind == "overLimit" and raised.value.path == path
            assert raised.value.phrase.startswith("a picture of 3000 x 3000 pixels needs about ")
            assert raised.value.phrase.endswith(" more than the memory budget of 16 MiB (zorva.set_memory_budget)")
        assert zorva.find_axis(path, search="free").width == 3000
        zorva.set_memory_budget(1 << 30)
        assert zorva.find_axis(path, search="lines").width == 3000
    finally:
        zorva.set_memory_budget(None)
    assert zorva.memory_budget() == zorva._zorva.default_memory_budget()
    for size, error in (("15M", ValueError), ("2T", ValueError), ("lots", ValueError), (2.5, TypeError)):
        with pytest.raises(error):
            zorva.set_memory_budget(size)
