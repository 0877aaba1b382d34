// Colour planes, edge values and the edge point list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_at_level.h"

namespace {

PixelImage Flat(int32_t width, int32_t height, uint32_t argb) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), argb);
    return image;
}

void Put(PixelImage& image, int32_t x, int32_t y, uint32_t argb) {
    image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] = argb;
}

std::vector<std::pair<int32_t, int32_t>> EdgePoints(const AnalysisState& s) {
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int32_t k = 0; k <= s.lastEdge; ++k) {
        points.emplace_back(s.edgeX[static_cast<size_t>(k)], s.edgeY[static_cast<size_t>(k)]);
    }
    return points;
}

// Every edge value of the square, read through the accessor, column by column.
std::vector<int32_t> EdgeValues(const AnalysisState& s) {
    std::vector<int32_t> values;
    for (int32_t x = 0; x < s.side; ++x) {
        for (int32_t y = 0; y < s.side; ++y)
            values.push_back(s.edge.At(x, y));
    }
    return values;
}

// The state reads the picture's pixels in place: `image` must outlive it.
AnalysisState Build(const PixelImage& image) {
    AnalysisState s;
    EXPECT_TRUE(BuildEdgeMap(s, image, image.width));
    return s;
}

TEST(BuildEdgeMap, ThirdAndGridSizes) {
    const std::pair<int32_t, int32_t> cases[] = {{200, 66}, {201, 67}, {2, 0}, {0, 0}, {1, 0}};
    for (auto [side, third] : cases) {
        const PixelImage image = Flat(side, side, 0xFF808080);
        const AnalysisState s = Build(image);
        EXPECT_EQ(s.third, third) << side;
        EXPECT_EQ(EdgeValues(s), std::vector<int32_t>(static_cast<size_t>(side) * side, 0));
        EXPECT_EQ(s.lastEdge, -1) << side;
        // The lists hold exactly the edge points found.
        EXPECT_EQ(s.edgeX.size(), static_cast<size_t>(s.lastEdge + 1));
        EXPECT_EQ(s.edgeY.size(), static_cast<size_t>(s.lastEdge + 1));
    }
}

TEST(BuildEdgeMap, SmallSidesComputeAlmostNothing) {
    // Up to 3 pixels nothing is computed; at 4 only (1, 1) is.
    for (int32_t side = 1; side <= 3; ++side) {
        PixelImage image = Flat(side, side, 0xFF000000);
        Put(image, side / 2, side / 2, 0xFFFFFFFF);
        const AnalysisState s = Build(image);
        EXPECT_EQ(s.lastEdge, -1) << side;
        for (int32_t v : EdgeValues(s))
            EXPECT_EQ(v, 0);
    }
    PixelImage image = Flat(4, 4, 0xFF000000);
    Put(image, 2, 2, 0xFFFFFFFF);
    const AnalysisState s = Build(image);
    EXPECT_EQ(EdgePoints(s), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    int32_t computed = 0;
    for (int32_t v : EdgeValues(s))
        computed += v != 0;
    EXPECT_EQ(computed, 1);
}

TEST(BuildEdgeMap, SingleWhitePixelGivesItsBlockInColumnOrder) {
    PixelImage image = Flat(9, 9, 0xFF000000);
    Put(image, 5, 5, 0xFFFFFFFF);
    const AnalysisState s = Build(image);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{4, 4}, {4, 5}, {4, 6}, {5, 4}, {5, 5},
                                                               {5, 6}, {6, 4}, {6, 5}, {6, 6}};
    EXPECT_EQ(EdgePoints(s), expected);
    for (auto [x, y] : expected)
        EXPECT_EQ(s.edge.At(x, y), 255);
    EXPECT_EQ(s.red.At(5, 5), 255);
    EXPECT_EQ(s.blue.At(0, 0), 0);
}

TEST(BuildEdgeMap, ThresholdIsStrict) {
    // Largest difference 98 gives 32 (not an edge point), 99 gives 33 (an edge point).
    for (auto [difference, isEdge] : {std::pair{98, false}, std::pair{99, true}}) {
        PixelImage image = Flat(9, 9, 0xFF000000);
        const uint32_t r = static_cast<uint32_t>(difference - 2 * (difference / 3));
        const uint32_t g = static_cast<uint32_t>(difference / 3);
        Put(image, 4, 4, 0xFF000000u | (r << 16) | (g << 8) | g);
        const AnalysisState s = Build(image);
        EXPECT_EQ(s.edge.At(4, 4), difference / 3);
        EXPECT_EQ(s.lastEdge >= 0, isEdge) << difference;
    }
}

