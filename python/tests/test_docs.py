"""The examples of the package's docstrings run as written, each in a fresh folder that holds the
project's examples/ pictures (so the files they write go nowhere else), and the documentation says
what a user needs: the version, the sections of every function, the page that lists them all."""

import doctest
import os
import pathlib
import re
import subprocess

import numpy
import pytest

import zorva
import zorva.dask
from conftest import SOURCE_DIR, zorva_axis_path

EXAMPLES_DIR = os.path.join(SOURCE_DIR, "examples")


def docstring_examples():
    finder = doctest.DocTestFinder(exclude_empty=True)
    found = []
    for module in (zorva, zorva.dask):
        found += [test for test in finder.find(module, module.__name__) if test.examples]
    return found


@pytest.mark.parametrize("example", docstring_examples(), ids=lambda test: test.name)
def test_the_docstring_examples_run(example, tmp_path, monkeypatch):
    (tmp_path / "examples").symlink_to(EXAMPLES_DIR)
    monkeypatch.chdir(tmp_path)
    example.globs.update(zorva=zorva, numpy=numpy)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    output = []
    runner.run(example, out=output.append)
    assert runner.failures == 0, "".join(output)


def test_every_function_has_an_example_and_is_documented_as_numpy_does():
    names = [(zorva, name) for name in zorva.__all__ if name != "PictureError"] + [(zorva.dask, "find_axes")]
    tested = {test.name for test in docstring_examples()}
    for module, name in names:
        doc = getattr(module, name).__doc__
        assert f"{module.__name__}.{name}" in tested, name
        sections = ["Parameters", "Returns", "Raises", "Examples"] if name != "Axis" else ["Attributes", "Examples"]
        if name == "write_png":
            sections.remove("Returns")  # it returns nothing
        if name == "memory_budget":
            sections.remove("Parameters")  # it takes none
        for section in sections:
            assert re.search(rf"^\s*{section}\n\s*-{{{len(section)}}}$", doc, re.M), (name, section)


def test_the_version_is_the_programs_version():
    printed = subprocess.run([zorva_axis_path(), "--version"], capture_output=True, text=True, timeout=60).stdout
    assert re.fullmatch(r"\d+\.\d+\.\d+", zorva.__version__) and zorva.__version__ in printed.split()


def test_the_api_page_names_every_function_argument_and_error():
    page = pathlib.Path(SOURCE_DIR, "docs", "python.md").read_text()
    for module, name in [(zorva, name) for name in zorva.__all__] + [(zorva.dask, "find_axes"), (zorva.dask, "Failure")]:
        assert f"`{module.__name__}.{name}" in page, name
        function = getattr(module, name)
        if callable(function) and not isinstance(function, type):
            for argument in function.__code__.co_varnames[:function.__code__.co_argcount]:
                assert f"`{argument}`" in page, (name, argument)
    for error in ("FileNotFoundError", "PictureError", "TypeError", "ValueError", "PermissionError"):
        assert error in page, error
