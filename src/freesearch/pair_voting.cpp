// Candidate lines by voting: every pair of edge points whose gradient directions and surrounding
// patches are mirror images of each other votes for the perpendicular bisector of the pair.
#include <algorithm>
#include <cmath>

#include "freesearch/free_math.h"
#include "freesearch/search_parts.h"

namespace freesearch {

namespace {

// Gradients weaker than this (grey levels per pixel) are noise, not edges.
constexpr float minVoterGradient = 4.0f;
// The patch around an edge point: 5 x 5 samples, 1.5 working pixels apart, in the frame of its gradient.
constexpr int32_t patchRadius = 2;
constexpr int32_t patchSide = 2 * patchRadius + 1;
constexpr int32_t patchSize = patchSide * patchSide;
constexpr double patchStep = 1.5;
// A pair votes only when the mirrored gradient direction is within about 25 degrees of the other's
// and the mirrored patches correlate at least this well.
constexpr double minDirectionAgreement = 0.9;
constexpr double minPatchAgreement = 0.5;
// Pairs closer than this (working pixels) say nothing about a line.
constexpr double minPairDistance = 3.0;

struct Voter {
    float x, y;    // about the centre
    float ux, uy;  // unit gradient
    float patch[patchSize];
    float mirroredPatch[patchSize];
};

// Zero-mean, unit-length patch; false for a flat one.
bool Normalise(float* values) {
    double mean = 0.0;
    for (int32_t i = 0; i < patchSize; ++i) mean += values[i];
    mean /= patchSize;
    double energy = 0.0;
    for (int32_t i = 0; i < patchSize; ++i) {
        values[i] = static_cast<float>(values[i] - mean);
        energy += static_cast<double>(values[i]) * values[i];
    }
    if (energy < 1e-6) return false;
    const double scale = 1.0 / std::sqrt(energy);
    for (int32_t i = 0; i < patchSize; ++i) values[i] = static_cast<float>(values[i] * scale);
    return true;
}

std::vector<Voter> TakeVoters(const WorkingPicture& w, int32_t maxVoters) {
    // Edge points: local maxima of the gradient magnitude along the gradient direction.
    struct Candidate {
        float magnitude;
        int32_t index;
    };
    std::vector<Candidate> found;
    const auto magnitude = [&](int32_t x, int32_t y) {
        const size_t i = static_cast<size_t>(y) * w.width + x;
        return std::sqrt(w.gx[i] * w.gx[i] + w.gy[i] * w.gy[i]);
    };
    for (int32_t y = 2; y + 2 < w.height; ++y) {
        for (int32_t x = 2; x + 2 < w.width; ++x) {
            const size_t i = static_cast<size_t>(y) * w.width + x;
            const float m = magnitude(x, y);
            if (m < minVoterGradient) continue;
            // Neighbour along the gradient, its direction rounded to one of the four pixel directions.
            const float ax = std::fabs(w.gx[i]), ay = std::fabs(w.gy[i]);
            int32_t dx = 0, dy = 0;
            if (ax > 2.414f * ay) {
                dx = 1;
            } else if (ay > 2.414f * ax) {
                dy = 1;
            } else {
                dx = 1;
                dy = (w.gx[i] > 0) == (w.gy[i] > 0) ? 1 : -1;
            }
            if (m < magnitude(x + dx, y + dy) || m <= magnitude(x - dx, y - dy)) continue;
            found.push_back({m, static_cast<int32_t>(i)});
        }
    }
    // The strongest maxVoters (ties to the earlier pixel: a total order, so the same set however it
    // is found).
    if (found.size() > static_cast<size_t>(maxVoters)) {
        std::nth_element(found.begin(), found.begin() + maxVoters, found.end(), [](const Candidate& a, const Candidate& b) {
            return a.magnitude != b.magnitude ? a.magnitude > b.magnitude : a.index < b.index;
        });
        found.resize(maxVoters);
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });

    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    std::vector<Voter> voters;
    voters.reserve(found.size());
    for (const Candidate& c : found) {
        const int32_t x = c.index % w.width, y = c.index / w.width;
        Voter v;
        v.x = static_cast<float>(x - cx);
        v.y = static_cast<float>(y - cy);
        v.ux = w.gx[c.index] / c.magnitude;
        v.uy = w.gy[c.index] / c.magnitude;
        // Patch axes: a along the gradient, b across it (the gradient turned a quarter towards +y).
        for (int32_t a = -patchRadius; a <= patchRadius; ++a) {
            for (int32_t b = -patchRadius; b <= patchRadius; ++b) {
                const double sx = x + (a * v.ux - b * v.uy) * patchStep;
                const double sy = y + (a * v.uy + b * v.ux) * patchStep;
                const float value = SampleBilinear(w.grey, w.width, w.height, sx, sy);
                v.patch[(a + patchRadius) * patchSide + (b + patchRadius)] = value;
                // A reflection keeps the gradient's side and turns the across axis round.
                v.mirroredPatch[(a + patchRadius) * patchSide + (patchRadius - b)] = value;
            }
        }
        if (!Normalise(v.patch)) continue;
        Normalise(v.mirroredPatch);
        voters.push_back(v);
    }
    return voters;
}

// Votes over (normal in whole degrees, offset in working pixels); a row per degree.
struct Votes {
    int32_t offsetBins = 0;
    double offsetRange = 0.0;  // bin 0 is offset -offsetRange
    std::vector<double> cells;  // 180 * offsetBins

