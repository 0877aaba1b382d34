// The free search: candidates voted by mirror-consistent edge pairs, each verified and refined by
// how well the picture matches its own mirror image across it, the strongest distinct ones kept.
#include "freesearch/free_search.h"

#include <algorithm>
#include <cmath>

#include "freesearch/free_math.h"
#include "freesearch/search_parts.h"

namespace freesearch {
namespace {

// The working picture's longer side. A mirror axis is a large-scale structure: on the 48 labelled
// photos, longer sides of 64 to 100 all found 43 or 44 axes, 128 found 43 and 160 found 41 (fine
// texture then outvotes the shape); 80 sits in the middle of that plateau.
constexpr int32_t workingSide = freeSearchWorkingSide;
// Gradient samples the mirror match weighs: nearly every edge pixel of an 80-pixel picture
// (4000 found the same axes as 2500 at 1.2 times the time).
constexpr int32_t maxMatchSamples = 2500;
// Voted candidates verified, and how many of the best distinct ones are refined: refining 8 instead
// of 4 found no more axes and took twice the time.
constexpr int32_t maxVotedCandidates = 24;
constexpr int32_t refinedCandidates = 4;
// Refinement steps in degrees of the normal and working pixels of offset, halved down to the last.
constexpr double firstRefineStep = 1.0;
constexpr double lastRefineStep = 0.25;
constexpr int32_t maxRefineMoves = 4;
// Axes closer than these (degrees, working pixels of offset) are the same axis.
constexpr double distinctAngle = 10.0;
constexpr double distinctOffsetShare = 0.08;  // of the working picture's shorter side
// Pictures smaller than this (working pixels) have no structure to mirror.
constexpr int32_t smallestSide = 8;

struct Scored {
    Line line;
    double score = 0.0;
};

Line Normalised(Line line) {
    while (line.normal < 0.0) line.normal += 180.0, line.offset = -line.offset;
    while (line.normal >= 180.0) line.normal -= 180.0, line.offset = -line.offset;
    return line;
}

// Coordinate search over normal and offset with halving steps.
Scored Refine(const WorkingPicture& w, const MatchSamples& s, Scored best) {
    for (double step = firstRefineStep; step >= lastRefineStep; step *= 0.5) {
        for (int32_t moves = 0; moves < maxRefineMoves; ++moves) {
            Scored next = best;
            for (int32_t da = -1; da <= 1; ++da) {
                for (int32_t d = -1; d <= 1; ++d) {
                    if (da == 0 && d == 0) continue;
                    const Line line = Normalised({best.line.normal + da * step, best.line.offset + d * step});
                    const double score = MirrorMatch(w, s, line);
                    if (score > next.score) next = {line, score};
                }
            }
            if (next.score <= best.score) break;
            best = next;
        }
    }
    return best;
}

bool SameAxis(const Line& a, const Line& b, double angleTolerance, double offsetTolerance) {
    double apart = std::fabs(a.normal - b.normal);
    double offsetB = b.offset;
    if (apart > 90.0) apart = 180.0 - apart, offsetB = -offsetB;
    return apart < angleTolerance && std::fabs(a.offset - offsetB) < offsetTolerance;
}

// The segment of `line` inside the working picture, as positions along its direction.
bool ChordInPicture(const WorkingPicture& w, const Line& line, double& from, double& to) {
    double s, c;
    SinCosDeg(line.normal, s, c);
    const double halfW = (w.width - 1) * 0.5, halfH = (w.height - 1) * 0.5;
    // Point on the line: offset * n + t * (-s, c); clip t to |x| <= halfW, |y| <= halfH.
    from = -1e300, to = 1e300;
    const auto clip = [&](double base, double slope, double half) {
        if (std::fabs(slope) < 1e-12) return std::fabs(base) <= half;
        double t0 = (-half - base) / slope, t1 = (half - base) / slope;
        if (t0 > t1) std::swap(t0, t1);
        from = std::max(from, t0);
        to = std::min(to, t1);
        return true;
    };
    if (!clip(line.offset * c, -s, halfW) || !clip(line.offset * s, c, halfH)) return false;
    return from < to;
}

FreeAxis ToPictureAxis(const WorkingPicture& w, const Line& line, double score, double from, double to) {
    double s, c;
    SinCosDeg(line.normal, s, c);
    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    const auto picture = [&](double t, double& x, double& y) {
        const double wx = cx + line.offset * c - t * s, wy = cy + line.offset * s + t * c;
        x = (wx + 0.5) * w.scaleX - 0.5;
        y = (wy + 0.5) * w.scaleY - 0.5;
    };
    double x1, y1, x2, y2;
    picture(from, x1, y1);
    picture(to, x2, y2);
    double angle = Atan2Deg(y2 - y1, x2 - x1);
    if (angle >= 180.0) {
        std::swap(x1, x2), std::swap(y1, y2);
        angle -= 180.0;
    }
    FreeAxis axis;
    axis.x1 = static_cast<float>(x1), axis.y1 = static_cast<float>(y1);
    axis.x2 = static_cast<float>(x2), axis.y2 = static_cast<float>(y2);
    axis.angle = static_cast<float>(angle >= 180.0 ? 0.0 : angle);
    axis.centreX = static_cast<float>((x1 + x2) * 0.5), axis.centreY = static_cast<float>((y1 + y2) * 0.5);
    axis.score = static_cast<float>(std::clamp(score, 0.0, 1.0));
    return axis;
}

FreeAxis Place(const WorkingPicture& w, const MatchSamples& s, const Scored& found) {
    double chordFrom = 0.0, chordTo = 0.0;
    if (!ChordInPicture(w, found.line, chordFrom, chordTo)) chordFrom = chordTo = 0.0;
    double from = 0.0, to = 0.0;
    SupportAlongLine(w, s, found.line, from, to);
    from = std::max(from, chordFrom);
    to = std::min(to, chordTo);
    // A support shorter than a fifth of the chord is not trusted for the ends: the whole chord is.
    if (!(to - from >= 0.2 * (chordTo - chordFrom))) from = chordFrom, to = chordTo;
    return ToPictureAxis(w, found.line, found.score, from, to);
}

}  // namespace
}  // namespace freesearch

