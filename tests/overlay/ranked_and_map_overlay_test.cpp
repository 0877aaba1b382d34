// Several axes on one overlay, each with its label, and the symmetry map drawn over the faded picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "overlay/map_overlay.h"
#include "overlay/picture_overlay.h"

namespace {

PixelImage Flat(int32_t width, int32_t height, uint32_t argb) {
    return PixelImage{width, height, false, PixelStore(static_cast<size_t>(width) * height, argb)};
}

// Pixels of labels' black boxes in a rectangle (the picture has no black of its own).
int32_t BlackIn(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int32_t black = 0;
    for (int32_t y = std::max(0, top); y < std::min(s.height, bottom); ++y)
        for (int32_t x = std::max(0, left); x < std::min(s.width, right); ++x)
            black += s.At(x, y) == 0u;
    return black;
}

int32_t WhiteIn(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int32_t white = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            white += s.At(x, y) == 0xFFFFFFu;
    return white;
}

TEST(RankedOverlay, EveryAxisIsDrawnAndLabelledWithItsRankAndConfidence) {
    EXPECT_EQ(RankLabel(1, 0.934), "1 0.93");
    EXPECT_EQ(RankLabel(12, std::nullopt), "12");
    EXPECT_EQ(RankLabel(2, 1.7), "2 1.00");
    const PixelImage picture = Flat(300, 200, 0xFF204060u);
    const std::vector<RankedSegment> axes = {{{150.0f, 0.0f, 150.0f, 200.0f}, 0.9},
                                             {{0.0f, 100.0f, 300.0f, 100.0f}, 0.25},
                                             {{20.0f, 20.0f, 280.0f, 180.0f}, std::nullopt}};
    const Canvas canvas = RenderRankedOverlay(picture, axes, 1024);
    const Surface& s = BackBuffer(canvas);
    // Each line is drawn where no label is: the dashes' red somewhere along each.
    const auto redNear = [&](int32_t x, int32_t y) {
        for (int32_t dy = -3; dy <= 3; ++dy)
            for (int32_t dx = -3; dx <= 3; ++dx)
                if (s.At(x + dx, y + dy) == 0xFF0101u) return true;
        return false;
    };
    EXPECT_TRUE(redNear(150, 150));
    EXPECT_TRUE(redNear(250, 100));
    EXPECT_TRUE(redNear(150, 100) || redNear(170, 112));
    // Labels at 15% along each segment from its first end, boxes of the text's size (8 x 16 cells and
    // a pixel's margin), white text on black; nothing black anywhere else.
    const int32_t first = BlackIn(s, 124, 20, 176, 40), second = BlackIn(s, 19, 90, 71, 110), third = BlackIn(s, 53, 34, 65, 54);
    EXPECT_GT(first, 500);   // "1 0.90" about (150, 30)
    EXPECT_GT(second, 500);  // "2 0.25" about (45, 100)
    EXPECT_GT(third, 100);   // "3" about (59, 44)
    EXPECT_EQ(first + second + third, BlackIn(s, 0, 0, 300, 200));
    EXPECT_GT(WhiteIn(s, 124, 20, 176, 40), 30);
    // The overlay of segments alone has no labels.
    const std::vector<AxisSegment> segments = {axes[0].segment, axes[1].segment};
    EXPECT_EQ(BlackIn(BackBuffer(RenderOverlay(picture, segments, 1024)), 0, 0, 300, 200), 0);
}

TEST(MapOverlay, MapColoursTheRegionOverTheFadedPictureAndTheAxisIsDrawn) {
    EXPECT_EQ(MapColour(0.0), 0x440154u);
    EXPECT_EQ(MapColour(1.0), 0xFDE725u);
    EXPECT_EQ(MapColour(std::nan("")), MapColour(0.0));
    const PixelImage picture = Flat(200, 100, 0xFFFFFFFFu);
    MappedAxis axis;
    axis.region = {100.0, 50.0, 0.0, 1.0, 40.0, 20.0};  // upright, 80 long, 40 wide
    axis.map.rows = 8;
    axis.map.columns = 4;
    axis.map.values.assign(32, 1.0f);
    axis.map.values[0] = axis.map.values[3] = std::nanf("");  // the first row's outer places
    const Canvas canvas = RenderMapOverlay(picture, 200, 100, std::span(&axis, 1), 1024);
    const Surface& s = BackBuffer(canvas);
    const uint32_t faded = s.At(10, 10);
    EXPECT_EQ(faded & 0xFF, (faded >> 8) & 0xFF);
    EXPECT_LT(faded & 0xFF, 200u);   // white fades to grey
    EXPECT_NE(s.At(85, 70), faded);  // inside the region: the map's yellow over it
    EXPECT_GT((s.At(85, 70) >> 16) & 0xFF, s.At(85, 70) & 0xFF);
    EXPECT_EQ(s.At(82, 12), faded);  // a place with no value: the faded picture
    EXPECT_EQ(s.At(75, 50), faded);  // beyond the region's side
    // The axis along the region's middle, as long as the region.
    bool red = false;
    for (int32_t y = 11; y < 90; ++y)
        red = red || s.At(100, y) == 0xFF0101u || s.At(99, y) == 0xFF0101u;
    EXPECT_TRUE(red);
    EXPECT_NE(s.At(100, 5), 0xFF0101u);
}

}  // namespace
