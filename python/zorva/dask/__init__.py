"""ZORVA on a Dask cluster: collections of pictures that outgrow one machine.

Each task analyses a small batch of pictures with the zorva package on one worker, failures included
as records of their own, so a bad picture never costs its batch. Both ways in search as
``zorva.find_axis`` does, the free search unless told ``search="lines"`` (``--search lines``):

- ``find_axes(paths, client=None, search="free", k=None)``: a Dask bag of ``zorva.Axis`` objects, one
  per path, in order (a ``Failure`` for a picture that failed);
- the command ``python3 -m zorva.dask LIST [--scheduler ADDRESS] [--json OUT] [--search free|lines]``:
  the JSON lines of ``zorva-axis --json --search free --files-from LIST``, streamed in input order
  while the cluster works. Without --scheduler it starts a LocalCluster of worker processes on this
  machine.

Every worker needs the zorva package (the Debian package, or the build's ``python`` folder on its
PYTHONPATH) and must see the pictures under the same paths as the command (a shared file system).
"""

from __future__ import annotations

import argparse
import collections
import dataclasses
import errno
import json
import logging
import os
import stat
import sys
import tempfile
from typing import Any, Dict, Iterable, List, Literal, Optional, Sequence, Tuple, Union

import dask.bag

from .. import Axis, _whole_number, _zorva

__all__ = ["Failure", "find_axes", "json_lines", "main"]

# Pictures per task: enough that the scheduler's cost per task (about a millisecond) stays small
# beside the analyses, few enough that a batch rerun after a lost worker costs little. Sets speed
# only.
default_batch = 16

# Batches in flight per worker in the command: enough that no worker waits for the next, while the
# results held for in-order output stay a few batches per worker. Sets speed only.
batches_per_worker = 4