    double& At(int32_t normal, int32_t offset) { return cells[static_cast<size_t>(normal) * offsetBins + offset]; }
    double At(int32_t normal, int32_t offset) const { return cells[static_cast<size_t>(normal) * offsetBins + offset]; }
    // The cell of (normal, offset) with the normal taken round: normal + 180 is the same line with
    // the offset's sign turned.
    double Wrapped(int32_t normal, int32_t offset) const {
        if (normal < 0 || normal >= 180) {
            normal = (normal + 180) % 180;
            offset = offsetBins - 1 - offset;
        }
        if (offset < 0 || offset >= offsetBins) return 0.0;
        return At(normal, offset);
    }
};

void CastVotes(const std::vector<Voter>& voters, Votes& votes) {
    const size_t n = voters.size();
    for (size_t i = 0; i < n; ++i) {
        const Voter& p = voters[i];
        for (size_t j = i + 1; j < n; ++j) {
            const Voter& q = voters[j];
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double length2 = dx * dx + dy * dy;
            if (length2 < minPairDistance * minPairDistance) continue;
            // p's gradient mirrored across the bisector must point as q's does. With d = q - p:
            // mirrored p = u_p - 2 (u_p . d) d / |d|^2, so no square root is needed to reject a pair.
            const double pd = p.ux * dx + p.uy * dy, qd = q.ux * dx + q.uy * dy;
            const double direction = (p.ux * q.ux + p.uy * q.uy) - 2.0 * pd * qd / length2;
            if (direction < minDirectionAgreement) continue;
            double patch = 0.0;
            for (int32_t k = 0; k < patchSize; ++k) patch += static_cast<double>(p.patch[k]) * q.mirroredPatch[k];
            if (patch < minPatchAgreement) continue;
            const double weight = (patch - minPatchAgreement) / (1.0 - minPatchAgreement) *
                                  (direction - minDirectionAgreement) / (1.0 - minDirectionAgreement);
            const double length = std::sqrt(length2);
            const double nx = dx / length, ny = dy / length;
            double normal = Atan2Deg(ny, nx);
            double offset = nx * (p.x + q.x) * 0.5 + ny * (p.y + q.y) * 0.5;
            if (normal >= 180.0) normal -= 180.0, offset = -offset;
            int32_t row = static_cast<int32_t>(normal + 0.5);
            if (row >= 180) row -= 180, offset = -offset;
            const double position = offset + votes.offsetRange;
            const int32_t bin = static_cast<int32_t>(position);
            if (bin < 0 || bin + 1 >= votes.offsetBins) continue;
            const double fraction = position - bin;
            votes.At(row, bin) += weight * (1.0 - fraction);
            votes.At(row, bin + 1) += weight * fraction;
        }
    }
}

}  // namespace

