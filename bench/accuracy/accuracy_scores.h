// The figures of the scoring tool over a labelled set, from the axes found on each picture:
// top-1 against the most-marked axis (per class of that axis), top-k, the best F over a threshold on
// the axes' confidence (at most the first k of each picture pooled, matched picture by picture,
// strongest first, each to at most one still unmatched marked axis), the ROC area of the first
// axis's confidence with "right" meaning it matches any marked axis, and the calibration of that
// confidence in tenths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "accuracy_rule.h"

namespace accuracy {

struct Marked {
    Segment segment;
    double weight = 1.0;  // how many people marked it
};

struct Labelled {
    std::string name;
    std::vector<Marked> marked;  // at least one

    // The most-marked axis, the first of equals.
    const Marked& Dominant() const {
        size_t best = 0;
        for (size_t i = 1; i < marked.size(); ++i)
            best = marked[i].weight > marked[best].weight ? i : best;
        return marked[best];
    }
};

struct FoundAxis {
    Segment segment;
    double confidence = 0.0;
};

struct Found {
    const Labelled* picture = nullptr;
    std::vector<FoundAxis> axes;  // best first
};

// Within 10 degrees of upright or of level; anything else is tilted.
inline bool IsUpright(const Segment& s) { return AngleApart(s, Segment{0, 0, 0, 1}) < maxAngleApart; }
inline bool IsLevel(const Segment& s) { return AngleApart(s, Segment{0, 0, 1, 0}) < maxAngleApart; }

struct CalibrationBin {
    int32_t count = 0, right = 0;
    double confidenceSum = 0.0;
};

struct Report {
    int32_t pictures = 0, top1 = 0, topK = 0, k = 0;
    int32_t nonVertical = 0, top1NonVertical = 0;
    int32_t upright = 0, top1Upright = 0, level = 0, top1Level = 0, tilted = 0, top1Tilted = 0;
    int32_t levelWhereUpright = 0;  // first axes level where the most-marked axis is upright
    int32_t firstRightAny = 0;      // first axes that match any marked axis
    double bestF = 0.0, bestP = 0.0, bestR = 0.0, bestThreshold = 0.0;
    int32_t markedAxes = 0;
    double rocArea = 0.5;
    CalibrationBin bins[10];
};

inline Report Score(const std::vector<Found>& found, int32_t k) {
    Report r;
    r.k = k;
    struct Pooled {
        double confidence;
        size_t picture, rank;
    };
    std::vector<Pooled> pooled;
    std::vector<std::pair<double, bool>> firsts;  // confidence, right
    for (size_t p = 0; p < found.size(); ++p) {
        const Found& f = found[p];
        const Labelled& l = *f.picture;
        r.markedAxes += static_cast<int32_t>(l.marked.size());
        if (f.axes.empty()) continue;
        ++r.pictures;
        const Segment& truth = l.Dominant().segment;
        const bool right = IsCorrect(f.axes[0].segment, truth);
        bool inK = false;
        for (size_t i = 0; i < f.axes.size() && i < static_cast<size_t>(k); ++i)
            inK = inK || IsCorrect(f.axes[i].segment, truth);
        r.top1 += right;
        r.topK += inK;
        const bool upright = IsUpright(truth), level = IsLevel(truth);
        r.nonVertical += !upright;
        r.top1NonVertical += !upright && right;
        r.upright += upright, r.top1Upright += upright && right;
        r.level += level, r.top1Level += level && right;
        r.tilted += !upright && !level, r.top1Tilted += !upright && !level && right;
        r.levelWhereUpright += upright && IsLevel(f.axes[0].segment);
        bool any = false;
        for (const Marked& m : l.marked)
            any = any || IsCorrect(f.axes[0].segment, m.segment);
        r.firstRightAny += any;
        firsts.push_back({f.axes[0].confidence, any});
        const int32_t bin = std::clamp(static_cast<int32_t>(f.axes[0].confidence * 10.0), 0, 9);
        r.bins[bin].count += 1, r.bins[bin].right += any, r.bins[bin].confidenceSum += f.axes[0].confidence;
        for (size_t i = 0; i < f.axes.size() && i < static_cast<size_t>(k); ++i)
            pooled.push_back({f.axes[i].confidence, p, i});
    }
    // Best F: lowering the threshold adds each picture's axes in its own order (they come best first),
    // so the greedy matching grows one axis at a time.
    std::stable_sort(pooled.begin(), pooled.end(), [](const Pooled& a, const Pooled& b) {
        if (a.confidence != b.confidence) return a.confidence > b.confidence;
        return a.picture != b.picture ? a.picture < b.picture : a.rank < b.rank;
    });
    std::vector<std::vector<bool>> used(found.size());
    for (size_t p = 0; p < found.size(); ++p)
        used[p].assign(found[p].picture->marked.size(), false);
    int32_t kept = 0, matched = 0;
    for (size_t i = 0; i < pooled.size(); ++i) {
        const Pooled& a = pooled[i];
        const Labelled& l = *found[a.picture].picture;
        const Segment& s = found[a.picture].axes[a.rank].segment;
        // The most-marked still unmatched axis it satisfies.
        int32_t best = -1;
        for (size_t m = 0; m < l.marked.size(); ++m) {
            if (used[a.picture][m] || !IsCorrect(s, l.marked[m].segment)) continue;
            if (best < 0 || l.marked[m].weight > l.marked[best].weight) best = static_cast<int32_t>(m);
        }
        if (best >= 0) used[a.picture][best] = true, ++matched;
        ++kept;
        if (i + 1 < pooled.size() && pooled[i + 1].confidence == a.confidence) continue;
        const double p = static_cast<double>(matched) / kept;
        const double rr = r.markedAxes > 0 ? static_cast<double>(matched) / r.markedAxes : 0.0;
        const double f = p + rr > 0.0 ? 2.0 * p * rr / (p + rr) : 0.0;
        if (f > r.bestF) r.bestF = f, r.bestP = p, r.bestR = rr, r.bestThreshold = a.confidence;
    }
    // ROC area: the chance that a right first axis is more confident than a wrong one, ties half.
    std::sort(firsts.begin(), firsts.end());
    double rightSeen = 0.0, pairsWon = 0.0;
    const double rights = r.firstRightAny, wrongs = static_cast<double>(firsts.size()) - rights;
    for (size_t i = 0; i < firsts.size();) {
        size_t j = i;
        double rightHere = 0.0, wrongHere = 0.0;
        for (; j < firsts.size() && firsts[j].first == firsts[i].first; ++j)
            (firsts[j].second ? rightHere : wrongHere) += 1.0;
        // Each right one here beats the wrong ones below and ties with the wrong ones here.
        pairsWon += rightHere * ((i - rightSeen) + 0.5 * wrongHere);
        rightSeen += rightHere;
        i = j;
    }
    if (rights > 0 && wrongs > 0) r.rocArea = pairsWon / (rights * wrongs);
    return r;
}

inline std::string Describe(const Report& r) {
    char text[400];
    std::string out;
    std::snprintf(text, sizeof text, "top-1 %d/%d (upright %d/%d, level %d/%d, tilted %d/%d), top-%d %d/%d\n", r.top1, r.pictures,
                  r.top1Upright, r.upright, r.top1Level, r.level, r.top1Tilted, r.tilted, r.k, r.topK, r.pictures);
    out += text;
    std::snprintf(text, sizeof text, "level answers where the marked axis is upright: %d of %d\n", r.levelWhereUpright,
                  r.upright);
    out += text;
    std::snprintf(text, sizeof text, "best F %.3f (P %.3f, R %.3f) at confidence %.3f, of %d marked axes\n", r.bestF, r.bestP,
                  r.bestR, r.bestThreshold, r.markedAxes);
    out += text;
    std::snprintf(text, sizeof text, "first axis right (any marked axis) %d/%d, ROC area of its confidence %.3f\n",
                  r.firstRightAny, r.pictures, r.rocArea);
    out += text;
    out += "calibration (confidence: pictures, mean confidence, share right):\n";
    for (int32_t b = 0; b < 10; ++b) {
        const CalibrationBin& bin = r.bins[b];
        if (bin.count == 0) continue;
        std::snprintf(text, sizeof text, "  %.1f-%.1f: %d, %.3f, %.3f\n", b / 10.0, (b + 1) / 10.0, bin.count,
                      bin.confidenceSum / bin.count, static_cast<double>(bin.right) / bin.count);
        out += text;
    }
    return out;
}

}  // namespace accuracy