TEST(BuildEdgeMap, FlatColoursAndAlphaAloneGiveNoEdges) {
    PixelImage image = Flat(12, 12, 0xFF336699);
    for (int32_t i = 0; i < 12; ++i)
        Put(image, i, (i * 5) % 12, 0x00336699);
    const AnalysisState s = Build(image);
    EXPECT_EQ(s.lastEdge, -1);
    for (int32_t v : EdgeValues(s))
        EXPECT_EQ(v, 0);
}

TEST(BuildEdgeMap, LastComputedColumnAndRowAreSideMinusThree) {
    // A sharp change in the last column and row: column/row side - 3 gets values, side - 2 never.
    const int32_t side = 10;
    PixelImage image = Flat(side, side, 0xFF000000);
    for (int32_t i = 0; i < side; ++i) {
        Put(image, side - 1, i, 0xFFFFFFFF);
        Put(image, i, side - 1, 0xFFFFFFFF);
        Put(image, side - 3, i, 0xFFFFFFFF);
    }
    const AnalysisState s = Build(image);
    for (int32_t i = 0; i < side; ++i) {
        EXPECT_EQ(s.edge.At(side - 2, i), 0) << i;
        EXPECT_EQ(s.edge.At(i, side - 2), 0) << i;
        EXPECT_EQ(s.edge.At(0, i), 0);
        EXPECT_EQ(s.edge.At(i, 0), 0);
    }
    EXPECT_EQ(s.edge.At(side - 3, 3), 255);
    EXPECT_EQ(s.edge.At(3, side - 3), 0);
    for (int32_t k = 0; k <= s.lastEdge; ++k) {
        EXPECT_LE(s.edgeX[static_cast<size_t>(k)], side - 3);
        EXPECT_LE(s.edgeY[static_cast<size_t>(k)], side - 3);
    }
}

// The vector sweep takes rows in 32-column steps, ends each with a step over the last columns, and
// lists the mask in 64 x 64 blocks; the scalar path does none of that. Every width from below one
// step to past two words, square and with rows missing, must give the same mask and lists.
TEST(BuildEdgeMap, EveryLevelMatchesScalarAcrossStepAndWordWidths) {
    std::mt19937 random(7);
    for (int32_t width = 30; width <= 140; ++width) {
        for (int32_t height : {width, width / 2, 1, 2, width - 2}) {
            if (height < 1) continue;
            PixelImage image = Flat(width, height, 0xFF404040);
            // Sparse specks, a vertical edge near the last column and a horizontal one near the
            // last row the picture has, so every boundary of the sweep holds edge points.
            for (uint32_t& p : image.pixels) {
                if (random() % 8 == 0) p = 0xFF000000u | (random() & 0xFFFFFFu);
            }
            for (int32_t y = 0; y < height; ++y)
                Put(image, width - 3, y, 0xFFFFFFFF);
            for (int32_t x = 0; x < width; ++x)
                Put(image, x, height - 1, 0xFF000000);
            AnalysisState fast, scalar;
            ASSERT_TRUE(BuildEdgeMapAt(fast, image, width, BestVectorLevel()));
            ASSERT_TRUE(BuildEdgeMapAt(scalar, image, width, VectorLevel::scalar));
            const std::string what =
                std::to_string(width) + "x" + std::to_string(height) + " at " + VectorLevelName(BestVectorLevel());
            ASSERT_EQ(fast.edge.MaskBytes(), scalar.edge.MaskBytes()) << what;
            EXPECT_EQ(std::memcmp(fast.edge.Words(), scalar.edge.Words(), fast.edge.MaskBytes()), 0) << what;
            EXPECT_EQ(EdgePoints(fast), EdgePoints(scalar)) << what;
            EXPECT_EQ(fast.edgeX.size(), static_cast<size_t>(fast.lastEdge + 1)) << what;
        }
    }
}

