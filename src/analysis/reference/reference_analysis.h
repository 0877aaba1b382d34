// The reference analysis: the definition of every result, written the straightforward way. The fast
// analysis (src/analysis) must match it bit for bit (tests/analysis/equivalence_test.cpp); the bench
// times the two side by side. Every reflection computes its own trigonometry; nothing is hoisted,
// cached, vectorised or reordered. DirectionAngle, IntersectLines, the degree functions and the
// candidate order are the ones the fast analysis uses (analysis.h, angles.h, candidates.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace reference {

// The record as first laid out: four side x side grids and two side x side lists of 32-bit integers,
// every cell stored. The fast analysis reads the same values through its own, leaner record.
struct Grid {
    int32_t side = 0;
    std::vector<int32_t> cells;

    int32_t& At(int32_t x, int32_t y) {
        return cells[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(y)];
    }
    int32_t At(int32_t x, int32_t y) const {
        return cells[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(y)];
    }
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
PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle);
int32_t CountMirrorHits(const AnalysisState& state, int32_t cx, int32_t cy, float angle, int32_t best);
AxisSearchResult SearchSymmetryAxis(const AnalysisState& state);
AxisSegment FindSymmetryAxis(const AnalysisState& state);

}  // namespace reference
