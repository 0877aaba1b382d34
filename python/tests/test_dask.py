"""zorva.dask on a LocalCluster of two worker processes: the command's output is zorva-axis --json
--files-from's, line for line and in order, failures included, and stays so when a worker is killed
part way; the bag gives what zorva's functions give, by the same default search."""

import json
import os
import re
import signal
import stat
import subprocess
import sys
import threading

import psutil
import pytest

import zorva
import zorva.dask
from conftest import cli_lines, drawn_picture, without, write_picture

COMMAND = [sys.executable, "-m", "zorva.dask"]


def without_time(lines):
    return [re.sub(r', "ms": [^,}]*', "", line) for line in lines]


@pytest.fixture(scope="module")
def collection(tmp_path_factory):
    """A few hundred generated pictures of varied sizes and kinds, with a few that fail among them."""
    folder = tmp_path_factory.mktemp("collection")
    paths = []
    for i in range(320):
        pixels = drawn_picture(60 + (i * 37) % 140, 80 + (i * 53) % 160, (1, 3, 4)[i % 3], seed=i)
        paths.append(write_picture(folder, f"picture-{i:03}.png", pixels))
    (folder / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\nnot really")
    paths[40:40] = [str(folder / "broken.png"), str(folder / "missing.png"), str(folder)]
    listed = folder / "list.txt"
    listed.write_text("".join(path + "\n" for path in paths))
    return listed, paths


def run_command(*arguments, timeout=120):
    return subprocess.run(COMMAND + list(arguments), capture_output=True, timeout=timeout)


@pytest.mark.parametrize("options, tool_options", [
    ([], ["--search", "free"]),  # the free search by default, as zorva.find_axis
    (["--search", "lines"], ["--search", "lines"]),
    (["--axes", "3"], ["--search", "free", "--axes", "3"]),
])
def test_the_command_writes_zorva_axis_lines_in_input_order(collection, tmp_path, options, tool_options):
    listed, paths = collection
    out = tmp_path / "out.jsonl"
    done = run_command(str(listed), "--workers", "2", "--json", str(out), *options)
    expected = cli_lines([], *tool_options, files_from=str(listed))
    assert done.returncode == 1, done.stderr.decode(errors="replace")  # three pictures fail
    written = out.read_text().splitlines(keepends=True)
    assert len(written) == len(paths) and without_time(written) == without_time(expected)
    assert [name for name in os.listdir(tmp_path) if name != "out.jsonl"] == [], "no temporary file left"


def test_a_killed_worker_s_batches_are_run_again(collection):
    listed, paths = collection
    command = subprocess.Popen(COMMAND + [str(listed), "--workers", "2", "--search", "free", "--batch", "4"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        lines = [command.stdout.readline() for _ in range(len(paths) // 5)]
        workers = [process for process in psutil.Process(command.pid).children(recursive=True)
                   if any("spawn_main" in part for part in process.cmdline())]
        assert len(workers) == 2, [process.cmdline() for process in workers]
        workers[0].send_signal(signal.SIGKILL)
        rest, errors = command.communicate(timeout=120)
    finally:
        if command.poll() is None:  # a failed check: take the workers down with the command
            for process in psutil.Process(command.pid).children(recursive=True):
                process.kill()
            command.kill()
            command.wait()
    written = [line.decode() for line in lines] + rest.decode().splitlines(keepends=True)
    expected = cli_lines([], "--search", "free", files_from=str(listed))
    assert command.returncode == 1, errors.decode(errors="replace")
    assert without_time(written) == without_time(expected)


def test_a_nul_separated_list_on_standard_input(collection, tmp_path):
    paths = collection[1][:6]
    odd = tmp_path / "new\nline \xe9.png"
    odd.write_bytes(open(paths[0], "rb").read())
    entries = [os.fsencode(path) for path in paths[1:]] + [os.fsencode(odd), b"x" * 5000, b"", os.fsencode(paths[0])]
    listed = b"\0".join(entries) + b"\0"
    done = subprocess.run(COMMAND + ["-", "-0", "--workers", "1", "--batch", "2"], input=listed,
                          capture_output=True, timeout=120)
    expected = subprocess.run([os.environ["ZORVA_AXIS"], "--json", "--quiet", "--search", "free", "--files-from", "-", "-0"],
                              input=listed, capture_output=True, timeout=120)
    assert done.returncode == expected.returncode == 1, done.stderr.decode(errors="replace")
    lines = done.stdout.decode().splitlines(keepends=True)
    assert len(lines) == 8 and '"error": "a path longer than 4096 bytes"' in lines[6]
    assert without_time(lines) == without_time(expected.stdout.decode().splitlines(keepends=True))


def test_the_command_s_usage_errors_and_a_missing_list(tmp_path):
    cases = [
        (["list", "--search", "lines", "--axes", "2"], "--axes needs the free search"),
        (["list", "--search", "free", "--axes", "17"], "from 1 to 16"),
        (["list", "--search", "sideways"], "invalid choice"),
        ([str(tmp_path / "no list")], "zorva.dask: "),
    ]
    for arguments, words in cases:
        done = run_command(*arguments, timeout=60)
        assert done.returncode == 2 and words in done.stderr.decode(), (arguments, done.stderr)
        assert done.stdout == b""


def test_an_output_that_cannot_be_written_is_said_and_leaves_no_file(collection, tmp_path):
    listed, paths = collection
    folder = tmp_path / "a folder"
    folder.mkdir()
    # A folder named as the file: refused before any picture is analysed.
    done = run_command(str(listed), "--workers", "1", "--json", str(folder), timeout=60)
    assert done.returncode == 2 and done.stderr.decode() == f"zorva.dask: cannot write {folder}: Is a directory\n"
    assert os.listdir(tmp_path) == ["a folder"] and os.listdir(folder) == []
    # A full device, and a reader that goes away after the first line: the run stops and says why.
    with open("/dev/full", "wb") as full:
        done = subprocess.run(COMMAND + [str(listed), "--workers", "1"], stdout=full, stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 1
    assert done.stderr.decode() == "zorva.dask: cannot write the results to standard output: No space left on device\n"
    command = subprocess.Popen(COMMAND + [str(listed), "--workers", "1", "--batch", "1"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    command.stdout.readline()
    command.stdout.close()
    errors = command.stderr.read()
    assert command.wait(timeout=60) == 1
    assert errors.decode() == "zorva.dask: cannot write the results to standard output: Broken pipe\n"


def test_a_device_or_a_pipe_named_by_json_is_written_to_not_replaced(collection, tmp_path):
    listed, paths = collection
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    read = []
    # A daemon: were the FIFO replaced, its open would wait for a writer for ever.
    reader = threading.Thread(target=lambda: read.append(open(fifo, "rb").read()), daemon=True)
    reader.start()
    done = run_command(str(listed), "--workers", "1", "--json", str(fifo), timeout=60)
    assert done.returncode == 1, done.stderr.decode(errors="replace")  # three pictures fail
    reader.join(timeout=60)
    assert len(read) == 1 and len(read[0].splitlines()) == len(paths)
    assert stat.S_ISFIFO(os.stat(fifo).st_mode) and os.listdir(tmp_path) == ["fifo"]
    done = run_command(str(listed), "--workers", "1", "--json", "/dev/full", timeout=60)
    assert done.returncode == 1
    assert done.stderr.decode() == "zorva.dask: cannot write the results to /dev/full: No space left on device\n"
    assert stat.S_ISCHR(os.stat("/dev/full").st_mode)


def test_a_path_holding_a_nul_is_an_error_record_not_the_file_before_it(collection):
    picture = collection[1][0].encode()
    (line, failed), = zorva.dask.json_lines([picture + b"\0.png"])
    assert failed and json.loads(line) == {"file": picture.decode() + "\0.png", "error": "the path holds a NUL byte"}


def test_the_bag_gives_what_the_api_gives_by_the_same_default(collection):
    distributed = pytest.importorskip("distributed")
    some = collection[1][35:75]  # the three that fail among them
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as cluster:
        with distributed.Client(cluster) as client:
            persisted = zorva.dask.find_axes(some, client=client, k=2, batch=7).compute()
    found = {"free": zorva.dask.find_axes(some).compute(scheduler="threads"),
             "lines": zorva.dask.find_axes(some, search="lines").compute(scheduler="threads")}
    for search, items in found.items():
        records = [json.loads(line) for line in cli_lines(some, "--search", search)]
        assert len(items) == len(records) == len(some)
        for path, item, record, listed in zip(some, items, records, persisted):
            if "error" in record:
                assert isinstance(item, zorva.dask.Failure) and item.as_dict() == record and listed == item, path
            else:
                assert isinstance(item, zorva.Axis) and item == zorva.find_axis(path, search=search), path
                assert without(item.as_dict()) == without(record), path
                assert listed == zorva.find_axes(path, k=2), path
    for arguments, words in (({"search": "round"}, "'lines' or 'free', not 'round'"),
                             ({"search": "lines", "k": 2}, "free search only"), ({"k": 17}, "not 17")):
        with pytest.raises(ValueError, match=words):
            zorva.dask.find_axes(some, **arguments)
