#!/usr/bin/python3
"""Fits a per-picture (conditional) logit over the free search's candidates, from their rank and the
features of their own frame (frame_* columns of zorva-accuracy --candidates).

    fit_frame.py [--form NAME] [--target dominant|any] [--write HEADER] A-candidates.csv B-candidates.csv

The candidates of a picture compete in a softmax of w . x; the pictures' likelihoods of their right
candidates (matching the most-marked axis, or any marked axis) are summed, every set weighing the
same, with an L2 penalty on the standardised weights (the log rank's weight is not penalised). The
penalty is chosen inside 5-fold cross-validation split by picture (fit_ranker.py's folds) by the
top-1 objective (the sum over sets of the share of pictures whose best candidate is right for the
most-marked axis). Prints fitted and cross-validated top-1 per set, and the weights.
"""
import argparse
import csv
import math
import sys

import numpy as np
from scipy.optimize import minimize

FOLDS = 5
PENALTIES = [10.0, 30.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 30000.0]
ALONG, BANDS = 4, 4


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


def g(r, name):
    return float(r[name])


def cell(r, kind, a, b, frame='frame'):
    return g(r, '%s_%s_u%d_v%d' % (frame, kind, a, b))


def out(r, kind, b, frame='frame'):
    return g(r, '%s_%s_out_v%d' % (frame, kind, b))


FRAMES = ['frame', 'frame15', 'frame30', 'frame60']


def summary(r, frame):
    """The frame's few pooled measures: inside the object's likely reach, beyond the ends, chance."""
    inner = [0, 1, 2]
    inside = {kind: sum(cell(r, kind, a, b, frame) for a in range(ALONG) for b in inner) / (ALONG * len(inner))
              for kind in ('hist', 'match', 'density')}
    ring = {kind: sum(out(r, kind, b, frame) for b in inner) / len(inner) for kind in ('hist', 'match', 'density')}
    chance = sum(g(r, '%s_chance_v%d' % (frame, b)) for b in inner) / len(inner)
    return inside, ring, chance


