"""ZORVA from Python: the axis of mirror symmetry of a picture.

The same decoders and searches as ``zorva-axis``, on files or on NumPy arrays::

    import zorva
    axis = zorva.find_axis("photo.jpg", search="free")
    print(axis.angle, axis.score, axis.as_dict())
    zorva.write_png("photo.axis.png", zorva.overlay("photo.jpg", axis))

A picture is a path (``str``, ``bytes`` or ``os.PathLike``) or a ``uint8`` array: (H, W) grey,
(H, W, 3) RGB or (H, W, 4) RGBA, with any strides (slices, views, Fortran order). An array is
analysed exactly as a file holding the same pixels would be.

Every function lets go of the interpreter's lock while it decodes, analyses or draws, and keeps
nothing between calls, so threads (``concurrent.futures.ThreadPoolExecutor``) run pictures side by
side. ``zorva.dask`` runs collections on a Dask cluster.

The pictures a process decodes share one memory budget, as those of one ``zorva-axis`` run do
(``set_memory_budget``): a file whose picture would need more than the whole budget is refused by
its size before it is decoded, and one that fits waits while the others hold the budget.
"""

from __future__ import annotations

import operator
import os
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy

try:
    from . import _zorva
except ImportError as error:  # the source folder on the path instead of the built package
    raise ImportError(f"zorva's compiled part (_zorva) is missing beside {__file__}: import the built package "
                      "(build/python after a build, or the installed one)") from error

__all__ = ["Axis", "PictureError", "find_axis", "find_axes", "read", "overlay", "write_png", "memory_budget",
           "set_memory_budget"]

PictureError = _zorva.PictureError
PictureError.__module__ = "zorva"

Picture = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", numpy.ndarray]


class Axis:
    """One axis of mirror symmetry, as ``zorva-axis --json`` reports it; immutable.

    Fields: ``x1, y1, x2, y2`` (the axis as a segment in picture coordinates: x to the right, y
    down), ``angle`` (degrees), ``centre`` ((x, y)), ``score`` (the free search's, 0 to 1; None for
    the lines search), ``confidence`` (the free search's judgement, 0 to 1, that this is an axis
    people see, where the search gives one; None otherwise), ``hits`` and ``edge_points`` (the lines search's; None for the free search),
    ``ms`` (the analysis time in milliseconds), ``search`` ('lines' or 'free'), ``width`` and
    ``height`` of the picture, and ``file`` (the path as the JSON names it; None for an array).

    ``as_dict()`` is the object ``zorva-axis --json --search SEARCH`` prints for the picture, key for
    key and float for float (each float is the 32-bit result in its shortest decimal form, read back
    as ``json.loads`` reads it). Made by ``find_axis`` and ``find_axes``, not by hand. Two axes are
    equal when all their fields are, the measured ``ms`` included; axes can be hashed and pickled.
    """

    __slots__ = ("_object",)

    def __init__(self, _object: Dict[str, Any]) -> None:
        # A copy of its own, lists included, so that nothing the caller keeps can change it.
        object.__setattr__(self, "_object", {key: list(value) if isinstance(value, list) else value
                                             for key, value in _object.items()})

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError("zorva.Axis is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError("zorva.Axis is immutable")

    def __reduce__(self):
        return (Axis, (self.as_dict(),))

    @property
    def x1(self) -> float:
        return self._object["axis"][0]

    @property
    def y1(self) -> float:
        return self._object["axis"][1]

    @property
    def x2(self) -> float:
        return self._object["axis"][2]

    @property
    def y2(self) -> float:
        return self._object["axis"][3]

    @property
    def angle(self) -> float:
        return self._object["angle"]

    @property
    def centre(self) -> Tuple[float, float]:
        x, y = self._object["centre"]
        return (x, y)

    @property
    def score(self) -> Optional[float]:
        return self._object.get("score")

    @property
    def confidence(self) -> Optional[float]:
        return self._object.get("confidence")

    @property
    def hits(self) -> Optional[int]:
        return self._object.get("hits")

    @property
    def edge_points(self) -> Optional[int]:
        return self._object.get("edgePoints")

    @property
    def ms(self) -> float:
        return self._object["ms"]

    @property
    def search(self) -> str:
        return self._object["search"]

    @property
    def width(self) -> int:
        return self._object["width"]

    @property
    def height(self) -> int:
        return self._object["height"]

    @property
    def file(self) -> Optional[str]:
        return self._object.get("file")

    def as_dict(self) -> Dict[str, Any]:
        """The object ``zorva-axis --json --search SEARCH`` prints for this picture (a fresh copy)."""
        return {key: list(value) if isinstance(value, list) else value for key, value in self._object.items()}

    def _key(self) -> Tuple[Any, ...]:
        return tuple((key, tuple(value) if isinstance(value, list) else value) for key, value in self._object.items())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Axis):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __repr__(self) -> str:
        if self.search == "free":
            found = f"score={self.score!r}" + (f", confidence={self.confidence!r}" if self.confidence is not None else "")
        else:
            found = f"hits={self.hits!r}, edge_points={self.edge_points!r}"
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


def find_axis(picture: Picture, search: str = "lines") -> Axis:
    """The axis of mirror symmetry of a picture.

    Arguments:
        picture: a path (str, bytes or os.PathLike) of a JPEG, PNG, BMP or TGA file, or a uint8
            numpy array: (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA, any strides.
        search: 'lines' (the default: the window's search over its 50 fixed candidate lines, bit
            for bit what ``zorva-axis`` finds) or 'free' (the dominant axis at any angle and
            position, for photos).

    Returns:
        a zorva.Axis, whose as_dict() is what ``zorva-axis --json --search SEARCH`` prints.

    Raises:
        FileNotFoundError: nothing at the path.
        zorva.PictureError (a ValueError): the file cannot be read or is over the tool's limits
            (its .path, .kind and .phrase say why); an array over the limits.
        TypeError: the picture is neither a path nor an array, or the array is not uint8.
        ValueError: the array is empty or of another shape; search is neither 'lines' nor 'free'.

    Example:
        >>> axis = zorva.find_axis("examples/butterfly.png")
        >>> axis.angle, axis.hits
        (90.0, 1672)
    """
    return Axis(_zorva.analyse(picture, search, 1)[0])


