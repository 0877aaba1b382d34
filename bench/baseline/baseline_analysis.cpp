// The reference analysis: colour planes and edge map in one column-by-column scan, and the axis search
// with every ReflectPoint computing its own sines, cosines, tangents, remainders and arctangent.
// Keep it this plain: it is what the fast analysis must match bit for bit.
#include "baseline/baseline_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace baseline {
namespace {

// The parallel test in IntersectLines compares reduced angles against this bound, and its
// near-zero sine and cosine tests compare plain values against it.
constexpr float geometryTolerance = 0.001f;
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

double SinDegrees(double degrees) { return std::sin(degrees * radiansPerDegree); }
double CosDegrees(double degrees) { return std::cos(degrees * radiansPerDegree); }
double TanDegrees(double degrees) { return std::tan(degrees * radiansPerDegree); }
double ArcTangentDegrees(double value) { return std::atan(value) * degreesPerRadian; }

// Negative angles are brought into [0, 180) like positive ones, so that equal reductions mean parallel.
float ReduceAngle(float angle) {
    double reduced = std::fmod(static_cast<double>(angle), 180.0);
    // std::fmod keeps the sign of its first argument, so -30 stays -30 and becomes 150 here, while
    // 200 gives 20.
    if (reduced < 0.0) {
        reduced += 180.0;
    }
    return static_cast<float>(reduced);
}

// The cell count is formed in size_t so side * side cannot overflow 32 bits; every cell starts at
// 0.
Grid MakeGrid(int32_t side) {
    Grid grid;
    grid.side = side;
    grid.cells.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    return grid;
}

// Sum of the absolute red, green and blue differences, 0 to 765; both positions must lie inside
// the grids.
int32_t ColourDistance(const AnalysisState& s, int32_t x, int32_t y, int32_t nx, int32_t ny) {
    return std::abs(s.red.At(x, y) - s.red.At(nx, ny)) + std::abs(s.green.At(x, y) - s.green.At(nx, ny)) +
           std::abs(s.blue.At(x, y) - s.blue.At(nx, ny));
}

AxisSegment SegmentThrough(PointF centre, float angle) {
    const double c = CosDegrees(angle);
    const double s = SinDegrees(angle);
    return AxisSegment{static_cast<float>(centre.x - axisHalfLength * c), static_cast<float>(centre.y - axisHalfLength * s),
                       static_cast<float>(centre.x + axisHalfLength * c), static_cast<float>(centre.y + axisHalfLength * s)};
}

}  // namespace

// Largest colour distance to the eight neighbours, divided by 3 with truncation, so 0 to 255: a
// neighbour that differs by 30 in red alone, with no larger difference elsewhere, gives 10. The
// position needs a neighbour on every side.
int32_t EdgeStrength(const AnalysisState& s, int32_t x, int32_t y) {
    static constexpr int32_t offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    int32_t largest = ColourDistance(s, x, y, x + offsets[0][0], y + offsets[0][1]);
    for (int i = 1; i < 8; ++i) {
        largest = std::max(largest, ColourDistance(s, x, y, x + offsets[i][0], y + offsets[i][1]));
    }
    return largest / 3;
}

