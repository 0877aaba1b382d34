"""Random arrays of every shape, dtype and stride: each either gives zorva-axis's answer for the PNG
file holding the same picture (16-bit samples as a 16-bit PNG, a bool mask as a 1-bit one, floats by
their rule), or raises the documented error."""

import hypothesis
import hypothesis.extra.numpy as hnp
import hypothesis.strategies as st
import numpy
import pytest

import zorva
from conftest import cli_objects, png_bytes, without

dtypes = st.sampled_from([numpy.uint8] * 4 + [numpy.uint16, numpy.float32, numpy.float64, bool] * 2 +
                         [numpy.int8, numpy.int64, numpy.uint32])
shapes = st.one_of(
    hnp.array_shapes(min_dims=2, max_dims=2, min_side=0, max_side=48),
    st.tuples(st.integers(0, 48), st.integers(0, 48), st.sampled_from([1, 2, 3, 4, 5])),
    hnp.array_shapes(min_dims=1, max_dims=4, min_side=1, max_side=6),
)


@st.composite
def arrays(draw):
    """An array reached the ways callers reach them: a slice with steps, a reversal, a transposition,
    a Fortran-ordered copy, or a broadcast."""
    dtype = draw(dtypes)
    shape = draw(shapes)
    steps = [draw(st.sampled_from([1, 1, 2, 3, -1])) for _ in shape]
    base_shape = tuple(max(1, side * abs(step)) if side else 0 for side, step in zip(shape, steps))
    base = draw(hnp.arrays(dtype, base_shape, elements=hnp.from_dtype(numpy.dtype(dtype), allow_nan=False)
                           if numpy.dtype(dtype).kind == "f" else None))
    view = base[tuple(slice(None, None, step) for step in steps)]
    view = view[tuple(slice(0, side) for side in shape)]
    form = draw(st.sampled_from(["as is", "fortran", "swapped", "broadcast"]))
    if form == "fortran":
        view = numpy.asfortranarray(view)
    elif form == "swapped" and view.ndim >= 2:
        view = view.swapaxes(0, 1)
    elif form == "broadcast" and view.ndim >= 2 and view.shape[0]:
        view = numpy.broadcast_to(view[:1], view.shape)
    return view


@hypothesis.settings(max_examples=60, deadline=None)
@hypothesis.given(pixels=arrays(), search=st.sampled_from(["lines", "free"]))
def test_an_array_gives_the_tool_s_answer_or_the_documented_error(tmp_path_factory, pixels, search):
    shaped = pixels.ndim == 2 or (pixels.ndim == 3 and pixels.shape[2] in (3, 4))
    if pixels.dtype not in (numpy.uint8, numpy.uint16, numpy.float32, numpy.float64, bool):
        with pytest.raises(TypeError, match="dtype uint8, uint16, bool or float \\(0 to 1\\), not " + pixels.dtype.name):
            zorva.find_axis(pixels, search=search)
    elif not shaped:
        with pytest.raises(ValueError, match="not of shape"):
            zorva.find_axis(pixels, search=search)
    elif pixels.size == 0:
        with pytest.raises(ValueError, match="at least one pixel"):
            zorva.find_axis(pixels, search=search)
    else:
        path = tmp_path_factory.mktemp("picture") / "picture.png"
        if pixels.dtype.kind == "f":  # 0 black to 1 white, clipped, to the nearest of 256 levels
            path.write_bytes(png_bytes(numpy.rint(numpy.clip(pixels.astype(numpy.float64), 0, 1) * 255).astype(numpy.uint8)))
        else:
            path.write_bytes(png_bytes(pixels))
        [cli] = cli_objects([str(path)], "--search", search)
        assert without(zorva.find_axis(pixels, search=search).as_dict()) == without(cli, "file")
