"""ZORVA from Python: the axis of mirror symmetry of a picture.

The same decoders and searches as ``zorva-axis``, on files, NumPy arrays and PIL images. The free
search (the default) finds the dominant axis of a photo at any angle and position; ``search="lines"``
runs the window's search over its 50 fixed candidate lines, bit for bit what ``zorva-axis`` finds.

Examples
--------
>>> import zorva
>>> axis = zorva.find_axis("examples/butterfly.png")            # the free search
>>> axis.search, round(axis.angle, 1), axis.score > 0.5
('free', 90.0, True)
>>> zorva.find_axis("examples/butterfly.png", search="lines").hits   # the window's search
1672
>>> zorva.write_png("butterfly.axis.png", zorva.overlay("examples/butterfly.png", axis))

A picture is a path (``str``, ``bytes`` or ``os.PathLike``), a NumPy array ((H, W) grey, (H, W, 3)
RGB or (H, W, 4) RGBA; uint8, uint16, bool or float in 0 to 1; any strides; ``channels="bgr"`` for
OpenCV's order) or a ``PIL.Image.Image`` in any mode. Each is analysed exactly as the PNG file of
the same picture would be.

Every function lets go of the interpreter's lock while it decodes, analyses or draws, and keeps
nothing between calls, so threads (``concurrent.futures.ThreadPoolExecutor``) run pictures side by
side. ``zorva.dask`` runs collections on a Dask cluster. The whole API: docs/python.md.

The pictures a process decodes share one memory budget, as those of one ``zorva-axis`` run do
(``set_memory_budget``): a file whose picture would need more than the whole budget is refused by
its size before it is decoded, and one that fits waits while the others hold the budget.
"""

from __future__ import annotations

import dataclasses
import numbers
import operator
import os
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy

try:
    from . import _zorva
    from ._version import version as __version__
except ImportError as error:  # the source folder on the path instead of the built package
    raise ImportError(f"zorva's compiled part (_zorva) is missing beside {__file__}: import the built package "
                      "(build/python after a build, or the installed one)") from error
from ._pictures import as_picture

__all__ = ["Axis", "PictureError", "find_axis", "find_axes", "read", "overlay", "write_png", "memory_budget",
           "set_memory_budget", "score_axis", "score_axes", "symmetry_map"]

PictureError = _zorva.PictureError
PictureError.__module__ = "zorva"

Picture = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", numpy.ndarray, "PIL.Image.Image"]