def _path_bytes(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> bytes:
    return os.fsencode(path)


def json_lines(paths: Sequence[bytes], search: str = "free", k: int = 1, search_named: bool = True,
               axes_listed: bool = False) -> List[Tuple[str, bool]]:
    """The ``zorva-axis --json`` line of each path, in order, with whether the picture failed.

    This is what every task runs on its worker. ``search_named`` says whether the line names the
    lines search (zorva-axis names it when --search is given), ``axes_listed`` whether the free
    search's line carries the list of its k axes (--axes K). A picture that cannot be read or
    analysed gives its error record ``{"file": ..., "error": ...}``; nothing is raised for it.
    """
    lines = []
    for path in paths:
        path = _path_bytes(path)
        try:
            line = _zorva.json_line(path, search, k, search_named, axes_listed)
        except Exception as error:  # one picture never costs the others of its batch
            line = _zorva.error_line(path, str(error))
        lines.append((line, "error" in json.loads(line)))
    return lines


@dataclasses.dataclass(frozen=True)
class Failure:
    """A picture of the bag that could not be read or analysed: ``file`` as ``zorva-axis --json``
    names it and ``error``, the reason as it words it."""

    file: str
    error: str

    def as_dict(self) -> Dict[str, str]:
        """The error record ``zorva-axis --json`` prints for the picture."""
        return {"file": self.file, "error": self.error}


def _results(paths: Sequence[bytes], search: str, k: Optional[int]) -> List[Any]:
    results: List[Any] = []
    for path in paths:
        try:
            found = [Axis._from_record(record) for record in _zorva.analyse(path, search, k or 1)]
            results.append(found if k is not None else found[0])
        except Exception as error:  # one picture never costs the others of its batch
            # The tool's own record of the failure, its reason worded as zorva-axis words it.
            record = json.loads(json_lines([path], search, k or 1)[0][0])
            results.append(Failure(record["file"], record.get("error", str(error))))
    return results


def find_axes(paths: Iterable[Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]], client: Any = None,
              search: Literal["free", "lines"] = "free", k: Optional[int] = None,
              batch: int = default_batch) -> dask.bag.Bag:
    """The axes of many pictures as a Dask bag, one item per path, in the order given.

    Parameters
    ----------
    paths : iterable of str, bytes or os.PathLike
        The pictures' paths, as every worker sees them.
    client : distributed.Client, optional
        The bag is persisted on its cluster (the work starts at once and the bag's partitions live
        there). None: a lazy bag, computed by whatever scheduler computes it.
    search : {'free', 'lines'}, default 'free'
        As for `zorva.find_axis`, whose default it shares: ``search="lines"`` for the window's search.
    k : int, optional
        None: each item is what ``zorva.find_axis(path, search)`` gives. A whole number 1 to 16
        (the free search only): each item is what ``zorva.find_axes(path, k)`` gives, a list.
    batch : int, default 16
        Pictures per partition (one task each).

    Returns
    -------
    dask.bag.Bag
        Per path a `zorva.Axis` (or a list of them, with k), equal to what the function of zorva
        gives for it, or a `Failure` when the picture could not be read or analysed. Both have
        ``as_dict()``: the object ``zorva-axis --json --search SEARCH`` prints for the path.

    Raises
    ------
    ValueError
        search is neither 'free' nor 'lines', k is outside 1 to 16 or given with the lines search,
        or batch is below 1.

    Examples
    --------
    >>> bag = zorva.dask.find_axes(["examples/butterfly.png", "examples/none.png"])
    >>> found, failed = bag.compute(scheduler="sync")
    >>> found == zorva.find_axis("examples/butterfly.png")
    True
    >>> failed.as_dict()
    {'file': 'examples/none.png', 'error': 'file does not exist'}
    """
    if search not in ("lines", "free"):
        raise ValueError(f"search is 'lines' or 'free', not {search!r}")
    if k is not None:
        k = _whole_number("k", k, _zorva.largest_axis_count)
    if k is not None and not 1 <= k <= _zorva.largest_axis_count:
        raise ValueError(f"k is a whole number from 1 to {_zorva.largest_axis_count}, not {k}")
    if k is not None and search != "free":
        raise ValueError("k is taken with the free search only")
    if batch < 1:
        raise ValueError(f"batch is a whole number from 1, not {batch}")
    encoded = [_path_bytes(path) for path in paths]
    bag = dask.bag.from_sequence(encoded, partition_size=batch).map_partitions(_results, search, k)
    return client.persist(bag) if client is not None else bag


# --- the command ---------------------------------------------------------------------------------------

class _OutputFailed(Exception):
    """The results could not be written: the run stops, as they are lost."""


class _Output:
    """Standard output, or the file --json names: written under a temporary name in its folder and
    renamed at the end, so the file appears whole or not at all. A write that fails (a full disk, a
    reader gone away) raises _OutputFailed with the system's reason."""

    def __init__(self, path: Optional[str]) -> None:
        self.path = path
        self.temporary: Optional[str] = None
        self.broken = False
        if path is None:
            if sys.stdout is None:  # started with standard output closed
                raise _OutputFailed(f"cannot write the results to standard output: {os.strerror(errno.EBADF)}")
            self.stream = sys.stdout.buffer
            return
        if os.path.isdir(path):  # found now, not once every picture is done
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if _names_device_or_pipe(path):
            # /dev/stdout, /dev/null, a FIFO: there is no file to replace, and renaming onto the name
            # would put a file in the device's place; the lines are written to it as they come.
            self.stream = open(path, "wb")
            return
        folder = os.path.dirname(os.path.abspath(path))
        descriptor, self.temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
        self.stream = os.fdopen(descriptor, "wb")

    def write(self, line: str) -> None:
        try:
            self.stream.write(line.encode("utf-8"))
        except OSError as error:
            self._failed(error)

    def flush(self) -> None:
        try:
            self.stream.flush()
        except OSError as error:
            self._failed(error)

    def _failed(self, error: OSError) -> None:
        self.broken = True
        if self.path is None:
            # What is still buffered for standard output goes nowhere, instead of failing again as
            # the interpreter ends.
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, sys.stdout.fileno())
            os.close(null)
        where = "standard output" if self.path is None else self.path
        raise _OutputFailed(f"cannot write the results to {where}: {error.strerror}")

    def finish(self, keep: bool) -> None:
        if self.temporary is None:
            if not self.broken:
                self.flush()
            if self.path is not None:  # a device or a pipe, opened here
                try:
                    self.stream.close()
                except OSError as error:
                    if not self.broken:
                        self._failed(error)
            return
        try:
            if keep and not self.broken:
                try:
                    self.stream.close()
                except OSError as error:
                    self._failed(error)
                os.chmod(self.temporary, 0o666 & ~_umask())
                try:
                    os.replace(self.temporary, self.path)
                except OSError as error:
                    self._failed(error)
                self.temporary = None
        finally:
            if self.temporary is not None:
                try:
                    self.stream.close()
                except OSError:
                    pass  # the file is abandoned whatever it holds
                os.unlink(self.temporary)


