// The mirror match: how much of the picture's gradient mass maps onto a like gradient when mirrored
// across a line. It verifies the voted candidates, refines them, and finds where the support ends.
#include <algorithm>
#include <cmath>

#include "freesearch/free_math.h"
#include "freesearch/search_parts.h"

namespace freesearch {

namespace {

// Gradients weaker than this (grey levels per pixel) are not sampled: flat areas match anything.
constexpr float minSampleGradient = 2.0f;
// What a sample whose mirror lands inside the picture is charged, so the match counts only what it
// finds beyond chance: unrelated gradients also agree in part, and a long line through the middle of
// a busy picture would otherwise win on the sheer number of samples it mirrors. With 0.1 two
// objects in one picture both come out in the synthetic tests (without it the level centre line
// of the clutter beat the smaller one); 0.15 lost four of the 48 labelled photos.
constexpr double chanceMatch = 0.1;
// What a sample must match to count for the support rather than against it: unrelated gradients
// along a line through clutter match about this much on average.
constexpr double supportChance = 0.3;
// Samples this close to a line (working pixels: the gradient's 3 x 3 reach and the bilinear read)
// say nothing of where its support ends: a smooth gradient running along the line matches its own
// mirror image there whatever the picture.
constexpr double besideLine = 2.5;

struct Mirror {
    double nx, ny, offset, cx, cy;
};

Mirror MirrorOf(const WorkingPicture& w, const Line& line) {
    Mirror m;
    SinCosDeg(line.normal, m.ny, m.nx);
    m.offset = line.offset;
    m.cx = (w.width - 1) * 0.5;
    m.cy = (w.height - 1) * 0.5;
    return m;
}

// Match of sample i across the mirror: in [-1, 1], or nothing (false) when its mirror image is
// outside the picture.
inline bool MatchOne(const WorkingPicture& w, const MatchSamples& s, const Mirror& m, size_t i, double& match) {
    const double x = s.x[i], y = s.y[i];
    const double distance = m.nx * x + m.ny * y - m.offset;
    const double mx = x - 2.0 * distance * m.nx + m.cx, my = y - 2.0 * distance * m.ny + m.cy;
    if (!(mx >= 0.0 && my >= 0.0 && mx <= w.width - 1 && my <= w.height - 1)) return false;
    // Bilinear read of both gradient components; the padding row and column make x0 + 1 and y0 + 1
    // valid even on the last column and row, where their weight is 0.
    const int32_t x0 = static_cast<int32_t>(mx), y0 = static_cast<int32_t>(my);
    const double fx = mx - x0, fy = my - y0;
    const size_t stride = static_cast<size_t>(w.width) + 1;
    const float* cell = w.gradientPairs.data() + 2 * (static_cast<size_t>(y0) * stride + static_cast<size_t>(x0));
    const float* below = cell + 2 * stride;
    const double topX = cell[0] + (cell[2] - cell[0]) * fx, topY = cell[1] + (cell[3] - cell[1]) * fx;
    const double lowX = below[0] + (below[2] - below[0]) * fx, lowY = below[1] + (below[3] - below[1]) * fx;
    const double gx = topX + (lowX - topX) * fy, gy = topY + (lowY - topY) * fy;
    // The gradient found there, mirrored back.
    const double along = gx * m.nx + gy * m.ny;
    const double rx = gx - 2.0 * along * m.nx, ry = gy - 2.0 * along * m.ny;
    const double own = static_cast<double>(s.gx[i]) * s.gx[i] + static_cast<double>(s.gy[i]) * s.gy[i];
    const double other = rx * rx + ry * ry;
    match = (rx * s.gx[i] + ry * s.gy[i]) / std::max(own, other);
    return true;
}

}  // namespace

MatchSamples TakeMatchSamples(const WorkingPicture& w, int32_t maxSamples) {
    struct Candidate {
        float magnitude;
        int32_t index;
    };
    std::vector<Candidate> found;
    for (int32_t y = 1; y + 1 < w.height; ++y) {
        for (int32_t x = 1; x + 1 < w.width; ++x) {
            const size_t i = static_cast<size_t>(y) * w.width + x;
            const float m = std::sqrt(w.gx[i] * w.gx[i] + w.gy[i] * w.gy[i]);
            if (m >= minSampleGradient) found.push_back({m, static_cast<int32_t>(i)});
        }
    }
    // The strongest maxSamples (ties to the earlier pixel: a total order, so the same set however
    // it is found), then in the picture's order.
    if (found.size() > static_cast<size_t>(maxSamples)) {
        std::nth_element(found.begin(), found.begin() + maxSamples, found.end(), [](const Candidate& a, const Candidate& b) {
            return a.magnitude != b.magnitude ? a.magnitude > b.magnitude : a.index < b.index;
        });
        found.resize(maxSamples);
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
    MatchSamples s;
    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    for (const Candidate& c : found) {
        s.x.push_back(static_cast<float>(c.index % w.width - cx));
        s.y.push_back(static_cast<float>(c.index / w.width - cy));
        s.gx.push_back(w.gx[c.index]);
        s.gy.push_back(w.gy[c.index]);
        s.weight.push_back(c.magnitude);
        s.totalWeight += c.magnitude;
    }
    return s;
}

double MirrorMatch(const WorkingPicture& w, const MatchSamples& s, const Line& line) {
    if (s.totalWeight <= 0.0) return 0.0;
    const Mirror m = MirrorOf(w, line);
    double matched = 0.0;
    for (size_t i = 0; i < s.x.size(); ++i) {
        double match = 0.0;
        if (MatchOne(w, s, m, i, match)) matched += s.weight[i] * (std::max(match, 0.0) - chanceMatch);
    }
    return std::max(0.0, matched / s.totalWeight);
}

void SupportAlongLine(const WorkingPicture& w, const MatchSamples& s, const Line& line, double& from, double& to) {
    const Mirror m = MirrorOf(w, line);
    // Every sample whose mirror lands inside the picture gains what it matches beyond what unrelated
    // gradients match; the support is the stretch along the line where that gain adds up most (the
    // largest sum over a run of samples in their order along it), so clutter matching here and
    // there along a long line does not stretch it.
    struct Support {
        double position, gain;
    };
    std::vector<Support> support;
    for (size_t i = 0; i < s.x.size(); ++i) {
        double match = 0.0;
        if (std::fabs(m.nx * s.x[i] + m.ny * s.y[i] - m.offset) < besideLine) continue;
        if (!MatchOne(w, s, m, i, match)) continue;
        support.push_back({-m.ny * s.x[i] + m.nx * s.y[i], s.weight[i] * (std::max(match, 0.0) - supportChance)});
    }
    from = to = 0.0;
    if (support.empty()) return;
    std::sort(support.begin(), support.end(), [](const Support& a, const Support& b) {
        return a.position != b.position ? a.position < b.position : a.gain < b.gain;
    });
    double best = 0.0, run = 0.0;
    size_t runStart = 0, bestStart = 0, bestEnd = 0;
    bool found = false;
    for (size_t k = 0; k < support.size(); ++k) {
        if (run <= 0.0) run = 0.0, runStart = k;
        run += support[k].gain;
        if (run > best) best = run, bestStart = runStart, bestEnd = k, found = true;
    }
    if (!found) return;
    from = support[bestStart].position;
    to = support[bestEnd].position;
}

MatchDetails DetailMatch(const WorkingPicture& w, const MatchSamples& s, const Line& line, bool withSupport) {
    MatchDetails d;
    if (s.totalWeight <= 0.0) return d;
    const Mirror m = MirrorOf(w, line);
    // Samples this close to the line (working pixels) count as on it.
    constexpr double onLine = 1.5;
    double matched = 0.0, inside = 0.0, offMatched = 0.0, offTotal = 0.0;
    for (size_t i = 0; i < s.x.size(); ++i) {
        const double distance = m.nx * s.x[i] + m.ny * s.y[i] - m.offset;
        const bool off = std::fabs(distance) >= onLine;
        if (off) offTotal += s.weight[i];
        double match = 0.0;
        if (!MatchOne(w, s, m, i, match)) continue;
        const double gained = s.weight[i] * (std::max(match, 0.0) - chanceMatch);
        matched += gained;
        inside += s.weight[i];
        if (off) offMatched += gained;
    }
    d.score = std::max(0.0, matched / s.totalWeight);
    d.regionScore = inside > 0.0 ? std::max(0.0, matched / inside) : 0.0;
    d.offAxisScore = offTotal > 0.0 ? std::max(0.0, offMatched / offTotal) : 0.0;
    d.mirroredShare = inside / s.totalWeight;
    if (withSupport) SupportAlongLine(w, s, line, d.supportFrom, d.supportTo);
    d.supportMeasured = withSupport;
    return d;
}

}  // namespace freesearch