@dataclasses.dataclass(frozen=True, repr=False)
class Axis:
    """One axis of mirror symmetry, as ``zorva-axis --json`` reports it; a frozen value.

    Coordinates are the picture's, in pixels: x from the left edge to the right, y from the top edge
    down. ``angle`` is in degrees, measured from the +x direction towards +y: 0 points right, 90
    points down (so, y being down, angles turn clockwise on the screen). The free search gives the
    direction of its segment, 0 up to 180; the lines search the angle of its winning candidate line,
    a multiple of 10 from -40 to 130.

    Attributes
    ----------
    search : {'free', 'lines'}
        The search that found it.
    x1, y1, x2, y2 : float
        The axis as a segment: the free search's covers the mirrored region, the lines search's is
        the window's 376-pixel segment.
    angle : float
        Degrees from +x towards +y (y down), as above.
    centre : tuple of float
        (x, y) of the axis's centre.
    width, height : int
        The picture's size.
    score : float or None
        The free search's match of the picture with its mirror image, 0 to 1; None for 'lines'.
    confidence : float or None
        The free search's judgement, 0 to 1, that people see this axis; None for 'lines'.
    hits, edge_points : int or None
        The lines search's winning hit count and the picture's edge points; None for 'free'.
    file : str or None
        The path as ``zorva-axis --json`` names it (bytes that are not UTF-8 as U+FFFD); None for an
        array or a PIL image.
    ms : float
        The analysis time in milliseconds. It is not part of equality or of the hash: the same
        picture gives equal axes however long it took.

    Notes
    -----
    Every float is the search's 32-bit result in the shortest decimal form ``zorva-axis`` writes, read
    back as ``json.loads`` reads it, so ``axis.angle == json.loads(line)["angle"]``. Axes compare,
    hash and pickle as values.

    Examples
    --------
    >>> a = zorva.find_axis("examples/butterfly.png", search="lines")
    >>> (a.x1, a.y1, a.x2, a.y2), a.angle
    ((90.26468, -122.0, 90.26468, 254.0), 90.0)
    >>> a == zorva.find_axis("examples/butterfly.png", search="lines")   # ms differs, equal still
    True
    """

    search: str
    x1: float
    y1: float
    x2: float
    y2: float
    angle: float
    centre: Tuple[float, float]
    width: int
    height: int
    score: Optional[float] = None
    confidence: Optional[float] = None
    hits: Optional[int] = None
    edge_points: Optional[int] = None
    file: Optional[str] = None
    ms: float = dataclasses.field(default=0.0, compare=False)

    @classmethod
    def _from_record(cls, record: Dict[str, Any]) -> "Axis":
        """The axis of an object ``zorva-axis --json --search SEARCH`` prints."""
        x1, y1, x2, y2 = record["axis"]
        x, y = record["centre"]
        return cls(search=record["search"], x1=x1, y1=y1, x2=x2, y2=y2, angle=record["angle"], centre=(x, y),
                   width=record["width"], height=record["height"], score=record.get("score"),
                   confidence=record.get("confidence"), hits=record.get("hits"),
                   edge_points=record.get("edgePoints"), file=record.get("file"), ms=record["ms"])

    def as_dict(self) -> Dict[str, Any]:
        """The object ``zorva-axis --json --search SEARCH`` prints for this picture, key for key and
        in its order (a fresh dict)."""
        record: Dict[str, Any] = {} if self.file is None else {"file": self.file}
        record.update(width=self.width, height=self.height)
        segment = [self.x1, self.y1, self.x2, self.y2]
        if self.search == "lines":
            record.update(edgePoints=self.edge_points, hits=self.hits, angle=self.angle, centre=list(self.centre),
                          axis=segment, search="lines")
        else:
            record.update(search=self.search, score=self.score, confidence=self.confidence, angle=self.angle,
                          centre=list(self.centre), axis=segment)
        record["ms"] = self.ms
        return record

    def __repr__(self) -> str:
        if self.search == "lines":
            found = f"hits={self.hits!r}, edge_points={self.edge_points!r}"
        else:
            found = f"score={self.score!r}, confidence={self.confidence!r}"
        return (f"zorva.Axis(search={self.search!r}, x1={self.x1!r}, y1={self.y1!r}, x2={self.x2!r}, "
                f"y2={self.y2!r}, angle={self.angle!r}, centre={self.centre!r}, {found}, ms={self.ms!r})")


def _whole_number(name: str, value: Any, largest: int) -> int:
    """value as an int (numpy's integers too); TypeError for anything else, bool included."""
    if isinstance(value, bool):
        raise TypeError(f"{name} is a whole number from 1 to {largest}, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} is a whole number from 1 to {largest}, not {type(value).__name__}") from None


