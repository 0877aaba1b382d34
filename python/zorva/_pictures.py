"""The pictures callers hold, turned into what the compiled part reads: a path, or a uint8 array of
(H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA whose pixels are those of a PNG file of the same picture.

A uint8 array in RGB order is handed over as it is, where it lies (any strides, no copy); every other
kind becomes such an array first, by the rule its docstring in zorva.find_axis states. PIL is never
imported here: a PIL image can only exist once its caller has imported PIL.Image.
"""

from __future__ import annotations

import os
import sys
from typing import Any

import numpy

channel_orders = ("rgb", "bgr")


def _shape_text(shape: tuple) -> str:
    return "(" + ", ".join(str(side) for side in shape) + ("," if len(shape) == 1 else "") + ")"


def _pil_image_type() -> Any:
    module = sys.modules.get("PIL.Image")
    return getattr(module, "Image", None) if module is not None else None


def _from_pil(image: Any) -> numpy.ndarray:
    """The pixels of a PIL image as the PNG decoder gives them for the PNG Pillow writes of it; modes
    Pillow cannot write as PNG as the mode Pillow converts them to for writing one."""
    mode = image.mode
    # Pillow writes a transparent colour, and a palette's alphas, as the PNG's tRNS chunk, which the
    # decoder turns into alpha: the same alpha comes from Pillow's conversion to RGBA.
    transparent = "transparency" in image.info and mode in ("1", "L", "P", "RGB")
    if mode == "P" and getattr(image.palette, "mode", "RGB") == "RGBA":
        transparent = True
    if transparent or mode in ("LA", "PA", "RGBa"):
        return numpy.asarray(image.convert("RGBA"))
    if mode == "La":
        return numpy.asarray(image.convert("LA").convert("RGBA"))  # Pillow has no La to RGBA
    if mode in ("1", "L", "RGB", "RGBA") or mode.startswith("I;16"):
        return numpy.asarray(image)  # bool, uint8 or 16-bit samples (any byte order) as they are
    if mode == "I":
        # Pillow writes 32-bit integers as 16-bit grey samples, each clipped to 0 to 65535.
        return numpy.clip(numpy.asarray(image), 0, 65535).astype(numpy.uint16)
    if mode == "F":
        return numpy.asarray(image.convert("L"))  # Pillow's own bytes for floats: clipped to 0..255, truncated
    return numpy.asarray(image.convert("RGB"))  # P, RGBX, CMYK, YCbCr, LAB, HSV


def _check_shape(array: numpy.ndarray) -> None:
    shaped = array.ndim == 2 or (array.ndim == 3 and array.shape[2] in (3, 4))
    if not shaped:
        raise ValueError("a picture array is (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA, not of shape "
                         + _shape_text(array.shape))
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise ValueError("a picture array needs at least one pixel, not shape " + _shape_text(array.shape))


def _bytes(array: numpy.ndarray) -> numpy.ndarray:
    """The array's samples as the bytes a PNG decoder gives for them."""
    kind, size = array.dtype.kind, array.dtype.itemsize
    if kind == "u" and size == 1:
        return array
    if kind == "u" and size == 2:
        # As the PNG decoder cuts a 16-bit sample to 8 bits: its high byte.
        return (array >> 8).astype(numpy.uint8)
    if kind == "b":
        # As a 1-bit grey PNG expands to 8 bits: 0 and 255.
        return array.astype(numpy.uint8) * numpy.uint8(255)
    if kind == "f":
        if numpy.isnan(array).any():
            raise ValueError("a float picture array holds NaN; its samples are 0 (black) to 1 (white)")
        scaled = array.astype(numpy.float64)  # the one copy worked in place: 0..1, then 256 levels
        numpy.clip(scaled, 0.0, 1.0, out=scaled)
        scaled *= 255.0
        return numpy.rint(scaled, out=scaled).astype(numpy.uint8)
    raise TypeError("a picture array is of dtype uint8, uint16, bool or float (0 to 1), not " + array.dtype.name)


def as_picture(picture: Any, channels: str = "rgb", paths: bool = True) -> Any:
    """The picture as the compiled part takes it: a path as given (where paths are taken), or a uint8
    array in RGB order."""
    if channels not in channel_orders:
        raise ValueError(f"channels is 'rgb' or 'bgr', not {channels!r}")
    if paths and isinstance(picture, (str, bytes, os.PathLike)):
        if channels != "rgb":
            raise ValueError("channels='bgr' is for arrays in OpenCV's order; a file's decoder knows its own")
        return picture
    image_type = _pil_image_type()
    if image_type is not None and isinstance(picture, image_type):
        if channels != "rgb":
            raise ValueError("channels='bgr' is for arrays in OpenCV's order; a PIL image knows its own")
        picture = _from_pil(picture)
    elif not isinstance(picture, numpy.ndarray):
        kinds = "a path, a numpy array or a PIL.Image.Image" if paths else "a numpy array or a PIL.Image.Image"
        raise TypeError(f"a picture is {kinds}, not {type(picture).__name__}")
    if picture.dtype.kind not in "ubf" or (picture.dtype.kind == "u" and picture.dtype.itemsize > 2):
        raise TypeError("a picture array is of dtype uint8, uint16, bool or float (0 to 1), not " + picture.dtype.name)
    _check_shape(picture)  # before any conversion, so a wrong shape costs no copy
    if channels == "bgr" and picture.ndim == 3:
        # OpenCV's BGR as a view in RGB order (no copy); BGRA as a copy with the alpha left last.
        picture = picture[..., ::-1] if picture.shape[2] == 3 else picture[..., [2, 1, 0, 3]]
    return _bytes(picture)