Result<void> BuildEdgeMap(AnalysisState& s, const PixelImage& image, int32_t side) {
    // The record is cleared before the size check, so a rejected side leaves an empty state with
    // lastEdge at -1.
    s = AnalysisState{};
    if (Result<void> fits = ::CheckAnalysisSize(side); !fits) {
        return fits;
    }
    s.side = side;
    // Truncated, so a side of 200 gives 66.
    s.third = static_cast<int32_t>(side / 3.0);
    s.red = MakeGrid(side);
    s.green = MakeGrid(side);
    s.blue = MakeGrid(side);
    s.edge = MakeGrid(side);
    s.edgeX.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    s.edgeY.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    s.lastEdge = -1;

    // Positions beyond the picture keep colour 0 in every plane.
    const int32_t rows = std::min(side, image.height);
    const int32_t columns = std::min(side, image.width);
    // The edge strength of (x - 1, y - 1) is taken once (x, y) has been read, because its
    // neighbours span columns x - 2 to x and rows y - 2 to y, all read by then. The bounds place
    // centres from 1 to side - 3 in each direction; every other cell keeps edge 0.
    for (int32_t x = 0; x < side; ++x) {
        for (int32_t y = 0; y < side; ++y) {
            if (x < columns && y < rows) {
                const uint32_t p = ReadPixelARGB(image, x, y);
                s.red.At(x, y) = static_cast<int32_t>((p >> 16) & 0xFF);
                s.green.At(x, y) = static_cast<int32_t>((p >> 8) & 0xFF);
                s.blue.At(x, y) = static_cast<int32_t>(p & 0xFF);
            }
            if (x > 1 && y > 1 && x < side - 1 && y < side - 1) {
                const int32_t e = baseline::EdgeStrength(s, x - 1, y - 1);
                s.edge.At(x - 1, y - 1) = e;
                // Edge points are listed in scan order, column by column and down each column;
                // CountMirrorHits samples every second entry of this order.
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

// Gives a result in (0, 360]. With b to the right, an increase in y keeps the arctangent and any
// other step adds 360, so (0,0) to (1,-1) gives 315 and a level step gives 360. With b to the
// left, 180 is added, so (0,0) to (-1,1) gives 135. Equal x gives 90 when y increases and 270
// otherwise, including when a equals b.
float DirectionAngle(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    if (ax < bx) {
        const double r = ArcTangentDegrees(static_cast<double>(by - ay) / static_cast<double>(bx - ax));
        return static_cast<float>(ay < by ? r : 360.0 + r);
    }
    if (bx < ax) {
        const double r = ArcTangentDegrees(static_cast<double>(by - ay) / static_cast<double>(bx - ax));
        return static_cast<float>(180.0 + r);
    }
    return ay < by ? 90.0f : 270.0f;
}

// The second line is written as b + u(cos beta, sin beta). A near-vertical first line fixes x at
// ax, and a near-horizontal second line fixes y at by. Otherwise u comes from substituting that
// line into y - ay = tan(alpha)(x - ax). Each u is rounded to float before use.
std::optional<PointF> IntersectLines(int32_t ax, int32_t ay, float alpha, int32_t bx, int32_t by, float beta) {
    const float reducedAlpha = ReduceAngle(alpha);
    const float difference = static_cast<float>(static_cast<double>(reducedAlpha) - ReduceAngle(beta));
    if (std::fabs(difference) < geometryTolerance) {
        return std::nullopt;
    }
    if (std::fabs(CosDegrees(alpha)) < geometryTolerance) {
        const float u = static_cast<float>((ax - bx) / CosDegrees(beta));
        return PointF{static_cast<float>(bx + u * CosDegrees(beta)), static_cast<float>(by + u * SinDegrees(beta))};
    }
    if (std::fabs(SinDegrees(beta)) < geometryTolerance) {
        const float u = static_cast<float>((by - ay) / SinDegrees(alpha));
        return PointF{static_cast<float>(ax + u * CosDegrees(alpha)), static_cast<float>(ay + u * SinDegrees(alpha))};
    }
    const double tanAlpha = TanDegrees(alpha);
    const float u = static_cast<float>((static_cast<double>(ay - by) + static_cast<double>(bx - ax) * tanAlpha) /
                                       (SinDegrees(beta) * (1.0 - tanAlpha / TanDegrees(beta))));
    return PointF{static_cast<float>(bx + u * CosDegrees(beta)), static_cast<float>(by + u * SinDegrees(beta))};
}

// The foot is where the perpendicular through p meets the axis, and the mirror lies as far beyond
// it as p lies before it. Direction is taken to the foot truncated to whole pixels, distance to
// the exact foot. For p = (10, 5) and a vertical axis through (20, 0), the foot is (20, 5), the
// direction 360 and the distance 10, giving (30, 5).
PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle) {
    const float perpendicular = static_cast<float>(static_cast<double>(angle) + 90.0);
    const std::optional<PointF> foot = IntersectLines(px, py, perpendicular, cx, cy, angle);
    // With no foot found, the point is returned as its own mirror.
    if (!foot) {
        return PointF{static_cast<float>(px), static_cast<float>(py)};
    }
    const float direction = DirectionAngle(px, py, static_cast<int32_t>(foot->x), static_cast<int32_t>(foot->y));
    const double dx = static_cast<double>(px) - foot->x;
    const double dy = static_cast<double>(py) - foot->y;
    const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    return PointF{static_cast<float>(foot->x + distance * CosDegrees(direction)),
                  static_cast<float>(foot->y + distance * SinDegrees(direction))};
}

// Mirrors that land outside the square count neither as hits nor as misses. The loop stops once
// best can no longer be beaten: with lastEdge 9, five points are sampled and reachable is 4, so
// with best 3 it ends at the second miss, and the count returned then cannot exceed best.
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
        if (reachable - misses < best) {
            break;
        }
    }
    return hits;
}

// The pivot runs from third to third + side / 3; for side 200 that is 66 to about 132.7. Each phi
// tries the axis through (pivot, third) and its copy with x and y swapped, through (third, pivot)
// at 90 - phi. Only a strictly larger count wins, so on a tie the row axis found first stays.
AxisSearchResult SearchSymmetryAxis(const AnalysisState& s) {
    int32_t best = 0;
    PointF bestCentre{0.0f, static_cast<float>(s.third)};
    float bestAngle = 0.0f;
    float theta = 90.0f;
    // Angles advance in double and are rounded to float after each step, so that rounding decides
    // the exact angles visited and whether 135 or theta - 45 is reached.
    do {
        const float pivot = static_cast<float>(s.third + TanDegrees(static_cast<double>(theta) - 90.0) * (s.side / 3.0));
        // Hits are counted about the truncated pivot, but the recorded centre keeps the fractional
        // one.
        const int32_t pivotPixel = static_cast<int32_t>(pivot);
        const float lowestPhi = static_cast<float>(static_cast<double>(theta) - 45.0);
        float phi = theta;
        do {
            int32_t h = baseline::CountMirrorHits(s, pivotPixel, s.third, phi, best);
            if (h > best) {
                best = h;
                bestCentre = PointF{pivot, static_cast<float>(s.third)};
                bestAngle = phi;
            }
            const float columnAngle = static_cast<float>(90.0 - static_cast<double>(phi));
            h = baseline::CountMirrorHits(s, s.third, pivotPixel, columnAngle, best);
            if (h > best) {
                best = h;
                bestCentre = PointF{static_cast<float>(s.third), pivot};
                bestAngle = columnAngle;
            }
            phi = static_cast<float>(static_cast<double>(phi) - angleStep);
        } while (phi >= lowestPhi);
        theta = static_cast<float>(static_cast<double>(theta) + angleStep);
    } while (theta <= 135.0f);
    // With no hits anywhere, the result keeps centre (0, third), angle 0 and a count of 0.
    return AxisSearchResult{SegmentThrough(bestCentre, bestAngle), bestCentre, bestAngle, best};
}

AxisSegment FindSymmetryAxis(const AnalysisState& s) { return baseline::SearchSymmetryAxis(s).axis; }

}  // namespace baseline