def find_axis(picture: Picture, search: str = "free", channels: str = "rgb") -> Axis:
    """The axis of mirror symmetry of a picture.

    Parameters
    ----------
    picture : str, bytes, os.PathLike, numpy.ndarray or PIL.Image.Image
        A JPEG, PNG, BMP or TGA file (its content decides the format); or an array of shape (H, W)
        grey, (H, W, 3) RGB or (H, W, 4) RGBA, any strides, of dtype

        - uint8: the samples as they are;
        - uint16: each cut to its high byte (``v >> 8``), as the PNG decoder cuts 16-bit samples;
        - bool: False black (0), True white (255), as a 1-bit PNG;
        - float (any size): 0 black to 1 white, clipped to 0..1 first, ``round(v * 255)``
          (halves to even); NaN is refused;

        or a PIL image in any mode: those Pillow writes as PNG ('1', 'L', 'LA', 'P', 'RGB', 'RGBA',
        'I', 'I;16') give what that PNG gives; 'F' as Pillow's ``convert("L")`` makes it; 'La',
        'PA' and 'RGBa' as RGBA; every other mode (CMYK, YCbCr, LAB, HSV, RGBX) as
        ``convert("RGB")``. Each is analysed exactly as the PNG file of the same pixels would be.
        (``PIL.Image.open`` leaves a photo's EXIF orientation to ``PIL.ImageOps.exif_transpose``,
        where the decoders turn the file upright themselves.)
    search : {'free', 'lines'}, default 'free'
        'free': the dominant axis at any angle and position, for photos. 'lines': the window's
        search over its 50 fixed candidate lines, bit for bit what ``zorva-axis`` (whose default
        it is) and the window find.
    channels : {'rgb', 'bgr'}, default 'rgb'
        The order of an array's colour channels: 'bgr' for OpenCV's BGR and BGRA arrays. Grey
        arrays have none; files and PIL images know their own (only 'rgb' is taken with them).

    Returns
    -------
    Axis
        Its ``as_dict()`` is what ``zorva-axis --json --search SEARCH`` prints for the file.

    Raises
    ------
    FileNotFoundError
        Nothing at the path.
    zorva.PictureError
        A ValueError: the file cannot be read or is over the tool's limits (its ``.path``, ``.kind``
        and ``.phrase`` say why), or an array is over the limits.
    TypeError
        The picture is neither a path, an array nor a PIL image, or the array's dtype is another.
    ValueError
        The array is empty, of another shape, or a float array holds NaN; search or channels is
        none of the values above.

    Examples
    --------
    >>> axis = zorva.find_axis("examples/butterfly.png")
    >>> axis.search, round(axis.angle, 1), round(axis.centre[0])
    ('free', 90.0, 90)
    >>> zorva.find_axis("examples/butterfly.png", search="lines").hits
    1672

    An array of the same pixels, in any of the kinds above, gives the same axis:

    >>> rgba = zorva.read("examples/butterfly.png")
    >>> zorva.find_axis(rgba[..., 2::-1], channels="bgr") == zorva.find_axis(rgba[..., :3])
    True
    >>> zorva.find_axis(rgba / 255.0).angle == zorva.find_axis(rgba).angle
    True
    """
    return Axis._from_record(_zorva.analyse(as_picture(picture, channels), search, 1)[0])


def find_axes(picture: Picture, k: int = 3, channels: str = "rgb") -> List[Axis]:
    """The k most likely distinct axes of the free search, best first.

    Parameters
    ----------
    picture : str, bytes, os.PathLike, numpy.ndarray or PIL.Image.Image
        As for `find_axis`.
    k : int, default 3
        How many axes, 1 to 16 (as ``zorva-axis --search free --axes K``); fewer come back when the
        picture has fewer.
    channels : {'rgb', 'bgr'}, default 'rgb'
        As for `find_axis`.

    Returns
    -------
    list of Axis
        Search 'free', the first the one ``find_axis(picture)`` gives. Their axis, angle, score and
        confidence are the entries of the 'axes' list of ``zorva-axis --json --search free --axes K``;
        each ``as_dict()`` is that command's main object as it would be with that axis first. All
        share the one search's ms.

    Raises
    ------
    FileNotFoundError, zorva.PictureError, TypeError, ValueError
        As for `find_axis`; ValueError also for k outside 1 to 16, TypeError for a k that is no
        whole number.

    Examples
    --------
    >>> axes = zorva.find_axes("examples/kite.bmp", k=2)
    >>> len(axes), axes[0] == zorva.find_axis("examples/kite.bmp")
    (2, True)
    """
    k = _whole_number("k", k, _zorva.largest_axis_count)
    if not 1 <= k <= _zorva.largest_axis_count:
        raise ValueError(f"k is a whole number from 1 to {_zorva.largest_axis_count}, not {k}")
    return [Axis._from_record(found) for found in _zorva.analyse(as_picture(picture, channels), "free", k)]


