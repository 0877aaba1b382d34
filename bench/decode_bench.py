#!/usr/bin/env python3
"""Whole-process decode timings of zorva-axis beside djpeg (Debian's libjpeg-turbo-progs), on pictures
the bench makes itself: 6000 x 4000 JPEGs (smooth and grainy) and a PNG.

    python3 bench/decode_bench.py [--build BUILD] [--runs N] [--jobs-pictures N]

Each row runs the two commands alternately (paired), N times each (7 unless told), and prints the
medians of the wall-clock time, their ratio and the peak resident memory of each process (from
wait4). The goals: the free search at most 1.3x `djpeg -scale 1/8` and 30 MB; its 1024-pixel
overlay at most 2.5x `djpeg -scale 1/4`; the full decode alone (zorva-decode-bench decode, what
`zorva-axis --json` decodes) at most 1.1x `djpeg` to /dev/null; on the PNG, 30 MB. Then
`--jobs N` over a folder of the JPEGs: pictures per second against N x one job's rate.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


HELPER = None


def run(command):
    """Wall-clock seconds and peak RSS in MB of one run of command, its output discarded; started by
    the bench's small helper, so the peak is the command's own."""
    done = subprocess.run([HELPER, "run"] + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("decode_bench: %s failed: %s" % (" ".join(command), done.stderr.decode()))
    seconds, kib = done.stdout.split()
    return float(seconds), int(kib) / 1024.0


def paired(ours, theirs, runs):
    """Medians of ours and theirs run alternately, after one unmeasured run of each."""
    run(ours)
    run(theirs)
    mine, peer = [], []
    for _ in range(runs):
        mine.append(run(ours))
        peer.append(run(theirs))
    return ([statistics.median(t for t, _ in mine), max(m for _, m in mine)],
            [statistics.median(t for t, _ in peer), max(m for _, m in peer)])


def row(label, ours, theirs, runs, goal_ratio=None, goal_rss=None):
    (t, rss), (pt, prss) = paired(ours, theirs, runs)
    ratio = t / pt
    verdicts = []
    if goal_ratio is not None:
        verdicts.append("ratio %s %.1fx" % ("<=" if ratio <= goal_ratio else "OVER", goal_ratio))
    if goal_rss is not None:
        verdicts.append("RSS %s %d MB" % ("<=" if rss <= goal_rss else "OVER", goal_rss))
    print("%-52s %8.1f ms %7.1f MB | %8.1f ms %7.1f MB | %5.2fx  %s" %
          (label, t * 1000, rss, pt * 1000, prss, ratio, ", ".join(verdicts)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--runs", type=int, default=7, help="paired runs per row (default: 7)")
    # Enough pictures for a steady rate: with only a few per job, the job that gets the last slow
    # picture sets the whole run's time.
    parser.add_argument("--jobs-pictures", type=int, default=96,
                        help="pictures in the folder the --jobs rows analyse (default: 96)")
    args = parser.parse_args()
    axis = os.path.join(args.build, "zorva-axis")
    global HELPER
    helper = HELPER = os.path.join(args.build, "bench", "decode", "zorva-decode-bench")
    djpeg = shutil.which("djpeg")
    for needed in (axis, helper):
        if not os.access(needed, os.X_OK):
            sys.exit("decode_bench: %s is missing: build the project first" % needed)
    if djpeg is None:
        sys.exit("decode_bench: djpeg is missing (apt-get install libjpeg-turbo-progs)")

    folder = tempfile.mkdtemp(prefix="zorva-decode-bench-")
    try:
        pictures = {}
        for name in ("smooth.jpg", "grainy.jpg", "smooth.png"):
            path = os.path.join(folder, name)
            subprocess.run([helper, "picture", name.split(".")[0], "6000", "4000", path], check=True)
            pictures[name] = path
        overlay = os.path.join(folder, "overlay.png")
        print("6000 x 4000 pictures: " + ", ".join("%s %.1f MB" % (n, os.path.getsize(p) / 1e6)
                                                  for n, p in pictures.items()))
        print("%-52s %11s %10s | %11s %10s | ratio" % ("", "zorva", "peak RSS", "peer", "peak RSS"))
        for name in ("smooth.jpg", "grainy.jpg"):
            picture = pictures[name]
            row(name + ": --search free --json / djpeg -scale 1/8",
                [axis, "--search", "free", "--json", picture],
                [djpeg, "-scale", "1/8", "-outfile", os.devnull, picture], args.runs, 1.3, 30)
            row(name + ": its reduced decode alone / djpeg -scale 1/8",
                [helper, "decode", picture, "320"],  # what zorva-axis asks for the free search
                [djpeg, "-scale", "1/8", "-outfile", os.devnull, picture], args.runs)
            row(name + ": free --overlay / djpeg -scale 1/4",
                [axis, "--search", "free", "--overlay", overlay, picture],
                [djpeg, "-scale", "1/4", "-outfile", os.devnull, picture], args.runs, 2.5)
            row(name + ": full decode alone / djpeg",
                [helper, "decode", picture], [djpeg, "-outfile", os.devnull, picture], args.runs, 1.1)
            row(name + ": --json (lines search) / djpeg",
                [axis, "--json", picture], [djpeg, "-outfile", os.devnull, picture], args.runs)
        png = pictures["smooth.png"]
        row("smooth.png: --search free --json / full decode",
            [axis, "--search", "free", "--json", png], [helper, "decode", png], args.runs, None, 30)

        # A folder of the two JPEGs, linked many times over.
        batch = os.path.join(folder, "batch")
        os.mkdir(batch)
        for i in range(args.jobs_pictures):
            os.link(pictures["smooth.jpg" if i % 2 == 0 else "grainy.jpg"], os.path.join(batch, "%03d.jpg" % i))
        files = sorted(os.path.join(batch, f) for f in os.listdir(batch))
        cores = os.cpu_count() or 1
        print("--jobs N --search free --json over %d of the JPEGs (%d cores)" % (len(files), cores))
        one = None
        jobs = 1
        while jobs <= cores:
            times = [run([axis, "--search", "free", "--json", "--jobs", str(jobs)] + files) for _ in range(3)]
            elapsed = statistics.median(t for t, _ in times)
            rate = len(files) / elapsed
            one = one or rate
            print("  --jobs %-2d %7.1f pictures/s  %5.2f x one job's rate (goal %.1f)  peak RSS %6.1f MB" %
                  (jobs, rate, rate / one, 0.8 * jobs, max(m for _, m in times)))
            jobs *= 2
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
