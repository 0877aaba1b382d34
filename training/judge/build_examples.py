#!/usr/bin/python3
"""Training examples for the judge from a folder of synthetic pictures (make_pictures.py).

For every picture: the free search's kept axes before the judge (the first JUDGED, as the program
weighs them), 2 jittered copies of each planted axis, one near miss of each and one random line,
each with the patch the program's own sampler cuts (zorva-judge-examples) and labelled right or not
by the judging rule against the planted axes.

    build_examples.py FOLDER OUT.npz --tool build/training/judge/zorva-judge-examples [--side 32] [--seed N] [--workers 4]
"""
import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

JUDGED = 8  # freesearch::judgedAxes


def segment_length(s):
    return math.hypot(s[2] - s[0], s[3] - s[1])


def is_correct(d, t):
    """The judging rule: undirected angle below 10 degrees, midpoint within 0.2 x the shorter length
    of the true segment."""
    a = abs(math.atan2(d[3] - d[1], d[2] - d[0]) - math.atan2(t[3] - t[1], t[2] - t[0])) * 180.0 / math.pi
    a = math.fmod(a, 180.0)
    if a > 90.0:
        a = 180.0 - a
    if not a < 10.0:
        return False
    mx, my = (d[0] + d[2]) * 0.5, (d[1] + d[3]) * 0.5
    dx, dy = t[2] - t[0], t[3] - t[1]
    l2 = dx * dx + dy * dy
    u = ((mx - t[0]) * dx + (my - t[1]) * dy) / l2 if l2 > 0 else 0.0
    u = min(max(u, 0.0), 1.0)
    dist = math.hypot(mx - (t[0] + u * dx), my - (t[1] + u * dy))
    return dist < 0.2 * min(segment_length(d), segment_length(t))


def turned(seg, degrees, shift_across, shift_along, scale):
    x1, y1, x2, y2 = seg
    cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
    length = segment_length(seg) * scale
    ang = math.atan2(y2 - y1, x2 - x1) + math.radians(degrees)
    ux, uy = math.cos(ang), math.sin(ang)
    cx += shift_across * -uy * segment_length(seg) + shift_along * ux * segment_length(seg)
    cy += shift_across * ux * segment_length(seg) + shift_along * uy * segment_length(seg)
    return (cx - ux * length / 2, cy - uy * length / 2, cx + ux * length / 2, cy + uy * length / 2)


def given_segments(rng, axes, w, h):
    out = []
    for t in axes:
        for _ in range(2):
            out.append(turned(t, rng.uniform(-5, 5), rng.uniform(-0.05, 0.05), rng.uniform(-0.08, 0.08), rng.uniform(0.8, 1.25)))
        r = rng.integers(3)
        if r == 0:
            out.append(turned(t, rng.choice([-1, 1]) * rng.uniform(15, 60), 0, 0, 1))
        elif r == 1:
            out.append(turned(t, 0, rng.choice([-1, 1]) * rng.uniform(0.25, 0.7), 0, 1))
        else:
            out.append(turned(t, 90, 0, 0, rng.uniform(0.6, 1.0)))
    cx, cy = rng.uniform(0, w), rng.uniform(0, h)
    length = rng.uniform(0.15, 1.0) * max(w, h)
    ang = rng.uniform(0, math.pi)
    out.append((cx - math.cos(ang) * length / 2, cy - math.sin(ang) * length / 2, cx + math.cos(ang) * length / 2,
                cy + math.sin(ang) * length / 2))
    return out


def read_axes(folder):
    pictures = {}
    with open(os.path.join(folder, "axes.csv")) as f:
        for row in csv.DictReader(f):
            entry = pictures.setdefault(row["name"], {"w": int(row["width"]), "h": int(row["height"]), "axes": []})
            if row["x1"]:
                entry["axes"].append(tuple(float(row[k]) for k in ("x1", "y1", "x2", "y2")))
    return pictures


def run_tool(tool, side, rows, work, k):
    list_path = os.path.join(work, "list%d.csv" % k)
    with open(list_path, "w") as f:
        f.write("\n".join(rows) + "\n")
    out = os.path.join(work, "out%d" % k)
    subprocess.run([tool, "--side", str(side), list_path, out], check=True)
    with open(out + ".csv") as f:
        table = list(csv.DictReader(f))
    return table, out + ".f32"


def build(folder, tool, side, seed, workers, given=True):
    pictures = read_axes(folder)
    names = sorted(pictures)
    rows_by_picture = []
    for name in names:
        # Each picture's segments from its own stream, so a folder split in parts gives the same.
        rng = np.random.default_rng([seed, int(name)])
        p = pictures[name]
        path = os.path.join(folder, name + ".jpg")
        rows = [path]
        if given:
            for s in given_segments(rng, p["axes"], p["w"], p["h"]):
                rows.append("%s,%.3f,%.3f,%.3f,%.3f" % ((path,) + s))
        rows_by_picture.append(rows)
    chunks = [sum(rows_by_picture[k::workers], []) for k in range(workers)]
    with tempfile.TemporaryDirectory() as work:
        with ThreadPoolExecutor(workers) as pool:
            results = list(pool.map(lambda k: run_tool(tool, side, chunks[k], work, k), range(workers)))
        side = None
        patches, labels, picture_ids, sources, ranks, confidences, segments = [], [], [], [], [], [], []
        for table, f32 in results:
            raw = np.fromfile(f32, dtype="<f4")
            n = len(table)
            side = int(round(math.sqrt(raw.size / max(n, 1) / 5)))
            raw = raw.reshape(n, 5, side, side)
            keep = []
            for i, row in enumerate(table):
                name = os.path.splitext(os.path.basename(row["picture"]))[0]
                rank = int(row["index"])
                search = row["source"] == "search"
                if search and rank >= JUDGED:
                    continue
                seg = tuple(float(row[k]) for k in ("x1", "y1", "x2", "y2"))
                keep.append(i)
                labels.append(float(any(is_correct(seg, t) for t in pictures[name]["axes"])))
                picture_ids.append(int(name))
                sources.append(1 if search else 0)
                ranks.append(rank)
                confidences.append(float(row["confidence"]))
                segments.append(seg)
            patches.append(raw[keep].astype(np.float16))
    return dict(patches=np.concatenate(patches), labels=np.array(labels, np.float32), picture=np.array(picture_ids, np.int64),
                search=np.array(sources, np.int8), rank=np.array(ranks, np.int32), confidence=np.array(confidences, np.float64),
                segment=np.array(segments, np.float64))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("out")
    p.add_argument("--tool", required=True)
    p.add_argument("--side", type=int, default=32, help="the patch side of the network to train")
    p.add_argument("--seed", type=int, default=27)
    p.add_argument("--workers", type=int, default=4)
    a = p.parse_args()
    data = build(a.folder, a.tool, a.side, a.seed, a.workers)
    # One order whatever the workers: by picture, then searched axes by rank, then given ones.
    order = np.lexsort((data["rank"], 1 - data["search"], data["picture"]))
    data = {k: v[order] for k, v in data.items()}
    np.savez(a.out, **data)
    s = data["search"] == 1
    print("examples %d (searched %d, right %.3f; given %d, right %.3f)" % (
        len(data["labels"]), s.sum(), data["labels"][s].mean(), (~s).sum(), data["labels"][~s].mean()), file=sys.stderr)


if __name__ == "__main__":
    main()