std::vector<FreeAxis> FindFreeAxes(const PixelImage& image, int32_t count) {
    using namespace freesearch;
    std::vector<FreeAxis> axes;
    if (count < 1 || image.width <= 0 || image.height <= 0) return axes;
    const WorkingPicture w = MakeWorkingPicture(image, workingSide);
    if (w.width < smallestSide || w.height < smallestSide) {
        Scored centre{{0.0, 0.0}, 0.0};
        double from = 0.0, to = 0.0;
        ChordInPicture(w, centre.line, from, to);
        axes.push_back(ToPictureAxis(w, centre.line, 0.0, from, to));
        return axes;
    }
    const MatchSamples samples = TakeMatchSamples(w, maxMatchSamples);

    std::vector<Line> lines = VoteCandidateLines(w, maxVotedCandidates);
    // The picture's own upright and level centre lines are always tried: many photos are framed on them.
    lines.push_back({0.0, 0.0});
    lines.push_back({90.0, 0.0});
    std::vector<Scored> scored;
    for (const Line& line : lines) scored.push_back({line, MirrorMatch(w, samples, line)});
    const auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.line.normal != b.line.normal ? a.line.normal < b.line.normal : a.line.offset < b.line.offset;
    };
    std::stable_sort(scored.begin(), scored.end(), better);
    // Refine the best few distinct candidates; lines that are nearly the same would refine to the same.
    std::vector<Scored> refined;
    for (const Scored& candidate : scored) {
        if (static_cast<int32_t>(refined.size()) >= std::max(refinedCandidates, 3 * count)) break;
        bool fresh = true;
        for (const Scored& r : refined) fresh = fresh && !SameAxis(r.line, candidate.line, 1.5, 1.5);
        if (fresh) refined.push_back(candidate);
    }
    for (Scored& r : refined) r = Refine(w, samples, r);
    scored = refined;
    std::stable_sort(scored.begin(), scored.end(), better);

    const double offsetTolerance = distinctOffsetShare * std::min(w.width, w.height);
    std::vector<Scored> kept;
    for (const Scored& candidate : scored) {
        if (static_cast<int32_t>(kept.size()) >= count) break;
        bool distinct = true;
        for (const Scored& k : kept) distinct = distinct && !SameAxis(k.line, candidate.line, distinctAngle, offsetTolerance);
        if (distinct) kept.push_back(candidate);
    }
    for (const Scored& k : kept) axes.push_back(Place(w, samples, k));
    return axes;
}

FreeAxis FindFreeAxis(const PixelImage& image) {
    const std::vector<FreeAxis> axes = FindFreeAxes(image, 1);
    return axes.empty() ? FreeAxis{} : axes.front();
}
