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
import contextlib
import dataclasses
import errno
import json
import logging
import os
import queue
import signal
import stat
import sys
import tempfile
import threading
import time
import warnings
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
               axes_listed: bool = False, budget: Optional[int] = None,
               decode_threads: Union[int, Dict[str, int], None] = None) -> List[Tuple[str, bool]]:
    """The ``zorva-axis --json`` line of each path, in order, with whether the picture failed.

    This is what every task runs on its worker. ``search_named`` says whether the line names the
    lines search (zorva-axis names it when --search is given), ``axes_listed`` whether the free
    search's line carries the list of its k axes (--axes K). ``budget`` is the memory budget in
    bytes that the worker's pictures share (--memory-budget); None: zorva-axis's default, kept
    within the worker's own memory limit, so that a picture too large for the worker is refused by
    name instead of getting its worker killed. ``decode_threads``: threads each picture's decoder
    may use, or a {host: threads} table (a cluster's machines differ); None: one. A picture that
    cannot be read or analysed gives its error record ``{"file": ..., "error": ...}``; nothing is
    raised for it.
    """
    _use_budget(budget)
    threads = _decode_threads(decode_threads)
    lines = []
    for path in paths:
        path = _path_bytes(path)
        try:
            line = _zorva.json_line(path, search, k, search_named, axes_listed, threads)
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
    _use_budget(None)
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


# The budget this process was last given, so each task sets it only when it changes.
_budget_used: Tuple[Optional[int], Optional[int]] = (None, None)

# Of a worker's memory limit, the share its pictures may take together when no budget is given: the
# rest is the interpreter, Dask and NumPy (measured when the budget is set) and a margin below the
# fraction at which the worker's nanny kills it.
_limit_share_margin = 0.10


def _worker_memory_limit() -> Optional[int]:
    try:
        import distributed
        worker = distributed.get_worker()
    except (ImportError, ValueError):  # not on a Dask worker
        return None
    limit = getattr(getattr(worker, "memory_manager", None), "memory_limit", None)
    return int(limit) if limit else None


def _use_budget(budget: Optional[int]) -> None:
    global _budget_used
    limit = _worker_memory_limit()
    if _budget_used == (budget, limit):
        return
    if budget is None:
        bytes_ = _zorva.default_memory_budget()
        if limit:
            import dask.config
            import psutil
            terminate = dask.config.get("distributed.worker.memory.terminate", 0.95) or 1.0
            room = int(limit * (terminate - _limit_share_margin)) - psutil.Process().memory_info().rss
            bytes_ = min(bytes_, room)
        bytes_ = max(bytes_, _zorva.smallest_memory_budget)
    else:
        bytes_ = budget
    _zorva.set_memory_budget(bytes_, "--memory-budget")
    _budget_used = (budget, limit)


def _decode_threads(threads: Union[int, Dict[str, int], None]) -> int:
    if threads is None:
        return 1
    if isinstance(threads, int):
        return max(1, threads)
    try:
        import distributed
        host = distributed.get_worker().ip
    except (ImportError, ValueError):
        return 1
    return max(1, threads.get(host, 1))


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
                    "the pictures finish. A picture that fails gives its error line and the run goes on; a "
                    "picture whose worker dies (killed over its memory limit) is retried alone, so only it "
                    "gets an error line. Without --scheduler the cluster is private: every server it starts "
                    "listens on 127.0.0.1 only.",
        epilog="Exit status: 0 when every picture succeeded, 1 when any failed, the results could not be "
               "written or no worker was left, 2 for a usage error. SIGINT (Ctrl-C), SIGTERM and SIGHUP stop "
               "the run: the temporary file of --json OUT is removed (a second signal does not cut that "
               "short), the local cluster is closed, and the command ends by the signal, without a traceback.")
    parser.add_argument("list", metavar="LIST", help="the pictures' paths, one a line ('-': standard input)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on this Dask scheduler (tcp://HOST:8786); without it a LocalCluster of "
                             "worker processes on this machine, listening on 127.0.0.1 only")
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
    parser.add_argument("--memory-budget", metavar="SIZE",
                        help="the memory the pictures a worker works on may take together, as zorva-axis "
                             "--memory-budget (512M, 4G); a picture needing more fails by name before it is "
                             "decoded. Default: zorva-axis's, kept within each worker's memory limit")
    parser.add_argument("--dashboard", metavar="ADDRESS",
                        help="without --scheduler: serve the local scheduler's dashboard at ADDRESS "
                             "(127.0.0.1:8787; :8787 for every interface). Without it no dashboard is served. "
                             "Its pages need bokeh, which Debian 12 does not package: there ADDRESS serves "
                             "only Distributed's plain pages (/health, /info/main/workers.html, /metrics)")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="no progress line; without it a line on standard error shows, when that is a "
                             "terminal and the list has more than four pictures, how many are done (of how "
                             "many), how many failed, pictures per second and the time left")
    return parser


