#!/usr/bin/python3
"""python3 -m zorva.dask against zorva-axis --jobs N on the same list of photos, start and stop
included: on the command's own local cluster of N workers, and on a running scheduler with N worker
processes (started here, before the clock). Where the time goes is shown apart: the command on an
empty list (the cluster's start and stop alone) and the rest.

The photos are copies of a few real photos (the JPEGs of --photos, cycled) in a temporary folder,
made once and removed at the end; they are used for timing only.

Run from the project after a build in build/:
  /usr/bin/python3 python/bench/bench_dask.py [--build build] [--photos DIR] [--count 3000]
      [--workers 4] [--rounds 3] [--search free]
Rounds are interleaved (tool, local cluster, scheduler, tool, ...) so a busy moment of a shared
machine falls on all of them; each row gives the best and the median of the rounds and the load.
"""

import argparse
import glob
import logging
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def load():
    return " ".join(f"{value:.1f}" for value in os.getloadavg())


def timed(command, env):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False, env=env)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    shared = os.environ.get("ZORVA_SHARED_DIR", os.path.join(ROOT, "..", "shared"))
    parser.add_argument("--photos", default=os.path.join(shared, "symmetry-dev", "images"))
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--search", default="free", choices=("free", "lines"))
    options = parser.parse_args()

    tool = os.path.join(options.build, "zorva-axis")
    env = dict(os.environ, PYTHONPATH=os.path.join(options.build, "python"))
    sources = sorted(glob.glob(os.path.join(options.photos, "*.jpg")))
    if not sources:
        sys.exit(f"bench_dask: no JPEG photos in {options.photos} (--photos DIR)")
    folder = tempfile.mkdtemp(prefix="zorva-bench-dask-")
    try:
        paths = []
        for i in range(options.count):
            path = os.path.join(folder, f"photo-{i:05}.jpg")
            shutil.copyfile(sources[i % len(sources)], path)
            paths.append(path)
        listed = os.path.join(folder, "list.txt")
        with open(listed, "w") as file:
            file.write("".join(path + "\n" for path in paths))
        empty = os.path.join(folder, "empty.txt")
        open(empty, "w").close()
        out = os.path.join(folder, "out.jsonl")

        sys.path.insert(0, os.path.join(options.build, "python"))
        os.environ["PYTHONPATH"] = env["PYTHONPATH"]  # for the scheduler's workers too
        import distributed

        n = str(options.workers)
        dask = [sys.executable, "-m", "zorva.dask", "--search", options.search, "--json", out, "-q"]
        times = {name: [] for name in ("tool", "local", "local empty", "scheduler", "scheduler empty")}
        loads = []
        with distributed.LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", scheduler_port=0, dashboard_address=None,
                                      worker_dashboard_address="127.0.0.1:0",
                                      scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                      silence_logs=logging.ERROR) as cluster:
            address = cluster.scheduler_address
            for _ in range(options.rounds):
                loads.append(os.getloadavg()[0])
                times["tool"].append(timed([tool, "--json", "--quiet", "--search", options.search, "--jobs", n,
                                            "--files-from", listed], env))
                times["local"].append(timed(dask + [listed, "--workers", n], env))
                times["local empty"].append(timed(dask + [empty, "--workers", n], env))
                times["scheduler"].append(timed(dask + [listed, "--scheduler", address], env))
                times["scheduler empty"].append(timed(dask + [empty, "--scheduler", address], env))
        cores = len(os.sched_getaffinity(0))
        print(f"## python3 -m zorva.dask against zorva-axis --jobs {n}: {options.count} photos, --search "
              f"{options.search}, {cores} cores, load (1 min) {min(loads):.1f} to {max(loads):.1f}, now {load()}")
        print("| run | best s | median s | x zorva-axis (best) | x zorva-axis (median) | after start+stop, x (best) |")
        print("|---|---|---|---|---|---|")
        best_tool, median_tool = min(times["tool"]), statistics.median(times["tool"])
        print(f"| zorva-axis --jobs {n} | {best_tool:.2f} | {median_tool:.2f} | 1.00 | 1.00 | |")
        for name in ("local", "scheduler"):
            best, median = min(times[name]), statistics.median(times[name])
            fixed = min(times[name + " empty"])
            print(f"| {name} ({n} workers) | {best:.2f} | {median:.2f} | {best / best_tool:.2f} | "
                  f"{median / median_tool:.2f} | {(best - fixed) / best_tool:.2f} |")
            print(f"| {name}: start + stop on an empty list | {fixed:.2f} | "
                  f"{statistics.median(times[name + ' empty']):.2f} | | | |")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
