#!/usr/bin/env python3
"""Peak resident memory of zorva-axis over long batches under a memory budget: whether memory a
finished picture held goes back to the system, so that the peak follows the budget, not the number
of pictures done.

    python3 bench/batch_memory_bench.py [--build BUILD] [--counts 1,24,96] [--jobs 8] [--budget 256M]

It writes one 4000 x 2500 24-bit BMP (a smooth picture with a bright ring, 30 MB; about 170 MiB to
work on with the lines search) and runs `zorva-axis --jobs J --memory-budget B` over it listed N
times, for each N, then once over a 16 x 16 BMP (the program's fixed cost: code, libraries, thread
stacks and heaps). Each row gives the peak resident memory from wait4 of a process started by the
decode bench's small helper (`zorva-decode-bench run`: a child started from Python would count
Python's memory too), and that peak beyond the budget.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile


def write_bmp(path, width, height):
    """A bottom-up 24-bit BMP: horizontal and vertical gradients and a bright ring in the middle."""
    row_bytes = (width * 3 + 3) // 4 * 4
    header = b"BM" + struct.pack("<IHHI", 54 + row_bytes * height, 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row_bytes * height, 0, 0, 0, 0)
    cx, cy, r = width / 2.0, height / 2.0, min(width, height) / 3.0
    with open(path, "wb") as out:
        out.write(header)
        for y in range(height - 1, -1, -1):
            dy = (y - cy) ** 2
            row = bytearray(row_bytes)
            grey = y * 200 // height
            row[0:width * 3:3] = bytes([grey]) * width
            row[1:width * 3:3] = bytes((x * 200 // width) for x in range(width))
            row[2:width * 3:3] = bytes([100]) * width
            # The ring: the pixels within two of the radius, where the row crosses it.
            if dy <= (r + 2) ** 2:
                for sign in (-1, 1):
                    for dx in range(-2, 3):
                        reach = (max((r + dx) ** 2 - dy, 0.0)) ** 0.5
                        x = int(cx + sign * reach)
                        if 0 <= x < width:
                            row[3 * x:3 * x + 3] = b"\xff\xff\xff"
            out.write(row)


def peak_mib(helper, command):
    done = subprocess.run([helper, "run"] + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("batch_memory_bench: %s failed: %s" % (" ".join(command[:6]), done.stderr.decode()))
    _, kib = done.stdout.split()
    return int(kib) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--counts", default="1,24,96")
    parser.add_argument("--jobs", default="8")
    parser.add_argument("--budget", default="256M")
    args = parser.parse_args()
    tool = os.path.join(args.build, "zorva-axis")
    helper = os.path.join(args.build, "bench", "decode", "zorva-decode-bench")
    for needed in (tool, helper):
        if not os.access(needed, os.X_OK):
            sys.exit("batch_memory_bench: %s is not built" % needed)
    budget_mib = int(args.budget[:-1]) * (1024 if args.budget.endswith("G") else 1)
    with tempfile.TemporaryDirectory(prefix="zorva-batch-memory-") as folder:
        large = os.path.join(folder, "large.bmp")
        small = os.path.join(folder, "small.bmp")
        write_bmp(large, 4000, 2500)
        write_bmp(small, 16, 16)
        base = [tool, "--quiet", "--jobs", args.jobs, "--memory-budget", args.budget]
        fixed = peak_mib(helper, base + [small])
        print("| pictures | --jobs | --memory-budget | peak RSS MiB | beyond the budget MiB |")
        print("|---:|---:|---:|---:|---:|")
        print("| 1 (16 x 16) | %s | %s | %.0f | |" % (args.jobs, args.budget, fixed))
        for count in (int(c) for c in args.counts.split(",")):
            peak = peak_mib(helper, base + [large] * count)
            print("| %d | %s | %s | %.0f | %.0f |" % (count, args.jobs, args.budget, peak, peak - budget_mib))


if __name__ == "__main__":
    main()
