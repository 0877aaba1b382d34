"""The stub under a type checker (mypy, as a user's editor or CI runs it): the calls of the docs
pass, and a wrong search, channel order, picture or result type is caught on its line."""

import os
import re
import subprocess
import sys

import zorva

RIGHT = """\
import numpy
import zorva
import zorva.dask

axis: zorva.Axis = zorva.find_axis("a.png", search="lines")
free: zorva.Axis = zorva.find_axis(numpy.zeros((3, 3), bool), channels="bgr")
angle: float = axis.angle
centre: tuple[float, float] = axis.centre
axes: list[zorva.Axis] = zorva.find_axes("a.png", k=2)
version: str = zorva.__version__
zorva.write_png("b.png", zorva.overlay("a.png", axes[0], size=10))
bag = zorva.dask.find_axes(["a.png"], search="free", k=3)
"""

# Each line a mistake the stub must catch.
WRONG = """\
import zorva
import zorva.dask
zorva.find_axis("a.png", search="diagonal")
zorva.find_axis("a.png", channels="grb")
zorva.find_axis(3)
zorva.find_axes("a.png", k="3")
zorva.dask.find_axes(["a.png"], search="round")
hits: str = zorva.find_axis("a.png").hits
zorva.overlay("a.png", {"axis": [0, 0, 1, 1]})
"""


def test_the_stub_passes_right_calls_and_catches_wrong_ones(tmp_path):
    (tmp_path / "right.py").write_text(RIGHT)
    (tmp_path / "wrong.py").write_text(WRONG)
    package = os.path.dirname(os.path.dirname(zorva.__file__))
    # NumPy's own types take most of the time: their analysis is kept beside the build's package.
    cache = os.path.join(package, ".mypy_cache")
    done = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", cache, "--follow-imports", "silent",
                           "--python-version", "3.11", "right.py", "wrong.py"],
                          cwd=tmp_path, env=dict(os.environ, MYPYPATH=package), capture_output=True, text=True,
                          timeout=600)
    errors = re.findall(r"^(\w+)\.py:(\d+): error", done.stdout, re.M)
    assert not [line for file, line in errors if file == "right"], done.stdout
    flagged = {int(line) for file, line in errors if file == "wrong"}
    assert flagged == set(range(3, WRONG.count("\n") + 1)), done.stdout