def _names_device_or_pipe(path: str) -> bool:
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return False
    return stat.S_ISCHR(mode) or stat.S_ISFIFO(mode)


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m zorva.dask",
        description="Finds the axis of mirror symmetry of every picture named in LIST on a Dask cluster and "
                    "writes the JSON lines zorva-axis --json --search free --files-from LIST writes (with --search "
                    "lines, those of zorva-axis --json --search lines), in input order, as "
                    "the pictures finish. A picture that fails gives its error line and the run goes on.",
        epilog="Exit status: 0 when every picture succeeded, 1 when any failed or the results could not be "
               "written, 2 for a usage error.")
    parser.add_argument("list", metavar="LIST", help="the pictures' paths, one a line ('-': standard input)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on this Dask scheduler (tcp://HOST:8786); without it a LocalCluster of "
                             "worker processes on this machine")
    parser.add_argument("--json", metavar="OUT", dest="out",
                        help="write the lines to the file OUT (whole or not at all; a device or a pipe directly) "
                             "instead of standard output")
    parser.add_argument("--search", choices=("free", "lines"),
                        help="free (the default, as zorva.find_axis's: any angle and position, for photos) or "
                             "lines (the window's 50-line search, zorva-axis's default)")
    parser.add_argument("--axes", metavar="K", type=int, help="with the free search: the K most likely axes (1 to 16)")
    parser.add_argument("-0", "--null", action="store_true", help="the paths in LIST are separated by NUL bytes")
    parser.add_argument("--workers", metavar="N", type=int,
                        help="worker processes of the LocalCluster (default: one per core)")
    parser.add_argument("--batch", metavar="N", type=int, default=default_batch,
                        help=f"pictures per task (default {default_batch})")
    return parser