def read(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> numpy.ndarray:
    """Decodes a picture file with the tool's decoders.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        A JPEG, PNG, BMP or TGA file; its content decides the format.

    Returns
    -------
    numpy.ndarray
        (H, W, 4) uint8, RGBA (alpha 255 where the file has none; grey as R = G = B; 16-bit
        samples cut to their high byte). ``find_axis`` on it finds what ``find_axis`` on the path
        finds.

    Raises
    ------
    FileNotFoundError
        Nothing at the path.
    zorva.PictureError
        The file cannot be read or decoded (``.path``, ``.kind``, ``.phrase``).
    TypeError
        path is not a path.

    Examples
    --------
    >>> pixels = zorva.read("examples/kite.bmp")
    >>> pixels.shape, pixels.dtype
    ((150, 150, 4), dtype('uint8'))
    """
    return _zorva.read(path)


def overlay(picture: Picture, axis: Union[Axis, List[Axis]], size: int = _zorva.default_overlay_side,
            channels: str = "rgb") -> numpy.ndarray:
    """The whole picture with the axis drawn across it, as ``zorva-axis --overlay`` draws it.

    The picture is scaled down with an area filter so its longer side is at most size pixels
    (smaller pictures keep their size); the axis is dashed white and red, the lines search's drawn
    across the whole picture, the free search's as the segment found. Given a list of axes (as
    `find_axes` gives them), it draws every one, the first (the most likely) last so nothing covers
    it, each labelled with its rank and confidence, as ``zorva-axis --overlay --axes K`` does.

    Parameters
    ----------
    picture : str, bytes, os.PathLike, numpy.ndarray or PIL.Image.Image
        As for `find_axis` (normally the picture the axis came from).
    axis : Axis or list of Axis
        From `find_axis` or `find_axes`.
    size : int, default 1024
        The longest side of the overlay, 1 to 8192 (as ``--overlay-size``).
    channels : {'rgb', 'bgr'}, default 'rgb'
        As for `find_axis`; the overlay returned is RGB either way.

    Returns
    -------
    numpy.ndarray
        (H, W, 3) uint8 RGB, the pixels ``zorva-axis --overlay`` writes.

    Raises
    ------
    FileNotFoundError, zorva.PictureError, TypeError, ValueError
        As for `find_axis`; TypeError also when axis is no `Axis` or list of them, ValueError for
        size outside 1 to 8192.

    Examples
    --------
    >>> kite = zorva.find_axis("examples/kite.bmp")
    >>> zorva.overlay("examples/kite.bmp", kite, size=100).shape
    (100, 100, 3)
    """
    several = isinstance(axis, (list, tuple))
    if several and not all(isinstance(each, Axis) for each in axis):
        raise TypeError("axis is a zorva.Axis or a list of them")
    if not several and not isinstance(axis, Axis):
        raise TypeError(f"axis is a zorva.Axis, not {type(axis).__name__}")
    size = _whole_number("size", size, _zorva.largest_overlay_side)
    if not 1 <= size <= _zorva.largest_overlay_side:
        raise ValueError(f"size is a whole number from 1 to {_zorva.largest_overlay_side}, not {size}")
    if several:
        ranked = [(each.search, each.x1, each.y1, each.x2, each.y2, each.confidence) for each in axis]
        return _zorva.overlay_ranked(as_picture(picture, channels), ranked, size)
    return _zorva.overlay(as_picture(picture, channels), axis.search, axis.x1, axis.y1, axis.x2, axis.y2, size)


def write_png(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], array: Any, channels: str = "rgb") -> None:
    """Writes pixels as an 8-bit RGB PNG file with the tool's PNG writer.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file to write (replaced if it exists).
    array : numpy.ndarray or PIL.Image.Image
        Any array or PIL image `find_axis` takes, such as `overlay` returns; an alpha channel is
        not written.
    channels : {'rgb', 'bgr'}, default 'rgb'
        As for `find_axis`.

    Raises
    ------
    FileNotFoundError, PermissionError or OSError
        The file cannot be made or written.
    TypeError
        array is no array or PIL image, or of another dtype.
    ValueError
        The array is empty, of another shape, or holds NaN.
    zorva.PictureError
        The array is over the tool's limits.

    Examples
    --------
    >>> zorva.write_png("grey.png", numpy.full((16, 16), 0.5))
    >>> zorva.read("grey.png")[0, 0]
    array([128, 128, 128, 255], dtype=uint8)
    """
    _zorva.write_png(path, as_picture(array, channels, paths=False))


def memory_budget() -> int:
    """The memory budget that the pictures this process decodes from files share.

    The default is zorva-axis's: a quarter of the memory the process may have (its control group's
    limit where one is set), at most 4 GiB. `set_memory_budget` changes it.

    Returns
    -------
    int
        The budget in bytes.

    Raises
    ------
    Nothing.

    Examples
    --------
    >>> zorva.memory_budget() >= 16 << 20
    True
    """
    return _zorva.memory_budget()


