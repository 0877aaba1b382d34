// Which sampled points can still mirror inside the square across an axis, counted without mirroring
// them: the search's pass ends, or never starts, once even these cannot lift it above the best.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis.h"
#include "geometry_internal.h"

// Pixels beyond the square that a true mirror image must lie for its computed mirror to be outside.
// The computed mirror lies within 2 * sqrt(2) pixels of the true mirror image: it goes the true
// distance from the foot, but towards the truncated foot, whose direction from P is turned by less than
// the pixel the truncation moves it. With the float roundings of the foot (well under a hundredth of a
// pixel at any side the analysis takes) 4 pixels are a safe margin.
inline constexpr double outsideMargin = 4.0;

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
