// The result screen: the timing line, the picture offset and the drawing order of text, picture and axis.
#include <gtest/gtest.h>

#include <limits>

#include "app/result_screen.h"
#include "platform/canvas.h"
#include "surface_helpers.h"

namespace {

constexpr int32_t windowWidth = 200;
constexpr int32_t windowHeight = 240;

DrawableImage Filled(int32_t width, int32_t height, uint32_t argb) {
    return DrawableImage{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height), argb)};
}

const DrawableImage nothing = Filled(1, 1, 0x00000000u);  // one transparent pixel
const AxisSegment offWindow{-1000.0f, -1000.0f, -1000.0f, -990.0f};

TEST(TimingLine, PlainDecimalBetweenTheWords) {
    EXPECT_EQ(TimingLine(0), "Time: 0 Milliseconds");
    EXPECT_EQ(TimingLine(10000), "Time: 10000 Milliseconds");
    EXPECT_EQ(TimingLine(-7), "Time: -7 Milliseconds");
    EXPECT_EQ(TimingLine(std::numeric_limits<int32_t>::min()), "Time: -2147483648 Milliseconds");
}

TEST(ImageOffset, HundredMinusHalfTheSideTruncated) {
    const std::pair<int32_t, int32_t> cases[] = {{200, 0}, {101, 50}, {201, 0}, {300, -50}, {1, 100}, {0, 100}, {-3, 101}};
    for (const auto& [side, offset] : cases) {
        EXPECT_EQ(ImageOffset(side), offset) << "side " << side;
    }
}

TEST(ResultScreen, TextLinesSitAtTheirPlaces) {
    Canvas canvas;
    ResetCanvas(canvas, windowWidth, windowHeight);
    DrawTextAt(canvas, TimingLine(42), 10.0f, 200.0f);
    DrawTextAt(canvas, "Please press a key ...", 10.0f, 220.0f);
    const std::vector<uint32_t> expected = BackBuffer(canvas).pixels;

    ResetCanvas(canvas, windowWidth, windowHeight);
    DrawResultScreen(canvas, 42, nothing, 1, offWindow);
    EXPECT_EQ(BackBuffer(canvas).pixels, expected);
}

TEST(ResultScreen, AFiveDigitTimeRunsOffTheRightEdge) {
    Canvas canvas;
    // The same line on a wider buffer: the window shows its left 200 columns, nothing wrapped.
    ResetCanvas(canvas, windowWidth + 40, windowHeight);
    DrawResultScreen(canvas, 12345, nothing, 1, offWindow);
    const Surface wide = BackBuffer(canvas);
    ResetCanvas(canvas, windowWidth, windowHeight);
    DrawResultScreen(canvas, 12345, nothing, 1, offWindow);
    int32_t cut = 0;
    for (int32_t y = 0; y < windowHeight; ++y) {
        for (int32_t x = 0; x < windowWidth + 40; ++x) {
            if (x < windowWidth) {
                ASSERT_EQ(BackBuffer(canvas).At(x, y), wide.At(x, y)) << x << ", " << y;
            } else {
                cut += wide.At(x, y) != black ? 1 : 0;
            }
        }
    }
    EXPECT_GT(cut, 0);  // the last letter did reach past the edge
}

TEST(ResultScreen, ThePictureCoversTheTextAndTheAxisThePicture) {
    Canvas canvas;
    ResetCanvas(canvas, windowWidth, windowHeight);
    LineRecorder recorder{canvas};
    const uint32_t grey = 0x808080u;
    // 300 wide: drawn at (-50, -50), covering the whole window, text lines included.
    DrawResultScreen(canvas, 42, Filled(300, 300, 0xFF000000u | grey), 300, AxisSegment{150.5f, 0.0f, 150.5f, 376.0f});
    ASSERT_EQ(LineRecorder::Lines().size(), 94u);
    EXPECT_EQ(LineRecorder::Lines().front().x1, 100.5f);
    EXPECT_EQ(LineRecorder::Lines().front().y1, -50.0f);
    // The axis at x = 100.5, two pixels wide: columns 100 and 101.
    const int32_t wrong = CountPixels(canvas, [&](int32_t x, int32_t, uint32_t pixel) {
        const bool axis = x == 100 || x == 101;
        return axis ? (pixel != white && pixel != dashRed) : pixel != grey;
    });
    EXPECT_EQ(wrong, 0);
}

}  // namespace