def find_axes(picture: Picture, k: int = 3) -> List[Axis]:
    """The k strongest distinct axes of the free search, best first.

    Arguments:
        picture: a path or a uint8 array, as for find_axis.
        k: how many axes, 1 to 16 (as ``zorva-axis --search free --axes K``); fewer come back when
            the picture has fewer.

    Returns:
        a list of zorva.Axis (search 'free'), the first the one find_axis(picture, 'free') gives.
        Their axis, angle and score are the entries of the 'axes' list of
        ``zorva-axis --json --search free --axes K``; each as_dict() is that command's main object
        as it would be with that axis first. All share the one search's ms.

    Raises:
        the errors of find_axis, and ValueError for k outside 1 to 16.

    Example:
        >>> for axis in zorva.find_axes("photo.jpg", k=3):
        ...     print(axis.angle, axis.score)
    """
    k = _whole_number("k", k, _zorva.largest_axis_count)
    if not 1 <= k <= _zorva.largest_axis_count:
        raise ValueError(f"k is a whole number from 1 to {_zorva.largest_axis_count}, not {k}")
    return [Axis(found) for found in _zorva.analyse(picture, "free", k)]


def read(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> numpy.ndarray:
    """Decodes a picture file with the tool's decoders.

    Arguments:
        path: a JPEG, PNG, BMP or TGA file (str, bytes or os.PathLike); content decides the format.

    Returns:
        an (H, W, 4) uint8 array, RGBA (alpha 255 where the file has none; grey as R = G = B).
        find_axis on it finds what find_axis on the path finds.

    Raises:
        FileNotFoundError: nothing at the path.
        zorva.PictureError: the file cannot be read or decoded (.path, .kind, .phrase).
        TypeError: path is not a path.

    Example:
        >>> pixels = zorva.read("examples/kite.bmp")
        >>> pixels.shape
        (150, 150, 4)
    """
    return _zorva.read(path)


def overlay(picture: Picture, axis: Axis, size: int = _zorva.default_overlay_side) -> numpy.ndarray:
    """The whole picture with the axis drawn across it, as ``zorva-axis --overlay`` draws it.

    The picture is scaled down with an area filter so its longer side is at most size pixels
    (smaller pictures keep their size); the axis is dashed white and red, the lines search's drawn
    across the whole picture, the free search's as the segment found.

    Arguments:
        picture: a path or a uint8 array, as for find_axis (normally the one the axis came from).
        axis: a zorva.Axis from find_axis or find_axes.
        size: the longest side of the overlay, 1 to 8192 (default 1024, as --overlay-size).

    Returns:
        an (H, W, 3) uint8 RGB array, the pixels zorva-axis --overlay writes.

    Raises:
        the errors of find_axis; TypeError when axis is no zorva.Axis; ValueError for size outside
        1 to 8192.

    Example:
        >>> zorva.write_png("out.png", zorva.overlay("photo.jpg", zorva.find_axis("photo.jpg")))
    """
    if not isinstance(axis, Axis):
        raise TypeError(f"axis is a zorva.Axis, not {type(axis).__name__}")
    size = _whole_number("size", size, _zorva.largest_overlay_side)
    if not 1 <= size <= _zorva.largest_overlay_side:
        raise ValueError(f"size is a whole number from 1 to {_zorva.largest_overlay_side}, not {size}")
    return _zorva.overlay(picture, axis.search, axis.x1, axis.y1, axis.x2, axis.y2, size)


def write_png(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], array: numpy.ndarray) -> None:
    """Writes an array as an 8-bit RGB PNG file with the tool's PNG writer.

    Arguments:
        path: the file to write (replaced if it exists).
        array: uint8, (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA (its alpha is not written),
            any strides, as overlay returns it.

    Raises:
        FileNotFoundError, PermissionError or OSError: the file cannot be made or written.
        TypeError: array is no uint8 numpy array.
        ValueError: the array is empty or of another shape.
        zorva.PictureError: the array is over the tool's limits.

    Example:
        >>> zorva.write_png("grey.png", numpy.full((16, 16), 128, numpy.uint8))
    """
    _zorva.write_png(path, array)


def memory_budget() -> int:
    """The memory budget, in bytes, that the pictures this process decodes from files share.

    The default is zorva-axis's: a quarter of the memory the process may have (its control group's
    limit where one is set), at most 4 GiB.
    """
    return _zorva.memory_budget()


def set_memory_budget(size: Union[int, str, None]) -> None:
    """Sets the memory budget of the pictures this process decodes from files, as
    ``zorva-axis --memory-budget`` does for one run.

    A picture whose decoding and search would need more than the whole budget (judged from its
    header, before anything large is taken) is refused with a zorva.PictureError of kind 'overLimit'
    naming its size and the budget; pictures that fit wait, in threads, until the others leave room.
    Calls already running keep the budget they started with. Arrays are not counted: their pixels are
    the caller's.

    Arguments:
        size: bytes (an int) or a size as --memory-budget takes it ('512M', '4G'), from 16 MiB to
            1 TiB; None for the default.

    Raises:
        ValueError: the size is no size, or outside 16 MiB to 1 TiB.
        TypeError: size is neither an int, a str nor None.

    Example:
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
