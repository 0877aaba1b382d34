#!/usr/bin/python3
"""Fits the free search's ranker (src/freesearch/ranker_weights.h) on labelled pictures.

    zorva-accuracy --candidates SET-candidates.csv --kept SET-kept.csv FOLDER CSV   (for each set)
    fit_ranker.py [--write src/freesearch/ranker_weights.h] \
        --candidates A-candidates.csv B-candidates.csv --kept A-kept.csv B-kept.csv

Two parts, each checked by 5-fold cross-validation that splits by picture (all of a picture's
candidates in one fold; every 5th picture in name order, so the folds are the same every run):

1. The upright bonus: the candidates are ranked by their off-axis match times (1 + bonus x upright).
   The bonus is chosen from a short list to maximise the share of pictures whose best candidate
   matches the most-marked axis, each set weighing the same however many pictures it has.
2. The confidence: a logistic model, over the first axis of every picture, of whether it matches
   any marked axis, from its margin over the next axis and how far it stands above the picture's
   other candidates (its rank less their mean, over their deviation). Every picture weighs the same,
   as the calibration rule pools the first axes of all pictures.

Prints the fitted and the cross-validated figures (top-1 per set for the bonus; ROC area and the
largest calibration gap over tenths holding at least 5 pictures for the confidence), and what that
gap is by chance alone: the same pictures' confidences with each first axis right at exactly its
confidence's odds, drawn many times, so a measured gap can be told from the noise of a few hundred
pictures.
"""
import csv
import math
import sys

import numpy as np

FOLDS = 5
BONUSES = [0.0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5]
# Must match ranker_weights.h's bounds.
SMALLEST_RANK = 0.005
LARGEST_MARGIN = 1.5


def load(paths):
    rows = []
    for k, path in enumerate(paths):
        with open(path, newline='') as f:
            for r in csv.DictReader(f):
                rows.append(dict(r, set=k, key='%d:%s' % (k, r['picture'])))
    return rows


def folds_of(keys):
    unique = sorted(set(keys))
    return {p: i % FOLDS for i, p in enumerate(unique)}


def top1(rows, bonus, keep):
    """Per set: pictures whose best candidate (by the bonus) is right for the most-marked axis."""
    best = {}
    for r in rows:
        if not keep(r['key']):
            continue
        v = float(r['off_axis_score']) * (1.0 + bonus * float(r['upright']))
        if r['key'] not in best or v > best[r['key']][0]:
            best[r['key']] = (v, r)
    counts = {}
    for v, r in best.values():
        right, total = counts.get(r['set'], (0, 0))
        counts[r['set']] = (right + int(r['right_dominant']), total + 1)
    return counts


def objective(counts):
    return sum(right / total for right, total in counts.values())


def choose_bonus(rows, keep):
    # Ties go to the smaller bonus: the preference for upright axes stays as mild as it can.
    return max(BONUSES, key=lambda b: (objective(top1(rows, b, keep)), -b))


def design(rows):
    x = []
    for r in rows:
        value = max(float(r['rank_value']), SMALLEST_RANK)
        rival = max(float(r['rival_rank_value']), SMALLEST_RANK)
        margin = min(max(math.log(value / rival), -LARGEST_MARGIN), LARGEST_MARGIN)
        standout = (float(r['rank_value']) - float(r['others_rank_mean'])) / (float(r['others_rank_deviation']) + SMALLEST_RANK)
        x.append([1.0, margin, standout])
    return np.array(x)


def fit_logistic(x, y, l2=1e-3):
    beta = np.zeros(x.shape[1])
    for _ in range(100):
        p = 1.0 / (1.0 + np.exp(-(x @ beta)))
        g = x.T @ (p - y) + l2 * beta
        h = (x * (p * (1 - p))[:, None]).T @ x + l2 * np.eye(x.shape[1])
        step = np.linalg.solve(h, g)
        beta -= step
        if np.max(np.abs(step)) < 1e-10:
            break
    return beta


def roc_area(scores, right):
    pairs = won = 0.0
    for s, r in zip(scores, right):
        if not r:
            continue
        for t, q in zip(scores, right):
            if q:
                continue
            pairs += 1
            won += 1.0 if s > t else 0.5 if s == t else 0.0
    return won / pairs if pairs else 0.5


