#!/usr/bin/python3
"""How much the zorva package adds to the analysis, and how it scales: side by side with the built
zorva-axis in one run, on the same pictures.

  overhead  zorva.find_axis(path) per photo of ../shared/symmetry-dev against zorva-axis --jobs 1 on
            the same list (both decode and analyse; the tool's process start is spread over the list)
  threads   pictures per second of N threads of a ThreadPoolExecutor against one thread
  dask      python3 -m zorva.dask on a LocalCluster of N worker processes against zorva-axis --jobs 1
            on generated pictures; the cluster's start (measured on an empty list) is shown apart

Run from the project after a build in build/:
  /usr/bin/python3 python/bench/bench_python.py [--build build] [--only overhead,threads,dask]
      [--pictures 3000] [--rounds 5] [--workers 1,2,4,8]
The machine's load (uptime) is printed with every figure: on a shared machine it explains the spread.
"""

import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def load():
    return "load " + " ".join(f"{value:.2f}" for value in os.getloadavg())


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def tool_run(tool, list_path, *options):
    subprocess.run([tool, "--json", "--quiet", "--jobs", "1", *options, "--files-from", list_path],
                   stdout=subprocess.DEVNULL, check=False)


def overhead(zorva, tool, photos, rounds):
    with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as listed:
        listed.write("".join(path + "\n" for path in photos))
    print(f"\n## Python's overhead: {len(photos)} photos of symmetry-dev, ms per picture (best of {rounds} rounds)")
    print("| search | zorva-axis --jobs 1 | zorva.find_axis(path) | Python adds | analysis alone (ms key) | load |")
    print("|---|---|---|---|---|---|")
    for search in ("lines", "free"):
        tool_times, python_times = [], []
        for _ in range(rounds):  # interleaved, so a busy moment of the machine falls on both
            tool_times.append(timed(lambda: tool_run(tool, listed.name, "--search", search)))
            python_times.append(timed(lambda: [zorva.find_axis(path, search=search) for path in photos]))
        analysis = sum(zorva.find_axis(path, search=search).ms for path in photos) / len(photos)
        per_tool = min(tool_times) / len(photos) * 1000
        per_python = min(python_times) / len(photos) * 1000
        print(f"| {search} | {per_tool:.3f} | {per_python:.3f} | {(per_python / per_tool - 1) * 100:+.1f}% | "
              f"{analysis:.3f} | {load()} |")
    os.unlink(listed.name)


def threads(zorva, tool, photos, rounds, counts):
    # Each photo four times, the largest first, so that no thread is left with a large photo while the
    # others have finished: the rate then measures the threads, not the order of the list. zorva-axis
    # --jobs N runs the same list beside it: on a shared machine it shows what N cores give at all.
    work = sorted(photos * 4, key=os.path.getsize, reverse=True)
    with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as listed:
        listed.write("".join(path + "\n" for path in work))
    print(f"\n## Threads: pictures per second, {len(work)} photo analyses per run, largest first (best of {rounds})")
    print("| search | threads | pictures/s | x one thread | of N x one thread | zorva-axis --jobs N: pictures/s | "
          "x --jobs 1 | load |")
    print("|---|---|---|---|---|---|---|---|")
    for search in ("lines", "free"):
        one = tool_one = None
        for count in counts:
            with concurrent.futures.ThreadPoolExecutor(max_workers=count) as pool:
                best = min(timed(lambda: list(pool.map(lambda p: zorva.find_axis(p, search=search), work)))
                           for _ in range(rounds))
            tool_best = min(timed(lambda: subprocess.run(
                [tool, "--json", "--quiet", "--jobs", str(count), "--search", search, "--files-from", listed.name],
                stdout=subprocess.DEVNULL, check=False)) for _ in range(rounds))
            rate, tool_rate = len(work) / best, len(work) / tool_best
            one, tool_one = one or rate, tool_one or tool_rate
            print(f"| {search} | {count} | {rate:.1f} | {rate / one:.2f} | {rate / one / count:.2f} | "
                  f"{tool_rate:.1f} | {tool_rate / tool_one:.2f} | {load()} |")
    os.unlink(listed.name)


def generated(folder, count):
    """count pictures of 200 to 440 x 150 to 330, a mirrored shape over noise, as PNG files."""
    sys.path.insert(0, os.path.join(ROOT, "python", "tests"))
    from conftest import drawn_picture, write_picture

    return [write_picture(folder, f"p{i:05}.png", drawn_picture(150 + (i * 37) % 180, 200 + (i * 53) % 240, 3, i))
            for i in range(count)]


def dask(tool, count, counts, search):
    with tempfile.TemporaryDirectory() as folder:
        paths = generated(folder, count)
        listed = os.path.join(folder, "list")
        with open(listed, "w") as file:
            file.write("".join(path + "\n" for path in paths))
        empty = os.path.join(folder, "empty")
        open(empty, "w").close()
        single = timed(lambda: tool_run(tool, listed, "--search", search))
        print(f"\n## Dask: {count} generated pictures, --search {search}")
        print(f"zorva-axis --jobs 1: {single:.2f} s, {count / single:.1f} pictures/s ({load()})\n")
        print("| worker processes | command s | cluster start s | pictures/s (all) | x --jobs 1 | of N x | "
              "pictures/s (after start) | of N x | zorva-axis --jobs N: x --jobs 1 | load |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        command = [sys.executable, "-m", "zorva.dask"]
        for workers in counts:
            start = timed(lambda: subprocess.run(command + [empty, "--workers", str(workers)], check=False))
            whole = timed(lambda: subprocess.run(command + [listed, "--workers", str(workers), "--search", search],
                                                 stdout=subprocess.DEVNULL, check=False))
            # What N cores give at all on this machine now: zorva-axis's own jobs on the same list.
            jobs = timed(lambda: subprocess.run(
                [tool, "--json", "--quiet", "--jobs", str(workers), "--search", search, "--files-from", listed],
                stdout=subprocess.DEVNULL, check=False))
            rate, working = count / whole, count / max(whole - start, 1e-9)
            base = count / single
            print(f"| {workers} | {whole:.2f} | {start:.2f} | {rate:.1f} | {rate / base:.2f} | "
                  f"{rate / base / workers:.2f} | {working:.1f} | {working / base / workers:.2f} | "
                  f"{single / jobs:.2f} | {load()} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--only", default="overhead,threads,dask")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pictures", type=int, default=3000)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--dask-search", default="free", choices=("lines", "free"))
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + os.environ.get("PYTHONPATH", "")
    import zorva

    tool = os.path.join(build, "zorva-axis")
    shared = os.environ.get("ZORVA_SHARED_DIR", os.path.join(ROOT, "..", "shared"))
    folder = os.path.join(shared, "symmetry-dev", "images")
    photos = sorted(os.path.join(folder, name) for name in os.listdir(folder)) if os.path.isdir(folder) else []
    print(f"zorva {zorva.__file__}; {os.cpu_count()} cores; {load()}")
    parts = options.only.split(",")
    if photos and "overhead" in parts:
        overhead(zorva, tool, photos, options.rounds)
    if photos and "threads" in parts:
        threads(zorva, tool, photos, options.rounds, [int(n) for n in options.threads.split(",")])
    if not photos:
        print(f"no photos in {folder}: the overhead and thread figures need ../shared/symmetry-dev")
    if "dask" in parts:
        dask(tool, options.pictures, [int(n) for n in options.workers.split(",")], options.dask_search)


if __name__ == "__main__":
    main()