TEST(BuildEdgeMap, TallPictureReadsOnlyTheTopSquare) {
    PixelImage image = Flat(8, 30, 0xFF000000);
    for (int32_t y = 8; y < 30; ++y)
        Put(image, 4, y, 0xFFFFFFFF);
    EXPECT_EQ(Build(image).lastEdge, -1);
}

TEST(BuildEdgeMap, MissingRowsOfAWidePictureReadAsZero) {
    // A white 10 x 4 picture analysed as a 10 x 10 square: rows 4..9 are black, so row 3/4 is an edge.
    const PixelImage image = Flat(10, 4, 0xFFFFFFFF);
    const AnalysisState s = Build(image);
    EXPECT_EQ(EdgeValues(s).size(), 100u);
    EXPECT_EQ(s.red.At(5, 3), 255);
    EXPECT_EQ(s.red.At(5, 4), 0);
    EXPECT_EQ(s.green.At(9, 9), 0);
    EXPECT_EQ(s.edge.At(5, 3), 255);
    EXPECT_EQ(s.edge.At(5, 4), 255);
    EXPECT_EQ(s.edge.At(5, 6), 0);
    // The first missing row holds edge points beside the last real one, listed like any other.
    EXPECT_TRUE(s.edge.IsEdgePoint(5, 4));
    EXPECT_FALSE(s.edge.IsEdgePoint(5, 5));
    const auto points = EdgePoints(s);
    EXPECT_NE(std::find(points.begin(), points.end(), std::pair<int32_t, int32_t>{5, 4}), points.end());
}

TEST(BuildEdgeMap, MemoryFollowsThePicturesPixelsNotTheSquare) {
    // Beyond the picture: at most 1.5 bytes per picture pixel, 8 per edge point and a few per column.
    struct Case {
        int32_t width, height;
    };
    // 3000 x 2800 has a mask of just over 1 MiB, held in whole 2 MiB pages.
    for (const Case c : {Case{2000, 3}, Case{1500, 40}, Case{300, 300}, Case{64, 900}, Case{3000, 2800}}) {
        PixelImage image = Flat(c.width, c.height, 0xFF000000);
        for (int32_t i = 0; i < std::min(c.width, c.height); i += 2)
            Put(image, i, i, 0xFFFFFFFF);
        const AnalysisState s = Build(image);
        const double pixels = static_cast<double>(c.width) * std::min(c.width, c.height);
        const double bound = 1.5 * pixels + 8.0 * (s.lastEdge + 1) + 16.0 * c.width;
        EXPECT_LE(static_cast<double>(s.HeldBytes()), bound) << c.width << "x" << c.height;
        EXPECT_GT(s.lastEdge, 0);
    }
}

TEST(BuildEdgeMap, RefusesPicturesTooWideBeforeAllocating) {
    AnalysisState s;
    PixelImage image;  // the limit is checked on the width alone: no pixels are needed to see it
    image.width = maxAnalysisSide + 1;
    const Result<void> built = BuildEdgeMap(s, image, image.width);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.Error().kind, ProblemKind::overLimit);
    const std::string& problem = built.Error().phrase;
    EXPECT_NE(problem.find(std::to_string(maxAnalysisSide + 1) + " pixels wide"), std::string::npos) << problem;
    EXPECT_NE(problem.find(std::to_string(maxAnalysisSide)), std::string::npos) << problem;
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(s.lastEdge, -1);
    EXPECT_TRUE(CheckAnalysisSize(maxAnalysisSide));
    EXPECT_EQ(CheckAnalysisSize(-1).Error().kind, ProblemKind::badArgument);
}

TEST(BuildEdgeMap, ReplacesThePreviousPicture) {
    AnalysisState s;
    PixelImage first = Flat(9, 9, 0xFF000000);
    Put(first, 5, 5, 0xFFFFFFFF);
    ASSERT_TRUE(BuildEdgeMap(s, first, 9));
    ASSERT_TRUE(BuildEdgeMap(s, Flat(6, 6, 0xFF000000), 6));
    EXPECT_EQ(s.side, 6);
    EXPECT_EQ(s.lastEdge, -1);
    EXPECT_TRUE(s.edgeX.empty() && s.edgeY.empty());
}

}  // namespace