def features(r, form):
    """The columns of one candidate for a form of the model: (names, values)."""
    names, values = [], []

    def add(name, value):
        names.append(name)
        values.append(value)

    add('log_rank', math.log(max(g(r, 'rank_value'), 0.005)))
    if 'window' in r:
        # A window's candidate (zorva-accuracy --pooled), and its window's share of the gradient mass.
        add('window', g(r, 'window'))
        add('log_window_share', math.log(g(r, 'window_share')) if g(r, 'window') else 0.0)
    if form == 'rank':
        return names, values
    inner = [0, 1, 2]  # the bands within the object's likely reach
    if form in ('full', 'full+'):
        for a in range(ALONG):
            for b in range(BANDS):
                for kind in ('hist', 'match', 'density'):
                    add('%s_u%d_v%d' % (kind, a, b), cell(r, kind, a, b))
        for b in range(BANDS):
            for kind in ('hist', 'match', 'density'):
                add('%s_out_v%d' % (kind, b), out(r, kind, b))
        for b in range(BANDS):
            add('chance_v%d' % b, g(r, 'frame_chance_v%d' % b))
        add('chance_out', g(r, 'frame_chance_out'))
        return names, values
    if form in ('bands', 'bands+'):
        # Pooled along the segment (the cells along it mean the same), per band.
        for b in range(BANDS):
            for kind in ('hist', 'match', 'density'):
                add('%s_v%d' % (kind, b), sum(cell(r, kind, a, b) for a in range(ALONG)) / ALONG)
            add('chance_v%d' % b, g(r, 'frame_chance_v%d' % b))
        for kind in ('hist', 'match', 'density'):
            add('%s_out' % kind, sum(out(r, kind, b) for b in inner) / len(inner))
        add('chance_out', g(r, 'frame_chance_out'))
        if form == 'bands+':
            # Ends against middle along the segment.
            for kind in ('hist', 'match'):
                add('%s_ends' % kind, sum(cell(r, kind, a, b) for a in (0, 3) for b in inner) / 6.0)
        return names, values
    if form in ('small', 'small+'):
        inside = {kind: sum(cell(r, kind, a, b) for a in range(ALONG) for b in inner) / (ALONG * len(inner))
                  for kind in ('hist', 'match', 'density')}
        far = {kind: sum(cell(r, kind, a, 3) for a in range(ALONG)) / ALONG for kind in ('hist', 'match', 'density')}
        ring = {kind: sum(out(r, kind, b) for b in inner) / len(inner) for kind in ('hist', 'match', 'density')}
        chance = sum(g(r, 'frame_chance_v%d' % b) for b in inner) / len(inner)
        add('hist_in', inside['hist'])
        add('match_in', inside['match'])
        add('density_in', inside['density'])
        add('match_minus_chance', inside['match'] - chance)
        add('hist_in_minus_far', inside['hist'] - far['hist'])
        add('match_in_minus_far', inside['match'] - far['match'])
        add('hist_in_minus_ring', inside['hist'] - ring['hist'])
        add('match_in_minus_ring', inside['match'] - ring['match'])
        add('density_in_minus_ring', inside['density'] - ring['density'])
        add('match_near', sum(cell(r, 'match', a, 0) for a in range(ALONG)) / ALONG)
        if form == 'small+':
            add('support_share', g(r, 'support_share'))
            add('log_support_length', math.log(max(g(r, 'support_length'), 0.01)))
        return names, values
    if form in ('scales', 'scales-fixed'):
        for frame in (FRAMES if form == 'scales' else FRAMES[1:]):
            inside, ring, chance = summary(r, frame)
            add(frame + '_hist_in', inside['hist'])
            add(frame + '_match_in', inside['match'])
            add(frame + '_match_minus_chance', inside['match'] - chance)
            add(frame + '_hist_in_minus_ring', inside['hist'] - ring['hist'])
            add(frame + '_match_in_minus_ring', inside['match'] - ring['match'])
            add(frame + '_density_in_minus_ring', inside['density'] - ring['density'])
        return names, values
    if form == 'scales-bands':
        for frame in FRAMES:
            for b in range(BANDS):
                for kind in ('hist', 'match'):
                    add('%s_%s_v%d' % (frame, kind, b), sum(cell(r, kind, a, b, frame) for a in range(ALONG)) / ALONG)
        return names, values
    raise SystemExit('unknown form ' + form)


class Data:
    def __init__(self, rows, form, target):
        self.keys = sorted(set(r['key'] for r in rows))
        self.sets = {}
        groups = {}
        for r in rows:
            groups.setdefault(r['key'], []).append(r)
        xs, self.groups, self.right, self.dominant, self.set_of = [], [], [], [], []
        start = 0
        for key in self.keys:
            rs = groups[key]
            for r in rs:
                self.names, v = features(r, form)
                xs.append(v)
            self.groups.append((start, start + len(rs)))
            start += len(rs)
            self.right.extend(int(r['right_dominant'] if target == 'dominant' else r['right_any']) for r in rs)
            self.dominant.extend(int(r['right_dominant']) for r in rs)
            self.set_of.append(rs[0]['set'])
        self.x = np.array(xs)
        self.right = np.array(self.right)
        self.dominant = np.array(self.dominant)
        self.set_of = np.array(self.set_of)
        self.set_size = {s: int(np.sum(self.set_of == s)) for s in set(self.set_of)}


