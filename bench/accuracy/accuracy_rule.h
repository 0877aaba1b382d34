// The scoring rule for a detected mirror axis against a labelled one (the single-axis rule of
// public symmetry benchmarks, top-1): correct when the undirected angle between the two segments is
// below 10 degrees and the detected segment's midpoint lies closer to the true SEGMENT (its nearest
// point, not its infinite line) than 0.2 x the shorter of the two lengths.
#pragma once

#include <algorithm>
#include <cmath>

namespace accuracy {

struct Segment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

inline constexpr double maxAngleApart = 10.0;
inline constexpr double maxMidpointShare = 0.2;

inline double Length(const Segment& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

// Undirected angle between the two segments' directions, 0..90 degrees.
inline double AngleApart(const Segment& a, const Segment& b) {
    const double pi = 3.14159265358979323846;
    double d = std::fabs(std::atan2(a.y2 - a.y1, a.x2 - a.x1) - std::atan2(b.y2 - b.y1, b.x2 - b.x1)) * 180.0 / pi;
    d = std::fmod(d, 180.0);
    return d > 90.0 ? 180.0 - d : d;
}

inline double DistanceToSegment(double px, double py, const Segment& s) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - s.x1) * dx + (py - s.y1) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

inline bool IsCorrect(const Segment& detected, const Segment& truth) {
    if (!(AngleApart(detected, truth) < maxAngleApart)) return false;
    const double mx = (detected.x1 + detected.x2) * 0.5, my = (detected.y1 + detected.y2) * 0.5;
    return DistanceToSegment(mx, my, truth) < maxMidpointShare * std::min(Length(detected), Length(truth));
}

// Whether the true axis counts as non-vertical: more than 10 degrees away from upright.
inline bool IsNonVertical(const Segment& truth) { return AngleApart(truth, Segment{0, 0, 0, 1}) > maxAngleApart; }

}  // namespace accuracy
