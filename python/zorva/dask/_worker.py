"""Set up in every worker process of the command's local cluster (a Distributed preload): Ctrl-C on
the terminal reaches the whole process group, and the command alone answers it, closing the
cluster; a worker that took it would stop with a traceback of its own."""
import signal


def dask_setup(worker):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
