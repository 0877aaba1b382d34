#!/usr/bin/python3
"""The judge's mix and calibration measured on labelled folders, from the program's own logits.

    evaluate.py --tool build/training/judge/zorva-judge-examples --weights data/judge/judge.weights \
        FOLDER CSV [FOLDER CSV ...] [--fit-calibration]

Runs the example writer on every picture (the search's axes before the judge, with the search's
confidence and the built-in network's logit), then for mixes 0 to 1 prints top-1 against the
most-marked axis of each set; with --fit-calibration it fits the calibration of the shipped mix's score
on the first axes of all sets pooled (each set weighing the same, "right" meaning it matches any
marked axis), 5-fold cross-validated by picture, and prints the largest gap of the tenths holding 5
or more first axes. CSV is name,x1,y1,x2,y2,width,height or name,idx,x1,y1,x2,y2,width,height,weight.
Measuring here fits nothing to single pictures: the calibration is two numbers over all of them.
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile

import numpy as np

import build_examples as be
import train
import weights_file as wf


def read_labels(path):
    pictures = {}
    with open(path) as f:
        rows = list(csv.reader(f))
    weighted = rows[0][1] == "idx"
    for row in rows[1:]:
        if not row:
            continue
        if weighted:
            seg, weight = tuple(float(v) for v in row[2:6]), float(row[8])
        else:
            seg, weight = tuple(float(v) for v in row[1:5]), 1.0
        pictures.setdefault(row[0], []).append((seg, weight))
    return pictures


def picture_path(folder, name):
    base = os.path.join(folder, name)
    if os.path.splitext(name)[1] and os.path.exists(base):
        return base
    for ext in (".jpg", ".png", ".bmp"):
        if os.path.exists(base + ext):
            return base + ext
    return base + ".jpg"


def searched(tool, folder, labels):
    names = sorted(labels)
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "list"), "w") as f:
            for n in names:
                f.write(picture_path(folder, n) + "\n")
        subprocess.run([tool, os.path.join(work, "list"), os.path.join(work, "out")], check=True)
        with open(os.path.join(work, "out.csv")) as f:
            table = list(csv.DictReader(f))
    by_path = {picture_path(folder, n): n for n in names}
    out = {}
    for row in table:
        n = by_path[row["picture"]]
        seg = tuple(float(row[k]) for k in ("x1", "y1", "x2", "y2"))
        marked = labels[n]
        dominant = max(range(len(marked)), key=lambda i: marked[i][1])
        out.setdefault(n, []).append(dict(
            confidence=float(row["confidence"]), logit=float(row["logit"]),
            dominant=be.is_correct(seg, marked[dominant][0]), any=any(be.is_correct(seg, m[0]) for m in marked)))
    return out


def first_axes(sets, mixing, mix):
    """Per set: the first axis of each picture by the mixed score (the first JUDGED compete)."""
    out = []
    for axes in sets:
        firsts = []
        for name in sorted(axes):
            judged = axes[name][:be.JUDGED]
            z_net = (np.array([a["logit"] for a in judged]) - mixing["logit_mean"]) / mixing["logit_deviation"]
            z_conf = (train.confidence_logit(np.array([a["confidence"] for a in judged])) - mixing["confidence_mean"]) / \
                mixing["confidence_deviation"]
            score = mix * z_net + (1 - mix) * z_conf
            best = int(np.argmax(score))  # the first of equal scores, as the program's stable sort
            others = np.delete(score, best)
            margin = score[best] - others.max() if len(others) else MARGIN_BOUND
            firsts.append((score[best], judged[best]["dominant"], judged[best]["any"], min(margin, MARGIN_BOUND)))
        out.append(firsts)
    return out


MARGIN_BOUND = 3.0  # freesearch's largestMixedMargin


def fit_logistic(X, y, steps=100):
    """Coefficients of P(y) = 1 / (1 + e^-(X c)) by Newton's method, every row weighing the same."""
    c = np.zeros(X.shape[1])
    for _ in range(steps):
        p = 1 / (1 + np.exp(-(X @ c)))
        g = X.T @ (p - y)
        H = (X * (p * (1 - p))[:, None]).T @ X + 1e-9 * np.eye(X.shape[1])
        step = np.linalg.solve(H, g)
        c = c - step
        if np.abs(step).max() < 1e-12:
            break
    return c


