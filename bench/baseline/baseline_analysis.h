// The analysis written the straightforward way, kept as the reference that the fast analysis is
// measured against (bench) and checked against bit for bit (tests/analysis/equivalence_test.cpp).
// Every reflection computes its own trigonometry; nothing is hoisted or cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace baseline {

// The record as first laid out: four side x side grids and two side x side lists of 32-bit integers,
// every cell stored. The fast analysis reads the same values through its own, leaner record.
struct Grid {
    int32_t side = 0;
    std::vector<int32_t> cells;

    int32_t& At(int32_t x, int32_t y) { return cells[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(y)]; }
    int32_t At(int32_t x, int32_t y) const { return cells[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(y)]; }
};

struct AnalysisState {
    int32_t side = 0;
    int32_t third = 0;
    Grid red, green, blue, edge;
    std::vector<int32_t> edgeX, edgeY;  // side * side entries; 0..lastEdge are the edge points
    int32_t lastEdge = -1;
};

Result<void> BuildEdgeMap(AnalysisState& state, const PixelImage& image, int32_t side);
int32_t EdgeStrength(const AnalysisState& state, int32_t x, int32_t y);
float DirectionAngle(int32_t ax, int32_t ay, int32_t bx, int32_t by);
std::optional<PointF> IntersectLines(int32_t ax, int32_t ay, float alpha, int32_t bx, int32_t by, float beta);
PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle);
int32_t CountMirrorHits(const AnalysisState& state, int32_t cx, int32_t cy, float angle, int32_t best);
AxisSearchResult SearchSymmetryAxis(const AnalysisState& state);
AxisSegment FindSymmetryAxis(const AnalysisState& state);

}  // namespace baseline