class _Stopped(BaseException):
    """A stop signal came: the run ends, cleaning up first (a BaseException, as KeyboardInterrupt is, so
    that no handler of ordinary errors takes it)."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


class _StopSignals:
    """SIGINT, SIGTERM and SIGHUP end the run the same way: the first raises _Stopped in the main thread
    (after a section held off, where raising would leave half a cluster); any later one is ignored, so
    that the cleanup it interrupts still removes the temporary and closes the cluster."""

    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __init__(self) -> None:
        self.received: Optional[int] = None
        self.holding = 0
        self.previous = {number: signal.signal(number, self._handle) for number in self.signals}

    def _handle(self, signum: int, frame: Any) -> None:
        if self.received is not None:
            return
        self.received = signum
        if not self.holding:
            raise _Stopped(signum)

    @contextlib.contextmanager
    def held_off(self, raising: bool = True):
        """A section a signal does not cut short; what came meanwhile is raised at its end (or, with
        raising False, by the next check)."""
        self.holding += 1
        try:
            yield
        finally:
            self.holding -= 1
        if raising:
            self.check()

    def check(self) -> None:
        if not self.holding and self.received:
            raise _Stopped(self.received)

    def ignore(self) -> None:
        """From the start of the cleanup on: whatever comes is ignored (as a second signal is)."""
        if self.received is None:
            self.received = 0

    def restore(self) -> None:
        for number, handler in self.previous.items():
            signal.signal(number, handler)


class _NoWorkerLeft(Exception):
    """The cluster has had no worker for a while: what is still to do can never be done."""


class _Progress:
    """zorva-axis's progress line on standard error, when that is a terminal: done (of how many),
    failed, pictures per second and the time left; redrawn at most every 0.2 s, taken off before a
    result is written to the terminal it shares."""

    redraw_interval = 0.2
    few_pictures = 4  # a list of this many or fewer shows none

    def __init__(self, enabled: bool, total: Optional[int]) -> None:
        self.enabled = enabled and (total is None or total > self.few_pictures)
        self.total = total
        self.done = 0
        self.failed = 0
        self.start = time.monotonic()
        self.drawn_at = 0.0
        self.shown = False
        self.stdout_is_terminal = _isatty(sys.stdout)

    def before_output(self) -> None:
        if self.shown and self.stdout_is_terminal:
            self.erase()

    def count(self, failed: bool) -> None:
        self.done += 1
        self.failed += failed

    def draw(self, force: bool = False) -> None:
        now = time.monotonic()
        if (not self.enabled or (self.total is None and self.done <= self.few_pictures)
                or (not force and self.shown and now - self.drawn_at < self.redraw_interval)):
            return
        text = _zorva.progress_text(self.done, self.total, self.failed, now - self.start)
        text = text.replace("zorva-axis: ", "zorva.dask: ", 1)
        try:
            sys.stderr.write("\r\033[K" + text)
            sys.stderr.flush()
        except (OSError, ValueError):
            self.enabled = False
            return
        self.shown = True
        self.drawn_at = now

    def erase(self) -> None:
        if self.shown:
            try:
                sys.stderr.write("\r\033[K")
                sys.stderr.flush()
            except (OSError, ValueError):
                pass
            self.shown = False


def _isatty(stream: Any) -> bool:
    try:
        return stream is not None and stream.isatty()
    except (OSError, ValueError):
        return False


class _Run:
    """One run of the command: the entries in input order, each a finished line, a batch in flight, or
    a batch whose worker died, retried as one task per picture."""

    # How long the cluster may have no worker before the run gives up on what is left: a nanny
    # restarting a worker killed over its memory limit takes a second or two, and ten times that on
    # a machine busy with other work.
    no_worker_seconds = 30.0
    # How often a wait for a batch looks at the cluster.
    poll_seconds = 0.5
    # How long the local cluster's first worker may take to start (on a busy machine, seconds).
    local_start_seconds = 120.0

    def __init__(self, client: Any, output: _Output, options: argparse.Namespace, in_flight: int,
                 budget: Optional[int], decode_threads: Any, progress: _Progress, start_seconds: float = 0.0) -> None:
        self.client = client
        self.output = output
        self.search = options.search or "free"
        self.k = options.axes or 1
        self.search_named = options.search is not None
        self.axes_listed = options.axes is not None
        self.batch_size = options.batch
        self.in_flight = in_flight
        self.budget = budget
        self.decode_threads = decode_threads
        self.progress = progress
        # ("lines", [(line, failed)]), ("batch", paths, future) or ("singles", paths, [future])
        self.pending: collections.deque = collections.deque()
        self.batches = 0
        self.batch: List[bytes] = []
        self.failed = False
        self.workerless_since: Optional[float] = None
        # Until the cluster has had a worker, it may be starting: the wait for one is this much longer.
        self.start_seconds = start_seconds
        self.had_worker = False

    def task(self, paths: List[bytes], **options: Any) -> Any:
        return self.client.submit(json_lines, paths, self.search, self.k, self.search_named, self.axes_listed,
                                  self.budget, self.decode_threads, pure=False, **options)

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
        self.pending.append(("batch", self.batch, self.task(self.batch)))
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
                lines = self.batch_result(head[1], head[2])
                if lines is None:  # its worker died: each picture again on its own
                    self.pending[0] = ("singles", head[1], [self.task([path], priority=1) for path in head[1]])
                    continue
                self.batches -= 1
                block = False
            elif head[0] == "singles":
                if not all(future.done() for future in head[2]) and not block:
                    break
                lines = [self.single_result(path, future) for path, future in zip(head[1], head[2])]
                self.batches -= 1
                block = False
            else:
                lines = head[1]
            self.pending.popleft()
            if lines and not wrote:
                self.progress.before_output()
            for line, failed in lines:
                self.output.write(line)
                self.failed = self.failed or failed
                self.progress.count(failed)
            wrote = True
        if wrote:
            self.output.flush()
            self.progress.draw()

    def wait(self, future: Any) -> Any:
        """The future's result, looking at the cluster while it waits: _NoWorkerLeft when it has had no
        worker for no_worker_seconds."""
        while True:
            try:
                return future.result(timeout=self.poll_seconds)
            except TimeoutError:
                pass
            self.progress.draw()
            if self.client.scheduler_info().get("workers"):
                self.workerless_since = None
                self.had_worker = True
                continue
            now = time.monotonic()
            allowed = self.no_worker_seconds + (0.0 if self.had_worker else self.start_seconds)
            if self.workerless_since is None:
                self.workerless_since = now
            elif now - self.workerless_since >= allowed:
                raise _NoWorkerLeft()

    def batch_result(self, paths: List[bytes], future: Any) -> Optional[List[Tuple[str, bool]]]:
        """The batch's lines; None when its workers died under it (KilledWorker)."""
        try:
            return self.wait(future)
        except _NoWorkerLeft:
            raise
        except Exception as error:
            if _killed_worker(error) and len(paths) > 1:
                return None
            reason = _cluster_failure(error)
            return [(_zorva.error_line(path, reason), True) for path in paths]

    def single_result(self, path: bytes, future: Any) -> Tuple[str, bool]:
        try:
            return self.wait(future)[0]
        except _NoWorkerLeft:
            raise
        except Exception as error:
            return (_zorva.error_line(path, _cluster_failure(error)), True)

    def next_entry(self, entries: "queue.Queue") -> Optional[Tuple[bytes, Optional[str]]]:
        """The list's next entry; while none comes (a list on a pipe), what is done is written."""
        while True:
            try:
                return entries.get(timeout=self.poll_seconds)
            except queue.Empty:
                pass
            self.write_ready(block=False)
            self.progress.draw()

    def finish(self) -> None:
        self.submit()
        while self.pending:
            self.write_ready(block=True)

    def unfinished(self) -> int:
        """Pictures listed and not yet written."""
        count = len(self.batch)
        for entry in self.pending:
            count += len(entry[1])
        return count