def largest_gap(p, y, show=False):
    gap = 0.0
    for k in range(10):
        inside = (p >= k / 10) & (p < (k + 1) / 10) if k < 9 else (p >= 0.9)
        if show and inside.sum():
            print("  %.1f-%.1f: %d, %.3f, %.3f" % (k / 10, (k + 1) / 10, inside.sum(), p[inside].mean(), y[inside].mean()))
        if inside.sum() >= 5:
            gap = max(gap, abs(p[inside].mean() - y[inside].mean()))
    return gap


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pairs", nargs="+")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--weights", required=True)
    ap.add_argument("--fit-calibration", action="store_true")
    a = ap.parse_args()
    mixing = wf.read_mixing(a.weights)
    sets = []
    for folder, labels in zip(a.pairs[0::2], a.pairs[1::2]):
        sets.append(searched(a.tool, folder, read_labels(labels)))
    mixes = np.round(np.arange(0, 1.0001, 0.05), 2)
    right = []  # per mix, per set, per picture: the first axis right against the most-marked axis
    for mix in mixes:
        firsts = first_axes(sets, mixing, mix)
        right.append([np.array([float(f[1]) for f in s]) for s in firsts])
        print("mix %.2f: top-1 %s" % (mix, ", ".join("%d/%d" % (sum(f[1] for f in s), len(s)) for s in firsts)),
              "(shipped)" if abs(mix - mixing["mix"]) < 1e-6 else "")
    # The mix chosen by the share right, each set weighing the same, and 5-fold cross-validated by
    # picture (every fifth picture in name order), of equal shares the smaller mix.
    def share(i, keep):
        return sum(r[keep[k]].mean() for k, r in enumerate(right[i]) if keep[k].any())
    every = [np.ones(len(r), bool) for r in right[0]]
    chosen = max(range(len(mixes)), key=lambda i: (round(share(i, every), 9), -i))
    held = [0] * len(right[0])
    picked = []
    for fold in range(5):
        train_part = [np.arange(len(r)) % 5 != fold for r in right[0]]
        i = max(range(len(mixes)), key=lambda i: (round(share(i, train_part), 9), -i))
        picked.append(mixes[i])
        for k in range(len(held)):
            held[k] += int(right[i][k][~train_part[k]].sum())
    print("mix chosen %.2f; cross-validated top-1 %s (fold mixes %s)" % (
        mixes[chosen], ", ".join("%d/%d" % (h, len(r)) for h, r in zip(held, right[0])), " ".join("%.2f" % m for m in picked)))
    if a.fit_calibration:
        firsts = first_axes(sets, mixing, mixing["mix"])
        x = np.concatenate([[f[0] for f in s] for s in firsts])
        m = np.concatenate([[f[3] for f in s] for s in firsts])
        y = np.concatenate([[float(f[2]) for f in s] for s in firsts])
        folds = np.concatenate([np.arange(len(s)) % 5 for s in firsts])
        # (A margin over the picture's next axis as a third term was tried: no smaller gap.)
        for label, X in (("score", np.stack([np.ones_like(x), x], 1)),):
            fitted = fit_logistic(X, y)
            held = np.zeros_like(x)
            for k in range(5):
                c = fit_logistic(X[folds != k], y[folds != k])
                held[folds == k] = 1 / (1 + np.exp(-(X[folds == k] @ c)))
            p = 1 / (1 + np.exp(-(X @ fitted)))
            print("calibration by %s: %s; largest gap fitted %.3f, cross-validated %.3f; ROC area %.3f (cross-validated %.3f)" % (
                label, " ".join("%.6f" % v for v in fitted), largest_gap(p, y), largest_gap(held, y), train.roc_area(p, y),
                train.roc_area(held, y)))
            largest_gap(held, y, show=True)


if __name__ == "__main__":
    main()