std::vector<Line> VoteCandidateLines(const WorkingPicture& w, int32_t maxLines, std::vector<double>* strengths, int32_t maxVoters) {
    const std::vector<Voter> voters = TakeVoters(w, maxVoters);
    Votes votes;
    votes.offsetRange = std::ceil(std::sqrt(static_cast<double>(w.width) * w.width + static_cast<double>(w.height) * w.height) * 0.5) + 2.0;
    votes.offsetBins = static_cast<int32_t>(2.0 * votes.offsetRange) + 1;
    votes.cells.assign(static_cast<size_t>(180) * votes.offsetBins, 0.0);
    CastVotes(voters, votes);

    // Smooth over 5 x 5 cells (1-4-6-4-1 both ways), the normal taken round: first along the offset,
    // then along the normal.
    constexpr double kernel[5] = {1.0, 4.0, 6.0, 4.0, 1.0};
    const int32_t bins = votes.offsetBins;
    Votes across = votes;
    for (int32_t a = 0; a < 180; ++a) {
        for (int32_t o = 0; o < bins; ++o) {
            double sum = 0.0;
            for (int32_t d = -2; d <= 2; ++d) {
                if (o + d >= 0 && o + d < bins) sum += kernel[d + 2] * votes.At(a, o + d);
            }
            across.At(a, o) = sum / 16.0;
        }
    }
    Votes smooth = votes;
    for (int32_t a = 0; a < 180; ++a) {
        for (int32_t o = 0; o < bins; ++o) {
            double sum = 0.0;
            for (int32_t da = -2; da <= 2; ++da) sum += kernel[da + 2] * across.Wrapped(a + da, o);
            smooth.At(a, o) = sum / 16.0;
        }
    }
    double highestVote = 0.0;
    for (double v : smooth.cells) highestVote = std::max(highestVote, v);
    // Cells under this share of the highest cannot be among the candidates that matter.
    const double peakFloor = 0.02 * highestVote;
    // Peaks: cells above every other cell within 3 degrees and 3 pixels.
    struct Peak {
        double value;
        int32_t normal, offset;
    };
    std::vector<Peak> peaks;
    for (int32_t a = 0; a < 180; ++a) {
        for (int32_t o = 0; o < smooth.offsetBins; ++o) {
            const double v = smooth.At(a, o);
            if (v <= 0.0 || v < peakFloor) continue;
            bool highest = true;
            for (int32_t da = -3; da <= 3 && highest; ++da) {
                for (int32_t d = -3; d <= 3; ++d) {
                    if (da == 0 && d == 0) continue;
                    const double u = smooth.Wrapped(a + da, o + d);
                    // Ties go to the cell that comes first, so exactly one of equal neighbours is a peak.
                    if (u > v || (u == v && (da < 0 || (da == 0 && d < 0)))) {
                        highest = false;
                        break;
                    }
                }
            }
            if (highest) peaks.push_back({v, a, o});
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const Peak& p, const Peak& q) {
        if (p.value != q.value) return p.value > q.value;
        return p.normal != q.normal ? p.normal < q.normal : p.offset < q.offset;
    });
    std::vector<Line> lines;
    for (const Peak& p : peaks) {
        if (static_cast<int32_t>(lines.size()) >= maxLines) break;
        lines.push_back({static_cast<double>(p.normal), p.offset - votes.offsetRange});
        if (strengths) strengths->push_back(p.value);
    }
    return lines;
}

}  // namespace freesearch
