// The reference analysis: colour planes and edge map in one column-by-column scan, and the axis search
// with every ReflectPoint computing its own sines, cosines, tangents, remainders and arctangent.
// Keep it this plain: it is what the fast analysis must match bit for bit.
#include "analysis/reference/reference_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/angles.h"
#include "analysis/candidates.h"

namespace reference {
namespace {

// Each grid holds side * side cells, all zero, so the pixels that lie past the picture's width or
// height keep colour 0.
Grid MakeGrid(int32_t side) {
    Grid grid;
    grid.side = side;
    grid.cells.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    return grid;
}

int32_t ColourDistance(const AnalysisState& s, int32_t x, int32_t y, int32_t nx, int32_t ny) {
    return std::abs(s.red.At(x, y) - s.red.At(nx, ny)) + std::abs(s.green.At(x, y) - s.green.At(nx, ny)) +
           std::abs(s.blue.At(x, y) - s.blue.At(nx, ny));
}

}  // namespace

// The edge strength at (x, y) is the largest summed RGB difference to any of the eight neighbours,
// divided by 3 with truncation; for example, a largest difference of 100 gives 33. The caller
// keeps (x, y) at least one cell inside every border.
int32_t EdgeStrength(const AnalysisState& s, int32_t x, int32_t y) {
    static constexpr int32_t offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    int32_t largest = ColourDistance(s, x, y, x + offsets[0][0], y + offsets[0][1]);
    for (int i = 1; i < 8; ++i) {
        largest = std::max(largest, ColourDistance(s, x, y, x + offsets[i][0], y + offsets[i][1]));
    }
    return largest / 3;
}

// Any earlier content of the state is dropped first, so a state rejected by CheckAnalysisSize
// comes back empty.
Result<void> BuildEdgeMap(AnalysisState& s, const PixelImage& image, int32_t side) {
    s = AnalysisState{};
    if (Result<void> fits = ::CheckAnalysisSize(side); !fits) {
        return fits;
    }
    s.side = side;
    s.third = static_cast<int32_t>(side / 3.0);
    s.red = MakeGrid(side);
    s.green = MakeGrid(side);
    s.blue = MakeGrid(side);
    s.edge = MakeGrid(side);
    s.edgeX.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    s.edgeY.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    s.lastEdge = -1;

    // Only the part of the picture that lies inside the side x side square is read; the rest of
    // the square stays black.
    const int32_t rows = std::min(side, image.height);
    const int32_t columns = std::min(side, image.width);
    for (int32_t x = 0; x < side; ++x) {
        for (int32_t y = 0; y < side; ++y) {
            if (x < columns && y < rows) {
                const uint32_t p = ReadPixelARGB(image, x, y);
                s.red.At(x, y) = static_cast<int32_t>((p >> 16) & 0xFF);
                s.green.At(x, y) = static_cast<int32_t>((p >> 8) & 0xFF);
                s.blue.At(x, y) = static_cast<int32_t>(p & 0xFF);
            }
            // The edge value lags the scan by one column and one row, so all eight neighbours of
            // (x - 1, y - 1) are filled before it is computed. Its centres run from 1 to side - 3
            // on each axis, and the edge list comes out column by column, top to bottom.
            if (x > 1 && y > 1 && x < side - 1 && y < side - 1) {
                const int32_t e = reference::EdgeStrength(s, x - 1, y - 1);
                s.edge.At(x - 1, y - 1) = e;
                if (e > edgeThreshold) {
                    ++s.lastEdge;
                    s.edgeX[static_cast<size_t>(s.lastEdge)] = x - 1;
                    s.edgeY[static_cast<size_t>(s.lastEdge)] = y - 1;
                }
            }
        }
    }
    return {};
}

// The point is mirrored through the foot of its perpendicular on the axis through (cx, cy): the
// mirror lies a whole distance past the foot, in the direction taken from the foot's truncated
// coordinates. Where IntersectLines finds no foot, the point is returned unchanged.
PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle) {
    const float perpendicular = static_cast<float>(static_cast<double>(angle) + 90.0);
    const std::optional<PointF> foot = ::IntersectLines(px, py, perpendicular, cx, cy, angle);
    if (!foot) {
        return PointF{static_cast<float>(px), static_cast<float>(py)};
    }
    const float direction = ::DirectionAngle(px, py, static_cast<int32_t>(foot->x), static_cast<int32_t>(foot->y));
    const double dx = static_cast<double>(px) - foot->x;
    const double dy = static_cast<double>(py) - foot->y;
    const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    return PointF{static_cast<float>(foot->x + distance * CosDegrees(direction)),
                  static_cast<float>(foot->y + distance * SinDegrees(direction))};
}

// Only the even list indices are tested. A mirror that falls outside the open square counts as
// neither a hit nor a miss.
int32_t CountMirrorHits(const AnalysisState& s, int32_t cx, int32_t cy, float angle, int32_t best) {
    int32_t hits = 0;
    int32_t misses = 0;
    const int32_t reachable = s.lastEdge / 2;
    for (int32_t k = 0; k <= s.lastEdge; k += 2) {
        const PointF m = ReflectPoint(s.edgeX[static_cast<size_t>(k)], s.edgeY[static_cast<size_t>(k)], cx, cy, angle);
        if (m.x > 0.0f && m.x < static_cast<float>(s.side) && m.y > 0.0f && m.y < static_cast<float>(s.side)) {
            if (s.edge.At(static_cast<int32_t>(m.x), static_cast<int32_t>(m.y)) > edgeThreshold) {
                ++hits;
            } else {
                ++misses;
            }
        }
        // For example, with lastEdge 9 (so reachable is 4) and best 3, the pass ends after its
        // second miss, because 4 - 2 < 3.
        if (reachable - misses < best) {
            break;
        }
    }
    return hits;
}

// SearchCandidates hands each pass the best count found so far, which lets CountMirrorHits stop
// early.
AxisSearchResult SearchSymmetryAxis(const AnalysisState& s) {
    return SearchCandidates(s.side, s.third, [&s](int32_t cx, int32_t cy, float angle, int32_t best) {
        return reference::CountMirrorHits(s, cx, cy, angle, best);
    });
}

AxisSegment FindSymmetryAxis(const AnalysisState& s) { return reference::SearchSymmetryAxis(s).axis; }

}  // namespace reference