def fit(d, pictures, penalty):
    """Weights (on standardised columns, the first the log rank) maximising the penalised likelihood."""
    rows = np.concatenate([np.arange(*d.groups[p]) for p in pictures])
    mean = d.x[rows].mean(axis=0)
    scale = d.x[rows].std(axis=0)
    mean[0], scale[0] = 0.0, 1.0
    scale[scale == 0] = 1.0
    z = (d.x - mean) / scale
    usable = [p for p in pictures if d.right[d.groups[p][0]:d.groups[p][1]].any()]
    idx = np.concatenate([np.arange(*d.groups[p]) for p in usable])
    starts = np.cumsum([0] + [d.groups[p][1] - d.groups[p][0] for p in usable])[:-1]
    sizes = np.array([d.groups[p][1] - d.groups[p][0] for p in usable])
    zu = z[idx]
    rmask = (d.right[idx] == 1).astype(float)
    pw = np.array([1.0 / d.set_size[d.set_of[p]] for p in usable])
    pw /= pw.sum()
    rw = np.repeat(pw, sizes)

    def loss(w):
        s = zu @ w
        s = s - np.repeat(np.maximum.reduceat(s, starts), sizes)
        e = np.exp(s)
        all_sum = np.add.reduceat(e, starts)
        right_sum = np.add.reduceat(e * rmask, starts)
        value = -np.sum(pw * (np.log(right_sum) - np.log(all_sum)))
        prob = e / np.repeat(all_sum, sizes)
        q = e * rmask / np.repeat(right_sum, sizes)
        grad = -(zu.T @ (rw * (q - prob)))
        pen = penalty / 1000.0
        value += 0.5 * pen * np.sum(w[1:] ** 2)
        grad = grad.copy()
        grad[1:] += pen * w[1:]
        return value, grad

    w0 = np.zeros(d.x.shape[1])
    w0[0] = 10.0
    res = minimize(loss, w0, jac=True, method='L-BFGS-B')
    # Back to the raw columns: score = raw . beta + constant.
    beta = res.x / scale
    return beta


def top1(d, beta, pictures):
    counts = {}
    for p in pictures:
        a, b = d.groups[p]
        s = d.x[a:b] @ beta
        best = a + int(np.argmax(s))
        right, total = counts.get(d.set_of[p], (0, 0))
        counts[d.set_of[p]] = (right + int(d.dominant[best]), total + 1)
    return counts


def log_likelihood(d, beta, pictures):
    """Per set: the mean log probability the model gives a picture's right candidates (pictures
    with one), a finer measure than top-1 of what the columns know."""
    sums = {}
    for p in pictures:
        a, b = d.groups[p]
        if not d.right[a:b].any():
            continue
        s = d.x[a:b] @ beta
        s = s - s.max()
        e = np.exp(s)
        value = math.log(e[d.right[a:b] == 1].sum() / e.sum())
        total, count = sums.get(d.set_of[p], (0.0, 0))
        sums[d.set_of[p]] = (total + value, count + 1)
    return sums