def set_memory_budget(size: Union[int, str, None]) -> None:
    """Sets the memory budget of the pictures this process decodes from files, as
    ``zorva-axis --memory-budget`` does for one run.

    A picture whose decoding and search would need more than the whole budget (judged from its
    header, before anything large is taken) is refused with a `PictureError` of kind 'overLimit'
    naming its size and the budget; pictures that fit wait, in threads, until the others leave room.
    Calls already running keep the budget they started with. Arrays and PIL images are not counted:
    their pixels are the caller's already.

    Parameters
    ----------
    size : int, str or None
        Bytes, or a size as --memory-budget takes it ('512M', '4G'), from 16 MiB to 1 TiB; None for
        the default.

    Returns
    -------
    None

    Raises
    ------
    ValueError
        The size is no size, or outside 16 MiB to 1 TiB.
    TypeError
        size is neither an int, a str nor None.

    Examples
    --------
    >>> zorva.set_memory_budget("2G")
    >>> zorva.memory_budget()
    2147483648
    >>> zorva.set_memory_budget(None)  # the default again
    """
    if size is None:
        size = _zorva.default_memory_budget()
    elif isinstance(size, str):
        parsed = _zorva.parse_memory_size(size)
        if parsed is None:
            raise ValueError(f"a memory budget is a size such as 512M or 4G, not {size!r}")
        size = parsed
    elif isinstance(size, bool) or not isinstance(size, int):
        raise TypeError(f"a memory budget is bytes (int) or a size such as '512M', not {type(size).__name__}")
    if not _zorva.smallest_memory_budget <= size <= _zorva.largest_memory_budget:
        raise ValueError(f"a memory budget is from 16M to 1T, not {size} bytes")
    _zorva.set_memory_budget(size, "zorva.set_memory_budget")


def _segment(segment: Any) -> Tuple[float, float, float, float]:
    """(x1, y1, x2, y2) of an Axis or of four real numbers; TypeError for anything else."""
    if isinstance(segment, Axis):
        return (segment.x1, segment.y1, segment.x2, segment.y2)
    if isinstance(segment, (str, bytes)) or not hasattr(segment, "__len__"):
        raise TypeError(f"a segment is a zorva.Axis or (x1, y1, x2, y2), not {type(segment).__name__}")
    if len(segment) != 4:
        raise ValueError(f"a segment is (x1, y1, x2, y2): four numbers, not {len(segment)}")
    return tuple(_real(f"the segment's {name}", value) for name, value in zip(("x1", "y1", "x2", "y2"), segment))


def _real(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (numbers.Real, numpy.number)) or isinstance(value, numpy.complexfloating):
        raise TypeError(f"{name} is a number, not {type(value).__name__}")
    return float(value)


def _half_width(value: Any) -> Optional[float]:
    return None if value is None else _real("half_width", value)


def score_axis(picture: Picture, segment: Any, half_width: Optional[float] = None, channels: str = "rgb") -> float:
    """How well the picture mirrors across an axis you already have, from 0 to 1.

    The score is taken on the axis's region: a rectangle centred on the segment's centre with the
    segment along its middle, as long as the segment (cut at the picture's border) and reaching
    half_width pixels to each side of it, or as far as the picture reaches on the nearer side. A
    place whose mirror image lies outside the picture takes no part. 1 is a perfect mirror image, 0
    nothing mirrored; the scale is the same on every picture and at every size (a picture and the
    same picture at twice the size score within 0.02 of each other), and a picture turned by quarter
    turns, or stored turned with its EXIF orientation, scores the same. It is what
    ``zorva-axis --score-axis X1,Y1,X2,Y2[,HALFWIDTH]`` prints.

    Parameters
    ----------
    picture : str, bytes, os.PathLike, numpy.ndarray or PIL.Image.Image
        As for `find_axis`.
    segment : Axis or sequence of 4 numbers
        (x1, y1, x2, y2) in picture pixels (pixel centres at whole numbers, x right, y down).
    half_width : float, optional
        How far the region reaches across the axis on each side, in pixels; None: as far as the
        picture allows on the nearer side.
    channels : {'rgb', 'bgr'}, default 'rgb'
        As for `find_axis`.

    Returns
    -------
    float

    Raises
    ------
    FileNotFoundError, zorva.PictureError, TypeError
        As for `find_axis`; TypeError also for a segment or half-width that is no number.
    ValueError
        A segment of no length, an end or half-width that is NaN or infinite, a half-width that is
        not positive, or a segment wholly outside the picture (the message says which).

    Examples
    --------
    >>> round(zorva.score_axis("examples/butterfly.png", (90, 20, 90, 165)), 2) > 0.5
    True
    """
    return score_axes(picture, [segment], None if half_width is None else [half_width], channels)[0]


