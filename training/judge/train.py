#!/usr/bin/python3
"""Trains the judge on examples from build_examples.py and writes the weights file the program reads.

    train.py TRAIN.npz OUT.weights [--epochs 6] [--seed 27] [--threads 4]

Deterministic: a fixed seed, torch's deterministic algorithms and a fixed thread count, so the same
examples give the same weights (and checksum) on the same machine kind. The last tenth of the pictures
(by number) is kept out of the fit: it chooses the mix of the network's logit with the search's own
confidence and the calibration of the mixed score, and its figures are printed.
"""
import argparse
import math
import sys

import numpy as np
import torch
import torch.nn as nn

import weights_file as wf

CONFIDENCE_LOGIT_BOUND = 12.0  # freesearch's largestConfidenceLogit
PATCH_SIDE = 32  # the network's input: 5 x PATCH_SIDE x PATCH_SIDE


class Judge(nn.Module):
    """The layers in the order the weights file lists them (kind, module)."""

    def __init__(self, side=PATCH_SIDE, widths=(16, 24, 32, 48), hidden=32):
        super().__init__()
        c1, c2, c3, c4 = widths
        self.side = side
        self.plan = [
            ("conv", nn.Conv2d(5, c1, 5, stride=2, padding=2)),
            ("conv", nn.Conv2d(c1, c2, 3, padding=1)),
            ("max", None),
            ("conv", nn.Conv2d(c2, c3, 3, padding=1)),
            ("max", None),
            ("conv", nn.Conv2d(c3, c4, 3, padding=1)),
            ("avg", None),
        ]
        flat = c4 * (side // 16) ** 2
        self.plan += [("dense", nn.Linear(flat, hidden)), ("dense_out", nn.Linear(hidden, 1))]
        self.layers = nn.ModuleList([m for _, m in self.plan if m is not None])

    def forward(self, x):
        for kind, m in self.plan:
            if kind == "conv":
                x = torch.relu(m(x))
            elif kind == "max":
                x = nn.functional.max_pool2d(x, 2)
            elif kind == "avg":
                x = nn.functional.avg_pool2d(x, 2)
                x = x.flatten(1)
            elif kind == "dense":
                x = torch.relu(m(x))
            else:
                x = m(x)
        return x[:, 0]

    def export_layers(self):
        out = []
        for kind, m in self.plan:
            if kind == "conv":
                out.append(dict(kind=wf.CONV, inp=m.in_channels, out=m.out_channels, kernel=m.kernel_size[0], stride=m.stride[0],
                                pad=m.padding[0], relu=True, weight=m.weight.detach().numpy(), bias=m.bias.detach().numpy()))
            elif kind in ("max", "avg"):
                out.append(dict(kind=wf.MAXPOOL if kind == "max" else wf.AVGPOOL))
            else:
                out.append(dict(kind=wf.DENSE, inp=m.in_features, out=m.out_features, relu=kind == "dense",
                                weight=m.weight.detach().numpy(), bias=m.bias.detach().numpy()))
        return out


def confidence_logit(c):
    p = np.clip(c, 1e-6, 1 - 1e-6)
    return np.clip(np.log(p / (1 - p)), -CONFIDENCE_LOGIT_BOUND, CONFIDENCE_LOGIT_BOUND)


def logits_of(model, patches, batch=2048):
    model.eval()
    out = []
    with torch.no_grad():
        for i in range(0, len(patches), batch):
            out.append(model(torch.from_numpy(patches[i:i + batch].astype(np.float32))).numpy())
    return np.concatenate(out) if out else np.zeros(0, np.float32)


def first_right(picture, score, label):
    """Share of pictures whose best-scored example is right, and the first examples' scores and labels."""
    best = {}
    for i in range(len(picture)):
        p = picture[i]
        if p not in best or score[i] > score[best[p]]:
            best[p] = i
    idx = np.array(sorted(best.values()))
    return label[idx].mean(), score[idx], label[idx]


def fit_logistic(x, y, steps=500):
    """Intercept and slope of P(y) = 1 / (1 + e^-(a + b x)) by Newton's method."""
    a, b = 0.0, 1.0
    for _ in range(steps):
        p = 1 / (1 + np.exp(-(a + b * x)))
        g = np.array([np.sum(p - y), np.sum((p - y) * x)])
        w = p * (1 - p) + 1e-9
        H = np.array([[w.sum(), (w * x).sum()], [(w * x).sum(), (w * x * x).sum()]]) + 1e-6 * np.eye(2)
        step = np.linalg.solve(H, g)
        a, b = a - step[0], b - step[1]
        if np.abs(step).max() < 1e-10:
            break
    return float(a), float(b)


def roc_area(score, label):
    order = np.argsort(score, kind="stable")
    ranks = np.empty(len(score))
    ranks[order] = np.arange(1, len(score) + 1)
    pos = label > 0.5
    n1, n0 = pos.sum(), (~pos).sum()
    if n1 == 0 or n0 == 0:
        return float("nan")
    return float((ranks[pos].sum() - n1 * (n1 + 1) / 2) / (n1 * n0))


def write_reference(model, prefix, out):
    """The network's logit of every fixture patch, as torch computes it: what the program's own
    kernels must give (tests/judge/)."""
    import csv
    import os
    with open(prefix + ".csv") as f:
        table = list(csv.DictReader(f))
    raw = np.fromfile(prefix + ".f32", dtype="<f4").reshape(len(table), 5, model.side, model.side)
    logit = logits_of(model, raw)
    with open(out, "w") as f:
        f.write("picture,x1,y1,x2,y2,logit\n")
        for row, value in zip(table, logit):
            f.write("%s,%s,%s,%s,%s,%.7g\n" % (os.path.basename(row["picture"]), row["x1"], row["y1"], row["x2"], row["y2"], value))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("examples", help="build_examples.py's file, or several joined by commas")
    p.add_argument("out")
    p.add_argument("--epochs", type=int, default=6)
    p.add_argument("--seed", type=int, default=27)
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--batch", type=int, default=256)
    p.add_argument("--lr", type=float, default=3e-3)
    p.add_argument("--mix", type=float, help="the network's share of the mixed score instead of the held-out synthetic "
                   "pictures' choice (evaluate.py chooses it on labelled photos, cross-validated)")
    p.add_argument("--calibration", help="INTERCEPT,SLOPE of the mixed score's calibration instead of the held-out "
                   "synthetic pictures' (evaluate.py --fit-calibration fits it on labelled photos)")
    p.add_argument("--fixtures", help="zorva-judge-examples output prefix of the fixture pictures")
    p.add_argument("--reference", help="where to write the network's logits of the fixtures' patches")
    a = p.parse_args()

    torch.manual_seed(a.seed)
    torch.use_deterministic_algorithms(True)
    torch.set_num_threads(a.threads)
    parts = [np.load(path) for path in a.examples.split(",")]
    data = {k: np.concatenate([part[k] for part in parts]) for k in parts[0].files}
    order = np.lexsort((data["rank"], 1 - data["search"], data["picture"]))
    data = {k: v[order] for k, v in data.items()}
    patches, labels, picture = data["patches"], data["labels"], data["picture"]
    search, confidence = data["search"] == 1, data["confidence"]
    side = patches.shape[-1]
    pictures = np.unique(picture)
    held_out = pictures[int(len(pictures) * 0.9):]
    val = np.isin(picture, held_out)
    train = ~val
    print("examples %d train, %d held out; pictures %d" % (train.sum(), val.sum(), len(pictures)), file=sys.stderr)

    model = Judge(side)
    x_train = torch.from_numpy(patches[train].astype(np.float32))
    y_train = torch.from_numpy(labels[train])
    # Soft targets: a right axis is not always an axis people see, nor a wrong one never near one.
    y_train = y_train * 0.9 + 0.05
    n = len(y_train)
    steps_per_epoch = max(1, n // a.batch)
    opt = torch.optim.AdamW(model.parameters(), lr=a.lr, weight_decay=1e-3)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=a.lr, total_steps=a.epochs * steps_per_epoch)
    gen = torch.Generator().manual_seed(a.seed)
    loss_fn = nn.BCEWithLogitsLoss()
    for epoch in range(a.epochs):
        model.train()
        perm = torch.randperm(n, generator=gen)
        total = 0.0
        for s in range(steps_per_epoch):
            idx = perm[s * a.batch:(s + 1) * a.batch]
            xb, yb = x_train[idx], y_train[idx]
            # A mirror picture mirrored is as much a mirror picture: flip half the batch across the axis.
            flip = torch.rand(len(idx), generator=gen) < 0.5
            xb = torch.where(flip[:, None, None, None], xb.flip(-1), xb)
            opt.zero_grad()
            loss = loss_fn(model(xb), yb)
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss)
        vl = logits_of(model, patches[val])
        vloss = float(loss_fn(torch.from_numpy(vl), torch.from_numpy(labels[val])))
        print("epoch %d loss %.4f held-out loss %.4f" % (epoch + 1, total / steps_per_epoch, vloss), file=sys.stderr)

    # The mixing: z-scores over the training pictures' searched axes; the share chosen and the score
    # calibrated on the held-out pictures' searched axes.
    logit = logits_of(model, patches)
    conf_logit = confidence_logit(confidence)
    st = train & search
    mixing = dict(logit_mean=float(logit[st].mean()), logit_deviation=float(logit[st].std() + 1e-6),
                  confidence_mean=float(conf_logit[st].mean()), confidence_deviation=float(conf_logit[st].std() + 1e-6))
    sv = val & search
    z_net = (logit - mixing["logit_mean"]) / mixing["logit_deviation"]
    z_conf = (conf_logit - mixing["confidence_mean"]) / mixing["confidence_deviation"]
    best = None
    for mix in np.round(np.arange(0, 1.0001, 0.05), 2):
        score = mix * z_net + (1 - mix) * z_conf
        top1, _, _ = first_right(picture[sv], score[sv], labels[sv])
        print("mix %.2f: held-out first right %.3f" % (mix, top1), file=sys.stderr)
        if best is None or top1 > best[0] + 1e-9:
            best = (top1, mix)
    mixing["mix"] = float(best[1])
    score = mixing["mix"] * z_net + (1 - mixing["mix"]) * z_conf
    _, first_score, first_label = first_right(picture[sv], score[sv], labels[sv])
    mixing["calibration_intercept"], mixing["calibration_slope"] = fit_logistic(first_score, first_label)
    print("mix %.2f, first right %.3f, ROC area %.3f (search alone %.3f), calibration %.3f + %.3f s" % (
        mixing["mix"], best[0], roc_area(first_score, first_label),
        roc_area(*first_right(picture[sv], z_conf[sv], labels[sv])[1:]),
        mixing["calibration_intercept"], mixing["calibration_slope"]), file=sys.stderr)
    if a.mix is not None:
        mixing["mix"] = a.mix
    if a.calibration:
        mixing["calibration_intercept"], mixing["calibration_slope"] = (float(v) for v in a.calibration.split(","))
    checksum = wf.write(a.out, side, 5, model.export_layers(), mixing)
    if a.fixtures:
        write_reference(model, a.fixtures, a.reference)
    print("wrote %s, checksum %016x" % (a.out, checksum), file=sys.stderr)


if __name__ == "__main__":
    main()