class _Run:
    """One run of the command: the entries in input order, each a finished line or a batch in flight."""

    def __init__(self, client: Any, output: _Output, options: argparse.Namespace, in_flight: int) -> None:
        self.client = client
        self.output = output
        self.search = options.search or "free"
        self.k = options.axes or 1
        self.search_named = options.search is not None
        self.axes_listed = options.axes is not None
        self.batch_size = options.batch
        self.in_flight = in_flight
        self.pending: collections.deque = collections.deque()  # ("lines", [(line, failed)]) or ("batch", paths, future)
        self.batches = 0
        self.batch: List[bytes] = []
        self.failed = False

    def add(self, path: bytes, problem: Optional[str]) -> None:
        if problem is None:
            self.batch.append(path)
            if len(self.batch) >= self.batch_size:
                self.submit()
            return
        self.submit()
        self.pending.append(("lines", [(_zorva.error_line(path, problem), True)]))
        self.write_ready(block=False)

    def submit(self) -> None:
        if not self.batch:
            return
        future = self.client.submit(json_lines, self.batch, self.search, self.k, self.search_named, self.axes_listed,
                                    pure=False)
        self.pending.append(("batch", self.batch, future))
        self.batch = []
        self.batches += 1
        self.write_ready(block=self.batches >= self.in_flight)

    def write_ready(self, block: bool) -> None:
        """Writes the finished entries at the head; with block, waits until a batch has left."""
        wrote = False
        while self.pending:
            head = self.pending[0]
            if head[0] == "batch":
                if not head[2].done() and not block:
                    break
                lines = self.result(head[1], head[2])
                self.batches -= 1
                block = False
            else:
                lines = head[1]
            self.pending.popleft()
            for line, failed in lines:
                self.output.write(line)
                self.failed = self.failed or failed
            wrote = True
        if wrote:
            self.output.flush()

    def result(self, paths: List[bytes], future: Any) -> List[Tuple[str, bool]]:
        try:
            return future.result()
        except Exception as error:  # the cluster gave up on the batch (its workers kept dying)
            reason = f"the cluster could not analyse the picture: {error}"
            return [(_zorva.error_line(path, reason), True) for path in paths]

    def finish(self) -> None:
        self.submit()
        while self.pending:
            self.write_ready(block=True)


def _local_cluster(workers: Optional[int]) -> Any:
    import distributed

    count = workers or len(os.sched_getaffinity(0))
    # One analysis per process at a time: each analysis runs on one thread, as in zorva-axis.
    # The scheduler serves HTTP even without a dashboard, on 8787 unless told: a free port on this
    # machine instead, so a port another program holds costs no warning and nothing listens outside.
    return distributed.LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                                    dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                    silence_logs=logging.ERROR)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command ``python3 -m zorva.dask``; returns the exit status."""
    parser = _parser()
    options = parser.parse_args(argv)
    if options.axes is not None and options.search == "lines":
        parser.error("--axes needs the free search, not --search lines")
    if options.axes is not None and not 1 <= options.axes <= _zorva.largest_axis_count:
        parser.error(f"--axes needs a whole number from 1 to {_zorva.largest_axis_count}, not '{options.axes}'")
    if options.workers is not None and options.workers < 1:
        parser.error(f"--workers needs a whole number from 1, not '{options.workers}'")
    if options.batch < 1:
        parser.error(f"--batch needs a whole number from 1, not '{options.batch}'")
    try:
        entries = _zorva.PathList(os.fsencode(options.list), options.null)
    except OSError as error:
        print(f"zorva.dask: {error}", file=sys.stderr)
        return 2
    try:
        output = _Output(options.out)
    except _OutputFailed as error:
        print(f"zorva.dask: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"zorva.dask: cannot write {options.out}: {error.strerror}", file=sys.stderr)
        return 2

    import distributed

    cluster = None
    kept = False
    lost: Optional[str] = None
    try:
        if options.scheduler:
            try:
                client = distributed.Client(options.scheduler)
            except (OSError, TimeoutError, ValueError) as error:
                print(f"zorva.dask: cannot reach the scheduler {options.scheduler}: {error}", file=sys.stderr)
                return 2
        else:
            cluster = _local_cluster(options.workers)
            client = distributed.Client(cluster)
        with client:
            workers = max(1, len(client.scheduler_info().get("workers", {})))
            run = _Run(client, output, options, in_flight=workers * batches_per_worker)
            while (entry := entries.next()) is not None:
                run.add(*entry)
            run.finish()
        kept = True
    except _OutputFailed as error:  # the results are lost: nothing more is analysed for nobody
        lost = str(error)
    finally:
        try:
            output.finish(keep=kept)
        except _OutputFailed as error:
            lost = str(error)
        if cluster is not None:
            cluster.close()
    if lost is not None:
        print(f"zorva.dask: {lost}", file=sys.stderr)
        return 1
    if entries.read_problem():
        print(f"zorva.dask: {entries.read_problem()}", file=sys.stderr)
        return 1
    return 1 if run.failed else 0