def _killed_worker(error: BaseException) -> bool:
    try:
        from distributed.scheduler import KilledWorker
    except ImportError:
        return False
    return isinstance(error, KilledWorker)


def _cluster_failure(error: BaseException) -> str:
    """Why the cluster gave no line for a picture, in the words of its error record."""
    if _killed_worker(error):
        worker = getattr(error, "last_worker", None)
        limit = getattr(worker, "memory_limit", None)
        deaths = getattr(error, "allowed_failures", 0) + 1
        why = (f"a worker is killed past its memory limit, {_zorva.memory_size_text(int(limit))} here" if limit
               else "a worker dies so when it runs out of memory or crashes")
        return f"every worker that took the picture died analysing it ({deaths} in turn); {why}"
    return f"the cluster could not analyse the picture: {error}"


def _local_cluster(workers: int, dashboard: Optional[str]) -> Any:
    """A LocalCluster of `workers` processes, returned as soon as its scheduler is up: the workers
    join while the first tasks wait for them, so the run does not wait for the slowest to start."""
    import distributed
    import distributed.system

    _start_workers_forked()
    # One analysis per process at a time: each analysis runs on one thread, as in zorva-axis. Every
    # server the cluster starts (the scheduler, its HTTP server, the nannies, the workers and theirs)
    # listens on 127.0.0.1, on a port the system picks, so nothing is reachable from the network and
    # a port that another program holds (8787) is never asked for; the dashboard only when asked.
    cluster = distributed.LocalCluster(
        n_workers=0, threads_per_worker=1, processes=True, host="127.0.0.1", scheduler_port=0,
        dashboard_address=dashboard, worker_dashboard_address="127.0.0.1:0",
        scheduler_kwargs={} if dashboard else {"dashboard_address": "127.0.0.1:0"},
        memory_limit=distributed.system.MEMORY_LIMIT // workers,  # as LocalCluster divides it
        silence_logs=logging.ERROR, preload=["zorva.dask._worker"])
    cluster.scale(workers)
    return cluster