def objective(counts):
    return sum(r / t for r, t in counts.values())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--form', default='small')
    parser.add_argument('--target', default='dominant')
    parser.add_argument('--within', action='store_true',
                        help="each column but the log rank as the candidate's standing among its picture's (0 to 1)")
    parser.add_argument('--penalty', type=float, default=None, help='a fixed penalty instead of choosing it')
    parser.add_argument('--write', help='writes the weights fitted on everything at --penalty into this header')
    parser.add_argument('candidates', nargs='+')
    args = parser.parse_args()
    d = Data(load(args.candidates), args.form, args.target)
    if args.within:
        for a, b in d.groups:
            block = d.x[a:b, 1:]
            order = block.argsort(axis=0).argsort(axis=0)
            d.x[a:b, 1:] = order / max(1, b - a - 1)
    n = len(d.keys)
    folds = folds_of(d.keys)
    if args.write:
        write_header(args.write, d, fit(d, list(range(n)), args.penalty), args)
        return
    everything = list(range(n))
    penalties = [args.penalty] if args.penalty is not None else PENALTIES
    reach = {s: int(sum(d.dominant[a:b].any() for (a, b), t in zip(d.groups, d.set_of) if t == s)) for s in d.set_size}
    print('form %s, target %s, %d columns; right among the candidates: %s' % (
        args.form, args.target, d.x.shape[1], ', '.join('%d/%d' % (reach[s], d.set_size[s]) for s in sorted(d.set_size))))
    rank_only = np.zeros(d.x.shape[1])
    rank_only[0] = 1.0
    print('rank alone: %s' % fmt(top1(d, rank_only, everything)))
    # Fitted: the penalty chosen on everything.
    best = max(penalties, key=lambda pen: (objective(top1(d, fit(d, everything, pen), everything)), pen))
    beta = fit(d, everything, best)
    print('fitted (penalty %g): %s' % (best, fmt(top1(d, beta, everything))))
    for pen in penalties:
        print('  penalty %g: %s' % (pen, fmt(top1(d, fit(d, everything, pen), everything))))
    # Cross-validated: the penalty chosen inside each fold's training pictures by an inner
    # cross-validation over the same folds (the training part's four), then scored on the fifth.
    total = {}
    chosen = []
    fixed = {pen: {} for pen in penalties}
    likelihood = {}
    for k in range(FOLDS):
        train = [p for p in everything if folds[d.keys[p]] != k]
        test = [p for p in everything if folds[d.keys[p]] == k]
        for pen in penalties:
            beta_k = fit(d, train, pen)
            for s, (r, t) in top1(d, beta_k, test).items():
                a, b = fixed[pen].get(s, (0, 0))
                fixed[pen][s] = (a + r, b + t)
            for s, (v, c) in log_likelihood(d, beta_k, test).items():
                a, b = likelihood.setdefault(pen, {}).get(s, (0.0, 0))
                likelihood[pen][s] = (a + v, b + c)
        if len(penalties) == 1:
            pen = penalties[0]
        else:
            def inner(pen):
                score = 0.0
                for j in range(FOLDS):
                    if j == k:
                        continue
                    tr = [p for p in train if folds[d.keys[p]] != j]
                    te = [p for p in train if folds[d.keys[p]] == j]
                    score += objective(top1(d, fit(d, tr, pen), te))
                return score
            pen = max(penalties, key=lambda pen: (inner(pen), pen))
        chosen.append(pen)
        for s, (r, t) in top1(d, fit(d, train, pen), test).items():
            a, b = total.get(s, (0, 0))
            total[s] = (a + r, b + t)
    print('cross-validated (penalty chosen inside: %s): %s' % (', '.join('%g' % c for c in chosen), fmt(total)))
    for pen in penalties:
        print('  cross-validated at penalty %g: %s; held-out log likelihood per picture %s' % (
            pen, fmt(fixed[pen]), ', '.join('%.3f' % (likelihood[pen][s][0] / likelihood[pen][s][1]) for s in sorted(likelihood[pen]))))
    print('weights (raw columns) at penalty %g, and standardised (x column deviation):' % best)
    sd = d.x.std(axis=0)
    for name, b, s in zip(d.names, beta, sd):
        print('  %-24s %10.4f  %8.3f' % (name, b, b * s))


def write_header(path, d, beta, args):
    # The search's frame score is the model's sum over its log rank's weight, so the candidate's
    # effective rank is its rank times e to the rest.
    names = d.names
    assert names[:3] == ['log_rank', 'window', 'log_window_share'], 'the search takes the pooled form'
    with open(path, 'w') as f:
        f.write('// Written by bench/accuracy/ranker/fit_frame.py --form %s --target %s --penalty %g --write (do not edit):\n'
                % (args.form, args.target, args.penalty))
        f.write('// the weights of a window candidate and of the frame summaries, over the log rank\'s weight.\n')
        f.write('#pragma once\n\nnamespace freesearch {\n\n')
        f.write('inline constexpr double frameWindowWeight = %.17g;\n' % (beta[1] / beta[0]))
        f.write('inline constexpr double frameWindowShareWeight = %.17g;\n' % (beta[2] / beta[0]))
        f.write('inline constexpr int frameSummaryCount = %d;\n' % (len(names) - 3))
        f.write('// %s\n' % ', '.join(names[3:]))
        f.write('inline constexpr double frameSummaryWeights[frameSummaryCount] = {\n')
        for name, b in zip(names[3:], beta[3:]):
            f.write('    %.17g,  // %s\n' % (b / beta[0], name))
        f.write('};\n\n}  // namespace freesearch\n')


def fmt(counts):
    return ', '.join('%d/%d' % counts[s] for s in sorted(counts))


if __name__ == '__main__':
    main()
