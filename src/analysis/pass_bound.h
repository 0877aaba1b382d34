// Which sampled points can still mirror inside the square across an axis, counted without mirroring
// them: the search's pass ends, or never starts, once even these cannot lift it above the best. The
// margin these counts and the vector loops' skip rest on is README.md's reason 3, proved at outsideMargin.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis.h"
#include "geometry_internal.h"

// Pixels beyond a region that a true mirror image must lie for its computed mirror to be outside it.
//
// Why 4 is safe. Let P be the point, F the foot the reflection computes, T = (trunc F.x, trunc F.y),
// d = |P - F|; the computed mirror is M = F + d u, u the unit direction from P towards T, and the true
// mirror image is M* = F + d v, v = (F - P) / d, when F is the true foot (FootIsExact). So
// |M - M*| = d |u - v|, and |T - F| < sqrt(2) (each coordinate moves by less than 1).
// - T != P: for non-zero a = F - P and b = T - P, |a/|a| - b/|b|| <= |a - b|/|a| + ||b| - |a||/|a|
//   <= 2 |a - b| / |a|, so d |u - v| <= 2 |T - F| < 2 sqrt(2).
// - T == P (the truncated foot is the point itself; the direction is then 270, any unit vector):
//   d = |F - T| < sqrt(2), and d |u - v| <= 2 d < 2 sqrt(2).
// The roundings add to this: the foot's parameter and coordinates, the distance and the mirror are
// stored as floats, the direction as a float angle (half an ulp of an angle below 360 is 1.5e-5
// degrees, 2.7e-7 radians, times d). With coordinates and distances below 2 x 46340 (the widest
// square) each is a few thousandths of a pixel, together under 0.05 pixel at the widest side and far
// less at small ones: 2 sqrt(2) + 0.05 < 2.9, inside the margin. tests/analysis/pass_bound_test.cpp
// checks both the distance and the bound built on it at sides up to the widest.
inline constexpr double outsideMargin = 4.0;

// The region a step of the vector loops skips outside of. For an exact count that is the square: a
// mirror outside it is neither hit nor miss. The search only needs the hits right (see CannotWin), so
// it skips every point that cannot be a hit: one whose mirror cannot land on a position that can be an
// edge point (columns 1 to side - 3, rows 1 to the mask's last), counted as neither; that leaves its
// misses short, which only ever ends a pass later. Either region is widened by outsideMargin.
struct SkipRegion {
    double low = 0.0;    // below this in x or y
    double highX = 0.0;  // above this in x
    double highY = 0.0;  // above this in y
};

inline SkipRegion SkipRegionFor(int32_t side, int32_t maskRows, bool onlyHitsCount) {
    if (!onlyHitsCount) {
        const double high = static_cast<double>(side) + outsideMargin;
        return SkipRegion{-outsideMargin, high, high};
    }
    // A hit truncates to 1 <= x <= side - 3 and 1 <= y < maskRows (rows past side - 3 hold none), so the
    // computed mirror lies in [1, side - 2) x [1, min(side - 2, maskRows)).
    return SkipRegion{1.0 - outsideMargin, static_cast<double>(side - 2) + outsideMargin,
                      static_cast<double>(std::min(side - 2, maskRows)) + outsideMargin};
}

// The true mirror image of (px, py) across the axis, C + 2 ((P - C) . a) a - (P - C) with a = (cos, sin)
// of the axis. The vector loops compute these very operations, lane by lane, in this order.
struct TrueImage {
    double x = 0.0;
    double y = 0.0;
};

inline TrueImage TrueImageOf(const ReflectionAxis& axis, int32_t px, int32_t py) {
    const double rx = static_cast<double>(px - axis.cx);
    const double ry = static_cast<double>(py - axis.cy);
    const double along = rx * axis.cosBeta + ry * axis.sinBeta;
    const double twice = along + along;
    return TrueImage{static_cast<double>(axis.cx) + (twice * axis.cosBeta - rx),
                     static_cast<double>(axis.cy) + (twice * axis.sinBeta - ry)};
}

// The skip of the vector loops, defined once: true when the true mirror image lies more than
// outsideMargin outside the region, so that the computed mirror surely falls outside it. Only where
// FootIsExact.
inline bool MirrorSurelyOutside(const ReflectionAxis& axis, int32_t px, int32_t py, const SkipRegion& region) {
    const TrueImage m = TrueImageOf(axis, px, py);
    return m.x < region.low || m.x > region.highX || m.y < region.low || m.y > region.highY;
}

// True when the foot the reflection uses is the true perpendicular foot, so that the margin above
// holds: the general case, or the vertical case of an exactly horizontal axis.
bool FootIsExact(const ReflectionAxis& axis);

// Where each column's points start in the edge list (side + 1 entries, the last one lastEdge + 1).
std::vector<int32_t> ColumnStarts(const AnalysisState& state);

// Fills `possible` (side + 1 entries) with, for each column x that holds edge points, how many sampled points in columns x
// and beyond can have their mirror on a position that can be an edge point, and returns its data; or returns null when the
// axis's foot is not the true one (no safe bound then).
const int32_t* PossibleHitsFromColumn(const AnalysisState& state, const ReflectionAxis& axis,
                                      const std::vector<int32_t>& columnStarts, std::vector<int32_t>& possible);
