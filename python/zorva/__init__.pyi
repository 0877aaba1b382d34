# Types of the zorva package, for editors and type checkers.
import os
from typing import Any, Dict, List, Literal, Optional, Protocol, Tuple, Union

import numpy
import numpy.typing

__version__: str
_zorva: Any  # the compiled part, reached by zorva.dask

def _whole_number(name: str, value: Any, largest: int) -> int: ...

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

# A PIL.Image.Image, told by what zorva uses of it, so that the stub needs no PIL installed.
class _PilImage(Protocol):
    @property
    def mode(self) -> str: ...
    def convert(self, mode: str) -> Any: ...

Picture = Union[_Path, numpy.ndarray, _PilImage]
Pixels = Union[numpy.ndarray, _PilImage]
Search = Literal["free", "lines"]
Channels = Literal["rgb", "bgr"]

class PictureError(ValueError):
    path: Optional[_Path]
    kind: str
    phrase: str

# A frozen dataclass; equality and hash leave out ms. Picture coordinates in pixels, x right, y down;
# angle in degrees from +x towards +y (0 right, 90 down).
class Axis:
    search: Search
    x1: float
    y1: float
    x2: float
    y2: float
    angle: float
    centre: Tuple[float, float]
    width: int
    height: int
    score: Optional[float]
    confidence: Optional[float]
    hits: Optional[int]
    edge_points: Optional[int]
    file: Optional[str]
    ms: float
    def __init__(self, search: Search, x1: float, y1: float, x2: float, y2: float, angle: float,
                 centre: Tuple[float, float], width: int, height: int, score: Optional[float] = ...,
                 confidence: Optional[float] = ..., hits: Optional[int] = ..., edge_points: Optional[int] = ...,
                 file: Optional[str] = ..., ms: float = ...) -> None: ...
    def as_dict(self) -> Dict[str, Any]: ...
    @classmethod
    def _from_record(cls, record: Dict[str, Any]) -> Axis: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

def find_axis(picture: Picture, search: Search = ..., channels: Channels = ...) -> Axis: ...
def find_axes(picture: Picture, k: int = ..., channels: Channels = ...) -> List[Axis]: ...
def read(path: _Path) -> numpy.typing.NDArray[numpy.uint8]: ...
def overlay(picture: Picture, axis: Union[Axis, List[Axis]], size: int = ..., channels: Channels = ...) -> numpy.typing.NDArray[numpy.uint8]: ...
def write_png(path: _Path, array: Pixels, channels: Channels = ...) -> None: ...
def memory_budget() -> int: ...
def set_memory_budget(size: Union[int, str, None]) -> None: ...

Segment = Union[Axis, Tuple[float, float, float, float], numpy.ndarray]
def score_axis(picture: Picture, segment: Segment, half_width: Optional[float] = ..., channels: Channels = ...) -> float: ...
def score_axes(picture: Picture, segments: List[Segment], half_widths: Optional[List[Optional[float]]] = ...,
               channels: Channels = ...) -> List[float]: ...
def symmetry_map(picture: Picture, segment: Segment, half_width: Optional[float] = ...,
                 channels: Channels = ...) -> numpy.typing.NDArray[numpy.float32]: ...
