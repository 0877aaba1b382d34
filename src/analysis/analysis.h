// The image analysis: colour planes and edge map, plane geometry, and the symmetry-axis search.
// Pure computation over a PixelImage; nothing here touches files, windows or clocks.
//
// Precision is behaviour here: positions, angles, distances and line parameters are stored as 32-bit
// floats, the arithmetic between stores is done in double, and float-to-int conversions truncate
// toward zero. The build uses -ffp-contract=off so no multiply-add is fused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pixel_image.h"

// A position is an edge point, and a mirror point a hit, when the edge value there is above this.
inline constexpr int32_t edgeThreshold = 32;
// Step of both candidate angles of the search, in degrees.
inline constexpr float angleStep = 10.0f;
// Half the length of the returned axis segment, in pixels.
inline constexpr double axisHalfLength = 188.0;

// The widest picture the analysis takes. Its grids need 24 * side^2 bytes (four side x side grids and
// two side x side lists of 32-bit integers): 8192 gives 1.5 GiB, which still fits beside the decoded
// picture on the machines the tool is meant for; wider pictures are refused before any allocation.
inline constexpr int32_t maxAnalysisSide = 8192;

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

// The found axis, 376 pixels long, in picture coordinates.
struct AxisSegment {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

// A side x side grid of 32-bit integers indexed [x][y] (column first): element (x, y) is at x * side + y.
struct Grid {
    int32_t side = 0;
    std::vector<int32_t> cells;

    int32_t& At(int32_t x, int32_t y) { return cells[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(y)]; }
    int32_t At(int32_t x, int32_t y) const { return cells[static_cast<size_t>(x) * static_cast<size_t>(side) + static_cast<size_t>(y)]; }
};

// The per-picture record: rebuilt from scratch by BuildEdgeMap, read by the search.
struct AnalysisState {
    int32_t side = 0;
    int32_t third = 0;
    Grid red, green, blue, edge;
    std::vector<int32_t> edgeX, edgeY;  // side * side entries; 0..lastEdge are the edge points
    int32_t lastEdge = -1;
};

// Why a picture of this width cannot be analysed, or nothing when it can.
std::optional<std::string> AnalysisSizeProblem(int32_t side);

// Rebuilds `state` from the top side x side square of `image`. Rows the picture lacks (when it is
// wider than tall) read as 0 in every channel. Returns the reason when the width is over the limit;
// `state` is then left empty (side 0, no edge points).
std::optional<std::string> BuildEdgeMap(AnalysisState& state, const PixelImage& image, int32_t side);

// Largest colour difference to the eight neighbours of (x, y), divided by 3: 0..255.
// Needs 1 <= x, y <= side - 2.
int32_t EdgeStrength(const AnalysisState& state, int32_t x, int32_t y);

// Direction from A to B in degrees, above 0 up to and including 360.
float DirectionAngle(int32_t ax, int32_t ay, int32_t bx, int32_t by);

// Intersection of the line through (ax, ay) at alpha with the line through (bx, by) at beta;
// nothing when they count as parallel.
std::optional<PointF> IntersectLines(int32_t ax, int32_t ay, float alpha, int32_t bx, int32_t by, float beta);

// Mirror of (px, py) across the line through (cx, cy) at angle.
PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle);

// One scoring pass: how many sampled edge points mirror onto edge points across the line through
// (cx, cy) at angle, stopping as soon as the pass can no longer beat `best`.
int32_t CountMirrorHits(const AnalysisState& state, int32_t cx, int32_t cy, float angle, int32_t best);

// The winner of the search with what decided it: the segment drawn, the centre and angle it was built
// from, and the winning hit count (0 when no candidate had a hit, with the default segment).
struct AxisSearchResult {
    AxisSegment axis;
    PointF centre;
    float angle = 0.0f;
    int32_t hits = 0;
};
AxisSearchResult SearchSymmetryAxis(const AnalysisState& state);

// The best of the 50 candidate axes for the state's edge points.
AxisSegment FindSymmetryAxis(const AnalysisState& state);
