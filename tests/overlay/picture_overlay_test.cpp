// The whole-picture overlay: the frame a picture gets, the area filter, the axis cut at the picture's
// edges and drawn at the frame's scale.
#include <gtest/gtest.h>

#include <vector>

#include "drawing/dashed_segment.h"
#include "overlay/picture_overlay.h"

namespace {

PixelImage Picture(int32_t width, int32_t height, std::vector<uint32_t> pixels, bool hasAlpha = false) {
    return PixelImage{width, height, hasAlpha, PixelStore(pixels.begin(), pixels.end())};
}

TEST(OverlayFrame, ScalesTheLongerSideDownAndTheLineWithTheOverlay) {
    struct Case {
        int32_t width, height, longest;
        int32_t frameWidth, frameHeight;
        float lineWidth;
        int32_t dashLength;
    };
    const Case cases[] = {
        {6000, 4000, 1024, 1024, 683, 5.0f, 10},
        {4000, 6000, 1024, 683, 1024, 5.0f, 10},
        {200, 200, 1024, 200, 200, 2.0f, 4},    // small pictures keep their size and the window's line
        {100000, 10, 1024, 1024, 1, 5.0f, 10},  // a side never shrinks below one pixel
        {10, 4000, 100, 1, 100, 2.0f, 4},
        {3000, 3000, 99999, 3000, 3000, 15.0f, 30},  // no larger than the largest overlay: kept
        {9000, 100, 99999, 8192, 91, 41.0f, 82},
    };
    for (const Case& c : cases) {
        const OverlayFrame frame = FrameForPicture(c.width, c.height, c.longest);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " into " + std::to_string(c.longest));
        EXPECT_EQ(frame.width, c.frameWidth);
        EXPECT_EQ(frame.height, c.frameHeight);
        EXPECT_DOUBLE_EQ(frame.scaleX, static_cast<double>(c.frameWidth) / c.width);
        EXPECT_DOUBLE_EQ(frame.scaleY, static_cast<double>(c.frameHeight) / c.height);
        EXPECT_EQ(frame.lineWidth, c.lineWidth);
        EXPECT_EQ(frame.dashLength, c.dashLength);
    }
}

TEST(OverlayAreaFilter, EachPixelIsTheAverageOfTheAreaItCovers) {
    struct Case {
        const char* name;
        PixelImage picture;
        int32_t longest;
        std::vector<uint32_t> expected;  // 0x00RRGGBB, row by row
    };
    const Case cases[] = {
        {"2 x 2 blocks",
         Picture(4, 2,
                 {0xFF0A0000, 0xFF1E0000, 0xFF640000, 0xFFC80000,  //
                  0xFF320000, 0xFF460000, 0xFF000000, 0xFF640000}),
         2,
         {0x280000, 0x640000}},
        // 3 columns into 2: each covers one and a half, the middle one shared half and half.
        {"fractional cover", Picture(3, 1, {0xFF000000, 0xFF005A00, 0xFF0000B4}), 2, {0x001E00, 0x001E78}},
        // Alpha counts over black: half-opaque red and a transparent white average to a quarter red.
        {"alpha over black", Picture(2, 1, {0x80FF0000, 0x00FFFFFF}, true), 1, {0x400000}},
        {"no larger than asked: kept", Picture(2, 1, {0xFF123456, 0xFF000000}), 8, {0x123456, 0x000000}},
    };
    for (const Case& c : cases) {
        const OverlayFrame frame = FrameForPicture(c.picture.width, c.picture.height, c.longest);
        const Canvas canvas = ScaledPictureCanvas(c.picture, frame);
        EXPECT_EQ(BackBuffer(canvas).pixels, c.expected) << c.name;
    }
}

TEST(OverlayAcrossPicture, TheAxisLineIsCutAtThePicturesEdges) {
    struct Case {
        const char* name;
        AxisSegment segment, expected;
    };
    const Case cases[] = {
        {"vertical", {30, -100, 30, 200}, {30, 0, 30, 50}},
        {"vertical, upwards", {30, 200, 30, -100}, {30, 50, 30, 0}},
        {"horizontal, shorter than the picture", {40, 20, 41, 20}, {0, 20, 100, 20}},
        {"diagonal", {0, 0, 10, 10}, {0, 0, 50, 50}},
        {"misses the picture: as it is", {200, 0, 200, 10}, {200, 0, 200, 10}},
        {"no direction: as it is", {5, 5, 5, 5}, {5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        const AxisSegment across = AcrossPicture(c.segment, 100, 50);
        EXPECT_FLOAT_EQ(across.x1, c.expected.x1) << c.name;
        EXPECT_FLOAT_EQ(across.y1, c.expected.y1) << c.name;
        EXPECT_FLOAT_EQ(across.x2, c.expected.x2) << c.name;
        EXPECT_FLOAT_EQ(across.y2, c.expected.y2) << c.name;
    }
}

TEST(OverlaySegment, IsTheWindowsDashedAxisAtTheFramesScale) {
    // A 400-pixel picture on a 200-pixel overlay: the segment at x = 100 lands at x = 50, with the
    // window's 2-pixel line and 4-pixel dashes.
    const OverlayFrame frame = FrameForPicture(400, 400, 200);
    Canvas overlay = MakeCanvas(frame.width, frame.height);
    DrawOverlaySegment(overlay, frame, AxisSegment{100.0f, 0.0f, 100.0f, 400.0f});

    Canvas window = MakeCanvas(200, 200);
    SetLineWidth(window, 2.0f);
    DrawDashedSegment(window, 50.0f, 0.0f, 50.0f, 200.0f, 4);
    EXPECT_EQ(BackBuffer(overlay).pixels, BackBuffer(window).pixels);
    EXPECT_EQ(BackBuffer(overlay).At(49, 0), 0xFFFFFFu);
    EXPECT_EQ(BackBuffer(overlay).At(50, 5), 0xFF0101u);
    EXPECT_EQ(BackBuffer(overlay).At(51, 5), 0u);
}

}  // namespace