def calibration(prob, right):
    lines, worst = [], 0.0
    for b in range(10):
        inside = [(p, r) for p, r in zip(prob, right) if min(int(p * 10), 9) == b]
        if not inside:
            continue
        mean = sum(p for p, _ in inside) / len(inside)
        share = sum(r for _, r in inside) / len(inside)
        lines.append('  %.1f-%.1f: %3d, %.3f, %.3f' % (b / 10, (b + 1) / 10, len(inside), mean, share))
        if len(inside) >= 5:
            worst = max(worst, abs(mean - share))
    return worst, lines


def chance_gap(prob, draws=1000, seed=17):
    """The largest calibration gap of a perfectly calibrated confidence on these pictures: its
    median and the share of draws within 0.1."""
    rng = np.random.default_rng(seed)
    gaps = np.array([calibration(prob, (rng.random(len(prob)) < prob).astype(float))[0] for _ in range(draws)])
    return float(np.median(gaps)), float(np.mean(gaps <= 0.1))


def main():
    args = sys.argv[1:]
    write = None
    if args[:1] == ['--write']:
        write, args = args[1], args[2:]
    split = args.index('--kept')
    candidates = load(args[1:split])
    kept = load(args[split + 1:])

    # 1. The upright bonus.
    fold = folds_of([r['key'] for r in candidates])
    bonus = choose_bonus(candidates, lambda k: True)
    fitted = top1(candidates, bonus, lambda k: True)
    held = {}
    for f in range(FOLDS):
        b = choose_bonus(candidates, lambda k: fold[k] != f)
        for s, (right, total) in top1(candidates, b, lambda k: fold[k] == f).items():
            r0, t0 = held.get(s, (0, 0))
            held[s] = (r0 + right, t0 + total)
        print('fold %d: bonus %.2f' % (f, b))
    show = lambda c: ', '.join('set %d %d/%d' % (s, c[s][0], c[s][1]) for s in sorted(c))
    print('upright bonus %.2f; top-1 of the best candidate, fitted: %s; cross-validated: %s' % (bonus, show(fitted), show(held)))

    # 2. The confidence, on the first axes.
    firsts = [r for r in kept if r['rank'] == '0']
    x = design(firsts)
    y = np.array([float(r['right_any']) for r in firsts])
    beta = fit_logistic(x, y)
    prob = 1.0 / (1.0 + np.exp(-(x @ beta)))
    fold = folds_of([r['key'] for r in firsts])
    which = np.array([fold[r['key']] for r in firsts])
    held_prob = np.zeros(len(firsts))
    for f in range(FOLDS):
        b = fit_logistic(x[which != f], y[which != f])
        held_prob[which == f] = 1.0 / (1.0 + np.exp(-(x[which == f] @ b)))
    for name, p in (('fitted', prob), ('cross-validated', held_prob)):
        worst, lines = calibration(p, y)
        print('confidence %s: ROC area %.3f, largest calibration gap %.3f (tenths of 5 or more)' % (name, roc_area(p, y), worst))
        print('\n'.join(lines))
    median, within = chance_gap(prob)
    print('a perfectly calibrated confidence on these pictures: largest gap median %.3f, within 0.1 in %.0f%% of draws' % (median, 100 * within))
    sets = np.array([r['set'] for r in firsts])
    for k in sorted(set(sets)):
        inside = sets == k
        print('set %d: ROC area fitted %.3f, cross-validated %.3f' % (k, roc_area(prob[inside], y[inside]), roc_area(held_prob[inside], y[inside])))
    print('confidence: intercept %.4f, margin %.4f, standing out %.4f' % tuple(beta))

    if write:
        with open(write, 'w') as f:
            f.write('''// Written by bench/accuracy/ranker/fit_ranker.py from the candidates of the labelled pictures (see
// bench/accuracy/ranker/README.md): the ranker's few numbers.
#pragma once

namespace freesearch {

// How much more an upright axis's match counts.
inline constexpr double uprightBonus = %.9g;
// The confidence: a logistic model of the axis's margin over the picture's next axis and of how many
// deviations of the picture's other candidates' ranks it stands above their mean.
inline constexpr double confidenceIntercept = %.9g;
inline constexpr double marginSlope = %.9g;
inline constexpr double standoutSlope = %.9g;
// Bounds of the rank and of the margin the confidence is judged on.
inline constexpr double smallestRank = %.9g;
inline constexpr double largestMargin = %.9g;

}  // namespace freesearch
''' % (bonus, beta[0], beta[1], beta[2], SMALLEST_RANK, LARGEST_MARGIN))


if __name__ == '__main__':
    main()