def _start_workers_forked() -> None:
    """Worker processes forked from one server process that has imported Distributed, NumPy and
    zorva once (multiprocessing's forkserver), instead of each starting an interpreter and importing
    them itself: on a busy machine that was most of the cluster's start. Where this Distributed does
    not take it, its own way (spawn) stays."""
    import multiprocessing

    import dask.config
    import distributed.utils

    if not hasattr(distributed.utils, "_forkserver_preload_set"):
        return
    try:
        context = multiprocessing.get_context("forkserver")
    except ValueError:
        return
    context.set_forkserver_preload(["distributed", "distributed.nanny", "numpy", "zorva", "zorva.dask"])
    distributed.utils._forkserver_preload_set = True  # our list, not Distributed's longer one
    dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"})


def _quiet_distributed() -> None:
    """Distributed's notes (its start, a port taken, a worker restarted) stay off standard error unless
    they are errors: the command says itself what went wrong."""
    # The worker processes read it as they start (they log before the cluster's silence_logs applies).
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")
    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.ERROR)
    warnings.filterwarnings("ignore", module="distributed")


def _decode_threads_of(client: Any) -> Dict[str, int]:
    """Threads each picture's decoder may use on each host: its cores divided between the threads of
    the workers there, as zorva-axis divides the cores between its jobs."""
    threads_on: Dict[str, int] = {}
    for info in client.scheduler_info().get("workers", {}).values():
        threads_on[info["host"]] = threads_on.get(info["host"], 0) + info.get("nthreads", 1)
    cores = client.run(lambda: len(os.sched_getaffinity(0)))
    per_host: Dict[str, int] = {}
    for address, count in cores.items():
        host = distributed_host(address)
        per_host[host] = max(1, count // max(1, threads_on.get(host, 1)))
    return per_host


def distributed_host(address: str) -> str:
    from distributed.comm import get_address_host
    return get_address_host(address)


def _entries(paths: Any) -> "queue.Queue":
    """The list's entries, read by a thread of their own (a list on a pipe may wait for its writer), so
    that the main thread always stays where a stop signal reaches it; None after the last."""
    entries: "queue.Queue" = queue.Queue(maxsize=4096)

    def read() -> None:
        try:
            while (entry := paths.next()) is not None:
                entries.put(entry)
        finally:
            entries.put(None)

    threading.Thread(target=read, name="zorva.dask list", daemon=True).start()
    return entries


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command ``python3 -m zorva.dask``; returns the exit status (a stop signal ends the process
    by that signal once the run is cleaned up)."""
    signals = _StopSignals()
    try:
        return _main(argv, signals)
    except _Stopped as stopped:
        signals.restore()
        signal.signal(stopped.signum, signal.SIG_DFL)
        try:
            sys.stdout.flush()
        except (OSError, ValueError):
            pass
        os.kill(os.getpid(), stopped.signum)
        return 128 + stopped.signum  # where the signal cannot end the process
    finally:
        signals.restore()


def _main(argv: Optional[Sequence[str]], signals: _StopSignals) -> int:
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
    if options.dashboard is not None and options.scheduler:
        parser.error("--dashboard is for the local cluster; a running scheduler serves its own")
    budget = None
    if options.memory_budget is not None:
        budget = _zorva.parse_memory_size(options.memory_budget)
        if budget is None or not _zorva.smallest_memory_budget <= budget <= _zorva.largest_memory_budget:
            parser.error(f"--memory-budget needs a size such as 512M or 4G, from 16M to 1T, not '{options.memory_budget}'")
    try:
        paths = _zorva.PathList(os.fsencode(options.list), options.null)
    except OSError as error:
        print(f"zorva.dask: {error}", file=sys.stderr)
        return 2
    try:
        with signals.held_off(raising=False):  # the temporary made is always removed again
            output = _Output(options.out)
    except _OutputFailed as error:
        print(f"zorva.dask: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"zorva.dask: cannot write {options.out}: {error.strerror}", file=sys.stderr)
        return 2

    cluster = None
    client = None
    run = None
    kept = False
    problem: Optional[str] = None
    progress = _Progress(not options.quiet and _isatty(sys.stderr), paths.total())
    try:
        signals.check()
        _quiet_distributed()
        import distributed

        with signals.held_off():
            if options.scheduler:
                try:
                    client = distributed.Client(options.scheduler)
                except (OSError, TimeoutError, ValueError) as error:
                    print(f"zorva.dask: cannot reach the scheduler {options.scheduler}: {error}", file=sys.stderr)
                    return 2
            else:
                if options.dashboard is not None:
                    _dashboard_note(options.dashboard)
                local_workers = options.workers or len(os.sched_getaffinity(0))
                cluster = _local_cluster(local_workers, options.dashboard)
                client = distributed.Client(cluster)
        if cluster is not None:
            workers = local_workers
            decode_threads: Any = max(1, len(os.sched_getaffinity(0)) // local_workers)
        else:
            workers = max(1, len(client.scheduler_info().get("workers", {})))
            decode_threads = _decode_threads_of(client)
        run = _Run(client, output, options, workers * batches_per_worker, budget, decode_threads, progress,
                   start_seconds=_Run.local_start_seconds if cluster is not None else 0.0)
        entries = _entries(paths)
        while (entry := run.next_entry(entries)) is not None:
            run.add(*entry)
        run.finish()
        kept = True
    except _OutputFailed as error:  # the results are lost: nothing more is analysed for nobody
        problem = str(error)
    except _NoWorkerLeft:
        problem = (f"the cluster has had no worker for {run.no_worker_seconds:.0f} s; "
                   f"{run.unfinished()} pictures were not analysed")
    finally:
        signals.ignore()
        progress.erase()
        try:
            output.finish(keep=kept)
        except _OutputFailed as error:
            problem = str(error)
        if client is not None:
            with contextlib.suppress(Exception):
                client.close()
        if cluster is not None:
            with contextlib.suppress(Exception):
                cluster.close()
    if problem is not None:
        print(f"zorva.dask: {problem}", file=sys.stderr)
        return 1
    if paths.read_problem():
        print(f"zorva.dask: {paths.read_problem()}", file=sys.stderr)
        return 1
    return 1 if run.failed else 0


def _dashboard_note(address: str) -> None:
    try:
        import bokeh  # noqa: F401
    except ImportError:
        print(f"zorva.dask: the dashboard needs bokeh, which is not installed (Debian 12 has no package of it): "
              f"{address} serves only Distributed's plain pages (/health, /info/main/workers.html, /metrics)",
              file=sys.stderr)
