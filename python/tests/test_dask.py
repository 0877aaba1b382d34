"""zorva.dask on a LocalCluster of two worker processes: the command's output is zorva-axis --json
--files-from's, line for line and in order, failures included, and stays so when a worker is killed
part way or a picture kills every worker that takes it; the bag gives what zorva's functions give,
by the same default search. The local cluster listens on 127.0.0.1 only and says nothing; stop
signals leave no temporary file."""

import contextlib
import errno
import json
import logging
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import threading
import time

import numpy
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


def worker_processes(pid):
    """The worker processes of the command's local cluster: forked by multiprocessing's fork server
    (or each spawned afresh)."""
    found = []
    for process in psutil.Process(pid).children(recursive=True):
        command_line = " ".join(process.cmdline())
        parent = " ".join(process.parent().cmdline()) if process.parent() else ""
        if "spawn_main" in command_line or ("forkserver" in command_line and "forkserver" in parent):
            found.append(process)
    return found


def test_a_killed_worker_s_batches_are_run_again(collection):
    listed, paths = collection
    command = subprocess.Popen(COMMAND + [str(listed), "--workers", "2", "--search", "free", "--batch", "4"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        lines = [command.stdout.readline() for _ in range(len(paths) // 5)]
        workers = worker_processes(command.pid)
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


# --- a picture that kills its workers, a cluster with none left -------------------------------------

@contextlib.contextmanager
def private_cluster(workers, **options):
    """A LocalCluster of worker processes in this test, as private as the command's own."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  scheduler_port=0, dashboard_address=None, worker_dashboard_address="127.0.0.1:0",
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}, silence_logs=logging.CRITICAL,
                                  **options) as cluster:
        yield cluster


@pytest.fixture(scope="module")
def one_too_large(tmp_path_factory):
    """16 pictures, the fifth a 1.3 MB PNG of 8000 x 8000 whose lines search takes over 300 MiB."""
    folder = tmp_path_factory.mktemp("one-too-large")
    paths = [write_picture(folder, f"small-{i:02}.png", drawn_picture(50 + i, 70 + i, 3, seed=i)) for i in range(15)]
    large = (numpy.random.default_rng(5).random((8000, 8000)) < 0.01).astype(numpy.uint8) * 200
    paths.insert(4, write_picture(folder, "large.png", large))
    listed = folder / "list.txt"
    listed.write_text("".join(path + "\n" for path in paths))
    return listed, paths


@pytest.mark.parametrize("budget, reason", [
    # The default budget keeps within the worker's memory limit: the picture is refused by its size.
    ([], "pixels needs about .* more than the memory budget of .* \\(--memory-budget\\)$"),
    # A budget past the limit lets it through: it kills each worker that takes it, alone at last.
    (["--memory-budget", "1T"], "^every worker that took the picture died analysing it \\(3 in turn\\); a worker is killed "
                                "past its memory limit, 300 MiB here$"),
])
def test_one_picture_too_large_for_its_workers_costs_only_itself(one_too_large, budget, reason):
    listed, paths = one_too_large
    pytest.importorskip("distributed")  # its defaults first, then the change
    import dask.config
    # Workers forked from a fork server come back within a second of their nanny's restart, even on
    # a busy machine (spawned afresh, they import everything again each time).
    with dask.config.set({"distributed.scheduler.allowed-failures": 2,
                          "distributed.worker.multiprocessing-method": "forkserver"}):
        with private_cluster(2, memory_limit="300MiB") as cluster:
            done = run_command(str(listed), "--scheduler", cluster.scheduler_address, "--search", "lines",
                               "--batch", "4", *budget, timeout=300)
    assert done.returncode == 1, done.stderr.decode(errors="replace")
    written = done.stdout.decode().splitlines(keepends=True)
    expected = cli_lines([], "--search", "lines", files_from=str(listed))
    assert len(written) == 16, done.stderr.decode(errors="replace")
    assert without_time(written[:4] + written[5:]) == without_time(expected[:4] + expected[5:])
    failure = json.loads(written[4])
    assert failure["file"] == paths[4] and re.search(reason, failure["error"]), failure


@pytest.mark.parametrize("when", ["from the start", "part way"])
def test_a_cluster_without_workers_ends_the_command_with_a_message(collection, when):
    listed, paths = collection
    with private_cluster(0 if when == "from the start" else 1) as cluster:
        command = subprocess.Popen(COMMAND + [str(listed), "--scheduler", cluster.scheduler_address, "--batch", "1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            if when == "part way":
                command.stdout.readline()
                cluster.scale(0)
            rest, errors = command.communicate(timeout=120)
        finally:
            if command.poll() is None:
                command.kill()
                command.wait()
    assert command.returncode == 1
    assert re.search(rb"^zorva\.dask: the cluster has had no worker for \d+ s; \d+ pictures were not analysed$",
                     errors, re.MULTILINE), errors


# --- the local cluster is private and quiet -----------------------------------------------------

def listening_sockets(pids):
    """The addresses (host, port) on which these processes listen, from /proc/net/tcp and tcp6."""
    inodes = set()
    for pid in pids:
        with contextlib.suppress(OSError):
            for descriptor in os.listdir(f"/proc/{pid}/fd"):
                with contextlib.suppress(OSError):
                    link = os.readlink(f"/proc/{pid}/fd/{descriptor}")
                    if link.startswith("socket:["):
                        inodes.add(link[8:-1])
    found = []
    for table, size in (("tcp", 4), ("tcp6", 16)):
        with open(f"/proc/net/{table}") as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                    host, port = fields[1].split(":")
                    raw = bytes.fromhex(host)
                    raw = b"".join(raw[i:i + 4][::-1] for i in range(0, size, 4))  # kernel's words, host order
                    found.append((socket.inet_ntop(socket.AF_INET if size == 4 else socket.AF_INET6, raw), int(port, 16)))
    return found


def test_the_local_cluster_listens_on_127_0_0_1_only_and_says_nothing(collection):
    listed, paths = collection
    some = paths[:8]
    with contextlib.ExitStack() as held:
        # Dashboard's usual port, taken first where it is free (elsewhere another program holds it).
        taken = held.enter_context(socket.socket(socket.AF_INET6, socket.SOCK_STREAM))
        with contextlib.suppress(OSError):
            taken.bind(("::", 8787))
            taken.listen()
        command = subprocess.Popen(COMMAND + ["-", "--workers", "2", "--batch", "1"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            command.stdin.write((some[0] + "\n").encode())
            command.stdin.flush()
            first = command.stdout.readline()  # the cluster is up and working
            tree = [command.pid] + [process.pid for process in psutil.Process(command.pid).children(recursive=True)]
            listening = listening_sockets(tree)
            rest, errors = command.communicate("".join(path + "\n" for path in some[1:]).encode(), timeout=120)
        finally:
            if command.poll() is None:
                command.kill()
                command.wait()
    print("listening:", listening)
    # The scheduler, its HTTP server, two nannies, two workers and their HTTP servers.
    assert len(listening) >= 4 and all(host == "127.0.0.1" for host, _ in listening), listening
    assert command.returncode == 0 and errors == b"", errors.decode(errors="replace")
    written = [first.decode()] + rest.decode().splitlines(keepends=True)
    assert without_time(written) == without_time(cli_lines(some, "--search", "free"))


# --- stop signals ---------------------------------------------------------------------------------

@pytest.mark.parametrize("signals, when", [
    ([signal.SIGTERM], "working"),
    ([signal.SIGHUP], "working"),
    ([signal.SIGTERM], "starting"),
    ([signal.SIGTERM, signal.SIGHUP], "working"),  # the second during the cleanup of the first
    ([signal.SIGINT], "working"),  # to the whole process group, as Ctrl-C on the terminal
])
def test_a_stop_signal_leaves_no_temporary_and_no_traceback(collection, tmp_path, signals, when):
    listed, paths = collection
    out = tmp_path / "out.jsonl"
    command = subprocess.Popen(COMMAND + ["-", "--workers", "1", "--batch", "1", "--json", str(out)],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        command.stdin.write((paths[0] + "\n").encode())
        command.stdin.flush()
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:  # the temporary there, and (working) a line written to it
            temporaries = [name for name in os.listdir(tmp_path) if name.startswith(".out.jsonl.")]
            if temporaries and (when == "starting" or os.path.getsize(tmp_path / temporaries[0]) > 0):
                break
            time.sleep(0.02)
        assert temporaries, "no temporary was made"
        for number in signals:
            if number == signal.SIGINT:
                os.killpg(command.pid, number)
            else:
                command.send_signal(number)
            time.sleep(0.03)
        errors = command.communicate(timeout=120)[1]
    finally:
        if command.poll() is None:
            os.killpg(command.pid, signal.SIGKILL)
            command.wait()
    assert command.returncode == -signals[0], errors.decode(errors="replace")
    assert os.listdir(tmp_path) == [], "the temporary and no OUT"
    assert b"Traceback" not in errors, errors.decode(errors="replace")


# --- the progress line ------------------------------------------------------------------------------

def test_a_progress_line_on_a_terminal_only(collection, tmp_path):
    listed, paths = collection
    try:
        leader, terminal = os.openpty()
    except OSError as error:
        pytest.skip(f"no pseudo-terminal can be had here: {error}")
    shown = bytearray()
    reader = threading.Thread(target=lambda: read_all(leader, shown), daemon=True)
    reader.start()
    out = tmp_path / "out.jsonl"
    with open(terminal, "wb", closefd=True) as stderr:
        done = subprocess.run(COMMAND + [str(listed), "--workers", "2", "--json", str(out)], stderr=stderr, timeout=300)
    reader.join(timeout=30)
    os.close(leader)
    assert done.returncode == 1  # three pictures fail
    assert len(out.read_text().splitlines()) == len(paths)
    # Each line drawn: done of all, failed, the rate and the time left; taken off at the end.
    lines = [part for part in shown.decode().split("\r\x1b[K") if part]
    assert lines, shown
    for line in lines:
        assert re.fullmatch(rf"zorva\.dask: \d+ of {len(paths)} pictures, [0-3] failed, [\d.]+ pictures/s"
                            r"(, (\d+ h \d\d min|\d+ min \d\d s|\d+ s) left)?", line), line
    assert shown.endswith(b"\r\x1b[K")


def read_all(descriptor, into):
    while True:
        try:
            chunk = os.read(descriptor, 65536)
        except OSError:  # EIO: the terminal's last writer has gone
            return
        if not chunk:
            return
        into.extend(chunk)