def score_axes(picture: Picture, segments: Any, half_widths: Any = None, channels: str = "rgb") -> List[float]:
    """The scores of several axes on one picture, decoded once; as `score_axis` scores each.

    Parameters
    ----------
    picture : str, bytes, os.PathLike, numpy.ndarray or PIL.Image.Image
        As for `find_axis`.
    segments : sequence of Axis or of (x1, y1, x2, y2)
        The axes, at most 4096.
    half_widths : sequence of float or None, optional
        One per segment (None in it: as far as the picture allows); None: all as far as it allows.
    channels : {'rgb', 'bgr'}, default 'rgb'
        As for `find_axis`.

    Returns
    -------
    list of float
        In the order of segments.

    Raises
    ------
    FileNotFoundError, zorva.PictureError, TypeError, ValueError
        As for `score_axis`, the message naming the axis by its place (from 1); ValueError also when
        half_widths is not as long as segments.

    Examples
    --------
    >>> upright, tilted = zorva.score_axes("examples/butterfly.png", [(90, 20, 90, 165), (70, 20, 110, 165)])
    >>> upright > tilted
    True
    """
    if isinstance(segments, (str, bytes, Axis)) or not hasattr(segments, "__len__"):
        raise TypeError(f"segments is a sequence of segments, not {type(segments).__name__}")
    if len(segments) > _zorva.most_scored_axes:
        raise ValueError(f"at most {_zorva.most_scored_axes} axes are scored at once, not {len(segments)}")
    if half_widths is None:
        widths = [None] * len(segments)
    else:
        if isinstance(half_widths, (str, bytes)) or not hasattr(half_widths, "__len__"):
            raise TypeError(f"half_widths is a sequence of numbers or None, not {type(half_widths).__name__}")
        if len(half_widths) != len(segments):
            raise ValueError(f"half_widths has {len(half_widths)} entries for {len(segments)} segments")
        widths = [_half_width(width) for width in half_widths]
    axes = [_segment(segment) + (width,) for segment, width in zip(segments, widths)]
    return _zorva.score_axes(as_picture(picture, channels), axes)


def symmetry_map(picture: Picture, segment: Any, half_width: Optional[float] = None, channels: str = "rgb") -> numpy.ndarray:
    """Where the picture mirrors across an axis: how well each place of its region matches its mirror image.

    Parameters
    ----------
    picture, segment, half_width, channels
        As for `score_axis`.

    Returns
    -------
    numpy.ndarray
        float32, (rows, columns): rows along the axis from (x1, y1) to (x2, y2), columns across it
        from the side of (-dy, dx) to that of (dy, -dx), (dx, dy) the direction from (x1, y1) to
        (x2, y2): for an axis pointing down the picture, its left first. Values from 0 (no match) to 1; NaN
        where the place or its mirror image lies outside the picture. Each row is symmetric about its
        middle. About 64 x 64 for a square region; the grid's steps along and across are equal.
        ``zorva-axis --map`` draws it.

    Raises
    ------
    As for `score_axis`.

    Examples
    --------
    >>> grid = zorva.symmetry_map("examples/butterfly.png", (90, 20, 90, 165))
    >>> grid.dtype, bool((grid[:, ::-1] == grid)[~numpy.isnan(grid)].all())
    (dtype('float32'), True)
    """
    x1, y1, x2, y2 = _segment(segment)
    return _zorva.symmetry_map(as_picture(picture, channels), x1, y1, x2, y2, _half_width(half_width))
