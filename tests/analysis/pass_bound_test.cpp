// The margin the search's shortcuts rest on, checked directly at sides up to the widest the analysis
// takes: a computed mirror never lies further than the derived bound from the exact mirror image, and
// the per-column count of points that can still hit is never below the points that do land where a
// hit is possible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/geometry_internal.h"
#include "analysis/pass_bound.h"
#include "analysis/pass_tiles.h"

namespace {

// The axes of the search for a picture of this side: centre and angle of each of the 50 passes.
struct Axis {
    int32_t cx, cy;
    float angle;
};

std::vector<Axis> SearchAxes(int32_t side) {
    std::vector<Axis> axes;
    const int32_t third = static_cast<int32_t>(side / 3.0);
    for (float theta = 90.0f; theta <= 135.0f; theta = static_cast<float>(static_cast<double>(theta) + angleStep)) {
        const float pivot = static_cast<float>(third + TanDegrees(static_cast<double>(theta) - 90.0) * (side / 3.0));
        const float lowest = static_cast<float>(static_cast<double>(theta) - 45.0);
        for (float phi = theta; phi >= lowest; phi = static_cast<float>(static_cast<double>(phi) - angleStep)) {
            axes.push_back({static_cast<int32_t>(pivot), third, phi});
            axes.push_back({third, static_cast<int32_t>(pivot), static_cast<float>(90.0 - static_cast<double>(phi))});
        }
    }
    return axes;
}

// Sides from tiny to the widest the analysis takes.
const int32_t sides[] = {5, 150, 401, 2048, 9999, 30000, maxAnalysisSide};

TEST(PassBound, ComputedMirrorStaysWithinTheDerivedBoundOfTheExactOne) {
    const double bound = 2.0 * std::sqrt(2.0) + 0.05;  // see outsideMargin
    ASSERT_LT(bound, outsideMargin);
    ASSERT_LT(bound, hitSlack);  // the hit cells' widening rests on it too
    std::mt19937 random(11);
    for (int32_t side : sides) {
        std::uniform_int_distribution<int32_t> position(1, std::max(1, side - 3));
        double worst = 0.0;
        for (const Axis& a : SearchAxes(side)) {
            const ReflectionAxis axis = MakeReflectionAxis(a.cx, a.cy, a.angle);
            ASSERT_TRUE(FootIsExact(axis)) << a.angle;
            for (int i = 0; i < 400; ++i) {
                const int32_t px = position(random);
                const int32_t py = position(random);
                const PointF m = ReflectPoint(px, py, a.cx, a.cy, a.angle);
                // The exact mirror image across the line through C along (cos, sin) of the angle.
                const long double rx = static_cast<long double>(px) - a.cx;
                const long double ry = static_cast<long double>(py) - a.cy;
                const long double along = rx * axis.cosBeta + ry * axis.sinBeta;
                const long double ex = a.cx + 2 * along * axis.cosBeta - rx;
                const long double ey = a.cy + 2 * along * axis.sinBeta - ry;
                const double off = static_cast<double>(std::hypot(ex - m.x, ey - m.y));
                worst = std::max(worst, off);
                ASSERT_LE(off, bound) << "side " << side << " (" << px << "," << py << ") across (" << a.cx << "," << a.cy
                                      << ") at " << a.angle;
            }
        }
        RecordProperty("worst offset at side " + std::to_string(side), std::to_string(worst));
    }
}

// Both regions the vector loops skip outside of: an exact count skips only mirrors outside the square,
// the search every mirror that cannot land where an edge point can be (here with the mask's rows
// ending a third of the way down, as in a picture wider than tall).
TEST(PassBound, SkippedPointsAlwaysMirrorOutsideTheirRegion) {
    std::mt19937 random(12);
    int64_t skipped[2] = {0, 0};
    for (int32_t side : sides) {
        std::uniform_int_distribution<int32_t> position(1, std::max(1, side - 3));
        const int32_t maskRows = std::max(2, side / 3);
        for (const bool onlyHits : {false, true}) {
            const SkipRegion region = SkipRegionFor(side, maskRows, onlyHits);
            for (const Axis& a : SearchAxes(side)) {
                const ReflectionAxis axis = MakeReflectionAxis(a.cx, a.cy, a.angle);
                for (int i = 0; i < 400; ++i) {
                    const int32_t px = position(random);
                    const int32_t py = position(random);
                    if (!MirrorSurelyOutside(axis, px, py, region)) continue;
                    ++skipped[onlyHits];
                    const PointF m = ReflectPoint(px, py, a.cx, a.cy, a.angle);
                    const bool inside =
                        m.x > 0.0f && m.x < static_cast<float>(side) && m.y > 0.0f && m.y < static_cast<float>(side);
                    const bool canHit = inside && static_cast<int32_t>(m.x) >= 1 && static_cast<int32_t>(m.x) <= side - 3 &&
                                        static_cast<int32_t>(m.y) >= 1 && static_cast<int32_t>(m.y) < maskRows;
                    ASSERT_FALSE(onlyHits ? canHit : inside)
                        << "side " << side << " (" << px << "," << py << ") at " << a.angle << (onlyHits ? " (search)" : "");
                }
            }
        }
    }
    EXPECT_GT(skipped[0], 0);
    EXPECT_GT(skipped[1], skipped[0]);
}

TEST(PassBound, PossibleHitsNeverUndercountWhereMirrorsCanHit) {
    for (int32_t side : sides) {
        if (side < 16) continue;
        // Sparse random edge points; wide pictures keep few rows, so the widest stays small.
        const int32_t height = side > 3000 ? 12 : side;
        PixelImage image{side, height, false, PixelStore(static_cast<size_t>(side) * height, 0xFF000000u)};
        std::mt19937 random(static_cast<uint32_t>(side));
        std::bernoulli_distribution lit(std::min(0.05, 1500.0 / (static_cast<double>(side) * height)));
        for (uint32_t& p : image.pixels) {
            if (lit(random)) p = 0xFFFFFFFFu;
        }
        AnalysisState s;
        ASSERT_TRUE(BuildEdgeMap(s, image, side));
        ASSERT_GT(s.lastEdge, 0);
        const std::vector<int32_t> starts = ColumnStarts(s);
        std::vector<int32_t> possible;
        for (const Axis& a : SearchAxes(side)) {
            const ReflectionAxis axis = MakeReflectionAxis(a.cx, a.cy, a.angle);
            const int32_t* bound = PossibleHitsFromColumn(s, axis, starts, possible);
            ASSERT_NE(bound, nullptr);
            // Sampled points, last to first, whose computed mirror lands where an edge point can be.
            int32_t landing = 0;
            for (int32_t k = s.lastEdge; k >= 0; --k) {
                if (k % 2 == 0) {
                    const PointF m =
                        ReflectPoint(s.edgeX[static_cast<size_t>(k)], s.edgeY[static_cast<size_t>(k)], a.cx, a.cy, a.angle);
                    if (m.x > 0.0f && m.x < static_cast<float>(side) && m.y > 0.0f && m.y < static_cast<float>(side)) {
                        const int32_t x = static_cast<int32_t>(m.x);
                        const int32_t y = static_cast<int32_t>(m.y);
                        landing += x >= 1 && x <= side - 3 && y >= 1 && y < s.edge.MaskRows();
                    }
                }
                const int32_t column = s.edgeX[static_cast<size_t>(k)];
                if (k == starts[static_cast<size_t>(column)]) {
                    ASSERT_GE(bound[column], landing)
                        << "side " << side << " column " << column << " axis (" << a.cx << "," << a.cy << ") at " << a.angle;
                }
            }
        }
    }
}

// The upright and level axes of the search mirror pixels onto pixels, bit for bit, at every side; the
// lattice pass rests on that, and on no other axis being taken for one.
TEST(PassBound, UprightAndLevelAxesMirrorPixelsOntoPixels) {
    std::mt19937 random(5);
    for (int32_t side : sides) {
        std::uniform_int_distribution<int32_t> position(1, std::max(1, side - 1));
        int32_t lattices = 0;
        for (const Axis& a : SearchAxes(side)) {
            const LatticeMirror lattice = LatticeMirrorOf(MakeReflectionAxis(a.cx, a.cy, a.angle));
            const bool upright = a.angle == 90.0f && a.cx >= 1;
            const bool level = a.angle == 0.0f && a.cy >= 1;
            ASSERT_EQ(lattice, upright ? LatticeMirror::acrossColumn
                               : level ? LatticeMirror::acrossRow
                                       : LatticeMirror::none)
                << "side " << side << " angle " << a.angle;
            if (lattice == LatticeMirror::none) {
                continue;
            }
            ++lattices;
            for (int i = 0; i < 2000; ++i) {
                // Anywhere in the square, and on the axis itself.
                const int32_t px = i % 8 == 0 && upright ? a.cx : position(random);
                const int32_t py = i % 8 == 0 && level ? a.cy : position(random);
                const PointF m = ReflectPoint(px, py, a.cx, a.cy, a.angle);
                const float ex = static_cast<float>(upright ? 2 * a.cx - px : px);
                const float ey = static_cast<float>(upright ? py : 2 * a.cy - py);
                ASSERT_EQ(m.x, ex) << "side " << side << " (" << px << "," << py << ") at " << a.angle;
                ASSERT_EQ(m.y, ey) << "side " << side << " (" << px << "," << py << ") at " << a.angle;
            }
        }
        if (side >= 6) {
            EXPECT_EQ(lattices, 10) << "side " << side;  // five pivots, each with an upright and a level pass
        }
    }
}

}  // namespace
