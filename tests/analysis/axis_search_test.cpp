// The symmetry-axis search on hand-made edge maps of a 150-pixel-wide picture (third 50).
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "analysis/analysis.h"

namespace {

constexpr float fourDecimals = 0.00005f;

// An analysis state whose edge points are exactly `points`, in the order the scan would list them.
// The search reads only the edge points and the lists; the planes of this state are never read.
AnalysisState StateWithEdges(int32_t side, const std::vector<std::pair<int32_t, int32_t>>& points) {
    AnalysisState s;
    const PixelImage none{side, side, false, PixelStore(static_cast<size_t>(side) * side, 0xFF000000)};
    EXPECT_TRUE(BuildEdgeMap(s, none, side));
    for (auto [x, y] : points) {
        s.edge.MarkEdgePoint(x, y);
        ++s.lastEdge;
        s.edgeX.push_back(x);
        s.edgeY.push_back(y);
    }
    return s;
}

std::vector<std::pair<int32_t, int32_t>> Column(int32_t x) {
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int32_t y = 1; y <= 147; ++y)
        points.emplace_back(x, y);
    return points;
}

std::vector<std::pair<int32_t, int32_t>> Row(int32_t y) {
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int32_t x = 1; x <= 147; ++x)
        points.emplace_back(x, y);
    return points;
}

struct SearchCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> points;
    AxisSegment expected;
};

TEST(FindSymmetryAxis, WorkedExamples) {
    const SearchCase cases[] = {
        {"no edge points", {}, {-188.0f, 50.0f, 188.0f, 50.0f}},
        {"column 50", Column(50), {50.0f, -138.0f, 50.0f, 238.0f}},
        {"row 50", Row(50), {-138.0f, 50.0f, 238.0f, 50.0f}},
        {"column 75", Column(75), {-138.0f, 78.8675f, 238.0f, 78.8675f}},
        {"a mirrored pair", {{40, 70}, {60, 70}}, {50.0f, -138.0f, 50.0f, 238.0f}},
        {"a point on the first axis", {{50, 70}}, {50.0f, -138.0f, 50.0f, 238.0f}},
        {"a point that never hits", {{20, 70}}, {-188.0f, 50.0f, 188.0f, 50.0f}},
    };
    for (const auto& c : cases) {
        const AxisSegment a = FindSymmetryAxis(StateWithEdges(150, c.points));
        // Vertical and horizontal results carry cos 90 = 6e-17 noise far below a float step.
        EXPECT_NEAR(a.x1, c.expected.x1, fourDecimals) << c.name;
        EXPECT_NEAR(a.y1, c.expected.y1, fourDecimals) << c.name;
        EXPECT_NEAR(a.x2, c.expected.x2, fourDecimals) << c.name;
        EXPECT_NEAR(a.y2, c.expected.y2, fourDecimals) << c.name;
    }
}

TEST(CountMirrorHits, ScoresOfTheWorkedPasses) {
    const AnalysisState column50 = StateWithEdges(150, Column(50));
    EXPECT_EQ(column50.lastEdge, 146);
    EXPECT_EQ(CountMirrorHits(column50, 50, 50, 90.0f, 0), 74);

    const AnalysisState row50 = StateWithEdges(150, Row(50));
    EXPECT_EQ(CountMirrorHits(row50, 50, 50, 90.0f, 0), 50);
    EXPECT_EQ(CountMirrorHits(row50, 50, 50, 0.0f, 50), 74);

    // The winning column pass for column 75: angle 0 through (50, 78), the truncated pivot.
    const AnalysisState column75 = StateWithEdges(150, Column(75));
    EXPECT_EQ(CountMirrorHits(column75, 50, 78, 0.0f, 0), 70);
}

TEST(CountMirrorHits, EarlyStopNeverTurnsALoserIntoAWinner) {
    // Against a best it cannot beat, a pass may stop early, but never reports more than best.
    const AnalysisState s = StateWithEdges(150, Row(50));
    const int32_t full = CountMirrorHits(s, 50, 50, 90.0f, 0);
    for (int32_t best : {full, full + 1, 74, 1000}) {
        EXPECT_LE(CountMirrorHits(s, 50, 50, 90.0f, best), std::max(full, best)) << best;
    }
    // A best at or below the pass's own count never stops it before the end.
    EXPECT_EQ(CountMirrorHits(s, 50, 50, 90.0f, full), full);
}

TEST(FindSymmetryAxis, TinyPicturesGetTheDefaultSegment) {
    for (int32_t side = 0; side <= 3; ++side) {
        AnalysisState s;
        const PixelImage image{side, side, false, PixelStore(static_cast<size_t>(side) * side, 0xFFFFFFFF)};
        ASSERT_TRUE(BuildEdgeMap(s, image, side));
        const AxisSegment a = FindSymmetryAxis(s);
        const float third = static_cast<float>(side / 3);
        EXPECT_EQ(a.x1, -188.0f);
        EXPECT_EQ(a.y1, third);
        EXPECT_EQ(a.x2, 188.0f);
        EXPECT_EQ(a.y2, third);
    }
}

TEST(FindSymmetryAxis, SymmetricPictureEndToEnd) {
    // A white bar mirrored about the vertical line x = 90 of a 200-pixel picture, one of the candidate
    // axes (pivot of theta 110): the search must find it.
    PixelImage image{200, 200, false, PixelStore(200 * 200, 0xFF000000)};
    for (int32_t y = 40; y < 160; ++y) {
        for (int32_t dx : {20, 21, 45, 46}) {
            image.pixels[static_cast<size_t>(y) * 200 + static_cast<size_t>(90 - dx)] = 0xFFFFFFFF;
            image.pixels[static_cast<size_t>(y) * 200 + static_cast<size_t>(90 + dx)] = 0xFFFFFFFF;
        }
    }
    AnalysisState s;
    ASSERT_TRUE(BuildEdgeMap(s, image, 200));
    const AxisSegment a = FindSymmetryAxis(s);
    EXPECT_NEAR(a.x1, a.x2, 0.001f);
    EXPECT_NEAR((a.x1 + a.x2) / 2, 90.2647f, 0.001f);
}

}  // namespace
