// The dashed axis segment: the exact float end points and colours of every dash, the pixels of a full
// axis, and the colour it leaves behind.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing/dashed_segment.h"
#include "platform/canvas.h"
#include "surface_helpers.h"

namespace {

struct Dash {
    float x1, y1, x2, y2;
    uint32_t colour;
};

// Dashes of length 4 straight down from (x, y), alternately white and red.
std::vector<Dash> DashesDown(float x, float y, int32_t count) {
    std::vector<Dash> dashes;
    for (int32_t i = 0; i < count; ++i) {
        const float top = y + 4.0f * static_cast<float>(i);
        dashes.push_back({x, top, x, top + 4.0f, i % 2 == 0 ? white : dashRed});
    }
    return dashes;
}

// Rightward runs have direction 360, whose sine is not exactly 0 in double: each dash drifts a
// little above the axis, and the stored floats keep that drift.
const double sine360 = std::sin(360.0 * 0.017453292519943295);
const float drift1 = static_cast<float>(0.0f + 4.0 * sine360);
const float drift2 = static_cast<float>(drift1 + 4.0 * sine360);

struct DashCase {
    const char* name;
    float x1, y1, x2, y2;
    std::vector<Dash> dashes;
};

class DashedSegmentTest : public ::testing::Test {
protected:
    void SetUp() override { ResetCanvas(canvas, 200, 400); }
    Canvas canvas;
    LineRecorder recorder{canvas};
};

TEST_F(DashedSegmentTest, DashesRunFromTheStartPointInTheTruncatedDirection) {
    const std::vector<DashCase> cases = {
        {"equal end points: nothing", 5.0f, 5.0f, 5.0f, 5.0f, {}},
        {"shorter than a dash: one full dash beyond the end", 0.0f, 0.0f, 3.0f, 0.0f, {{0, 0, 4, drift1, white}}},
        {"exactly one dash", 0.0f, 0.0f, 4.0f, 0.0f, {{0, 0, 4, drift1, white}}},
        {"two and a half dashes: two", 0.0f, 0.0f, 10.0f, 0.0f, {{0, 0, 4, drift1, white}, {4, drift1, 8, drift2, dashRed}}},
        {"the window's vertical axis: 94 dashes", 100.0f, 0.0f, 100.0f, 376.0f, DashesDown(100.0f, 0.0f, 94)},
        {"both x truncate to 10: straight down", 10.6f, 20.0f, 10.2f, 120.0f, DashesDown(10.6f, 20.0f, 25)},
        {"both ends truncate to one point: up", 10.1f, 10.1f, 10.9f, 10.9f, {{10.1f, 10.1f, 10.1f, 10.1f - 4.0f, white}}},
    };
    for (const DashCase& c : cases) {
        LineRecorder::Lines().clear();
        DrawDashedSegment(canvas, c.x1, c.y1, c.x2, c.y2, 4);
        const std::vector<RecordedLine>& lines = LineRecorder::Lines();
        ASSERT_EQ(lines.size(), c.dashes.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Dash& want = c.dashes[i];
            EXPECT_EQ(lines[i].x1, want.x1) << c.name << ", dash " << i;
            EXPECT_EQ(lines[i].y1, want.y1) << c.name << ", dash " << i;
            EXPECT_EQ(lines[i].x2, want.x2) << c.name << ", dash " << i;
            EXPECT_EQ(lines[i].y2, want.y2) << c.name << ", dash " << i;
            EXPECT_EQ(lines[i].colour, want.colour) << c.name << ", dash " << i;
            EXPECT_TRUE(lines[i].drawLastPixel) << c.name << ", dash " << i;
        }
    }
}

TEST_F(DashedSegmentTest, ASlantedRunChainsItsDashesAndStopsShortOfTheEnd) {
    // Length 50: 12 dashes of 4, each starting at the stored end of the one before.
    DrawDashedSegment(canvas, 20.0f, 30.0f, 50.0f, 70.0f, 4);
    const std::vector<RecordedLine>& lines = LineRecorder::Lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].x1, 20.0f);
    EXPECT_EQ(lines[0].y1, 30.0f);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].x1, lines[i - 1].x2) << "dash " << i;
        EXPECT_EQ(lines[i].y1, lines[i - 1].y2) << "dash " << i;
    }
    EXPECT_NEAR(lines.back().x2, 20.0f + 48.0f * 0.6f, 1e-4);
    EXPECT_NEAR(lines.back().y2, 30.0f + 48.0f * 0.8f, 1e-4);
}

TEST_F(DashedSegmentTest, TheVerticalAxisAlternatesEveryFourRowsTwoPixelsWide) {
    SetLineWidth(canvas, 2.0f);
    DrawDashedSegment(canvas, 100.0f, 0.0f, 100.0f, 376.0f, 4);
    // Each dash also sets its end row; the next dash then paints it over, so row 376 is the last red's.
    const int32_t wrong = CountPixels(canvas, [](int32_t x, int32_t y, uint32_t pixel) {
        if ((x != 99 && x != 100) || y > 376) {
            return pixel != black;
        }
        const bool redDash = y == 376 || (y / 4) % 2 == 1;
        return pixel != (redDash ? dashRed : white);
    });
    EXPECT_EQ(wrong, 0);
}

TEST_F(DashedSegmentTest, LeavesTheColourWhiteWhateverItDrew) {
    for (float length : {0.0f, 4.0f, 8.0f}) {  // no dash, one white dash, ending on a red dash
        SetDrawColour(canvas, 0, 0, 255);
        DrawDashedSegment(canvas, 10.0f, 10.0f, 10.0f + length, 10.0f, 4);
        LineRecorder::Lines().clear();
        DrawLineSegment(canvas, 0.0f, 0.0f, 1.0f, 0.0f, false);
        EXPECT_EQ(LineRecorder::Lines().at(0).colour, white) << "length " << length;
    }
}

TEST_F(DashedSegmentTest, AbsurdInputDrawsNothingOrABoundedRun) {
    const float nan = std::nanf("");
    DrawDashedSegment(canvas, nan, 0.0f, 10.0f, 10.0f, 4);
    DrawDashedSegment(canvas, 0.0f, 0.0f, 10.0f, 10.0f, 0);
    DrawDashedSegment(canvas, 0.0f, 0.0f, 10.0f, 10.0f, -4);
    EXPECT_TRUE(LineRecorder::Lines().empty());
    // A segment of 1e9 pixels returns in good time (its run is cut far beyond any window) and still
    // draws the part of it that is on the window.
    SetLineSegmentObserver(canvas, nullptr);
    DrawDashedSegment(canvas, 0.0f, 10.0f, 1e9f, 10.0f, 4);
    EXPECT_EQ(CountPixels(canvas, [](int32_t, int32_t y, uint32_t pixel) { return y == 10 && pixel != black; }), 200);
    EXPECT_EQ(CountLit(canvas), 200);
}

}  // namespace
