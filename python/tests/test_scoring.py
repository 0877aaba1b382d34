"""Scoring an axis the caller has: zorva.score_axis, score_axes and symmetry_map against pictures
mirrored by construction and against zorva-axis --score-axis."""

import json
import math
import os
import subprocess

import numpy
import pytest

import zorva
from conftest import EXAMPLES, zorva_axis_path

BUTTERFLY = EXAMPLES[0]


def mirrored(width=161, height=121):
    """A smooth colour texture mirrored about the upright line x = (width - 1) / 2."""
    x = numpy.abs(numpy.arange(width) - (width - 1) / 2)[None, :]
    y = numpy.arange(height)[:, None]
    channels = [128 + 60 * numpy.sin(0.05 * (k + 1) * x + 0.07 * y + k) * numpy.cos(0.031 * y - 0.04 * x * k) for k in range(3)]
    return numpy.clip(numpy.stack(channels, axis=2), 0, 255).astype(numpy.uint8)


def test_a_mirror_image_scores_one_and_less_as_the_axis_moves():
    picture = mirrored()
    assert zorva.score_axis(picture, (80, 0, 80, 120)) > 0.99
    shifted = zorva.score_axes(picture, [(80 + d, 0, 80 + d, 120) for d in (0, 2, 4, 8, 16)])
    assert shifted == sorted(shifted, reverse=True) and len(set(shifted)) == 5
    # The region reaching out of the picture weighs only what is inside: still a mirror image.
    assert zorva.score_axis(picture, (80, -300, 80, 60), half_width=500) > 0.99


def test_axes_and_half_widths_as_given():
    axis = zorva.find_axis(BUTTERFLY)
    segment = (axis.x1, axis.y1, axis.x2, axis.y2)
    assert zorva.score_axis(BUTTERFLY, axis) == zorva.score_axis(BUTTERFLY, segment)
    assert zorva.score_axis(BUTTERFLY, numpy.array(segment), half_width=numpy.float32(30)) == \
        zorva.score_axis(BUTTERFLY, segment, 30.0)
    both = zorva.score_axes(BUTTERFLY, [segment, segment], [None, 30])
    assert both == [zorva.score_axis(BUTTERFLY, segment), zorva.score_axis(BUTTERFLY, segment, 30)]
    assert zorva.score_axes(BUTTERFLY, []) == []


def test_python_and_the_tool_give_the_same_scores(tmp_path):
    axes = [(90, 20, 90, 165, None), (70.5, 20, 110, 165.25, 40), (0, 0, 179, 182, 12.5)]
    arguments = []
    for axis in axes:
        arguments += ["--score-axis", ",".join(repr(v) for v in axis if v is not None)]
    done = subprocess.run([zorva_axis_path(), "--json", *arguments, BUTTERFLY], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    record = json.loads(done.stdout)
    python = zorva.score_axes(BUTTERFLY, [axis[:4] for axis in axes], [axis[4] for axis in axes])
    assert [scored["score"] for scored in record["scored"]] == python
    # The list of a collection gives the same.
    listed = tmp_path / "axes.jsonl"
    listed.write_text(json.dumps({"file": BUTTERFLY, "axes": [list(axis) for axis in axes]}) + "\n")
    done = subprocess.run([zorva_axis_path(), "--json", "--score-axes", str(listed)], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert [scored["score"] for scored in json.loads(done.stdout)["scored"]] == python


def test_the_map_is_symmetric_and_empty_outside_the_picture():
    grid = zorva.symmetry_map(mirrored(), (80, 0, 80, 120), half_width=160)
    assert grid.dtype == numpy.float32 and grid.ndim == 2
    inside = ~numpy.isnan(grid)
    assert inside.any() and (~inside).any()
    assert (inside == inside[:, ::-1]).all() and (grid[inside] == grid[:, ::-1][inside]).all()
    assert grid[inside].min() >= 0 and grid[inside].mean() > 0.95


nan, inf = float("nan"), float("inf")


@pytest.mark.parametrize("call, error, words", [
    (lambda: zorva.score_axis(BUTTERFLY, (10, 10, 10, 10)), ValueError, "no length"),
    (lambda: zorva.score_axis(BUTTERFLY, (10, nan, 10, 50)), ValueError, "finite"),
    (lambda: zorva.score_axis(BUTTERFLY, (10, 0, 10, inf)), ValueError, "finite"),
    (lambda: zorva.score_axis(BUTTERFLY, (-50, -50, -10, -20)), ValueError, "wholly outside"),
    (lambda: zorva.score_axis(BUTTERFLY, (90, 20, 90, 165), half_width=0), ValueError, "half-width"),
    (lambda: zorva.score_axis(BUTTERFLY, (90, 20, 90, 165), half_width=nan), ValueError, "half-width"),
    (lambda: zorva.score_axis(BUTTERFLY, (90, 20, 90)), ValueError, "four numbers"),
    (lambda: zorva.score_axis(BUTTERFLY, "90,20,90,165"), TypeError, "segment"),
    (lambda: zorva.score_axis(BUTTERFLY, (90, 20, 90, "165")), TypeError, "number"),
    (lambda: zorva.score_axis(BUTTERFLY, (90, 20, 90, True)), TypeError, "number"),
    (lambda: zorva.score_axis(BUTTERFLY, (90, 20, 90, 165), half_width="3"), TypeError, "number"),
    (lambda: zorva.score_axes(BUTTERFLY, [(90, 20, 90, 165), (1, 1, 1, 1)]), ValueError, "axis 2"),
    (lambda: zorva.score_axes(BUTTERFLY, [(90, 20, 90, 165)], [1, 2]), ValueError, "2 entries for 1"),
    (lambda: zorva.score_axes(BUTTERFLY, (90, 20, 90, 165)), TypeError, "segment"),
    (lambda: zorva.symmetry_map(BUTTERFLY, (5, 5, 5, 5)), ValueError, "no length"),
    (lambda: zorva.score_axis("no such picture.png", (1, 2, 3, 4)), FileNotFoundError, "no such picture"),
])
def test_bad_arguments_are_named(call, error, words):
    with pytest.raises(error, match=words):
        call()
