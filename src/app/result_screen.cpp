// The result screen of one picture: timing line, prompt, the picture at its offset and the axis moved
// by the same offset. The window and `zorva-axis --render` both draw it through here.
#include "app/result_screen.h"

#include "drawing/dashed_segment.h"

namespace {

constexpr float timingLineX = 10.0f;
constexpr float timingLineY = 200.0f;
constexpr float promptX = 10.0f;
constexpr float promptY = 220.0f;
constexpr int32_t pictureFrame = 0;
const char* const promptText = "Please press a key ...";

// Picture to window coordinates: the sum in double, stored as a float.
float ToWindow(int32_t offset, float pictureCoordinate) {
    return static_cast<float>(static_cast<double>(offset) + static_cast<double>(pictureCoordinate));
}

}  // namespace

std::string TimingLine(int32_t elapsedMs) { return "Time: " + std::to_string(elapsedMs) + " Milliseconds"; }

int32_t ImageOffset(int32_t side) { return pictureCentre - side / 2; }

void DrawResultScreen(Canvas& canvas, int32_t elapsedMs, const DrawableImage& picture, int32_t side, const AxisSegment& axis) {
    DrawTextAt(canvas, TimingLine(elapsedMs), timingLineX, timingLineY);
    DrawTextAt(canvas, promptText, promptX, promptY);
    const int32_t offset = ImageOffset(side);
    DrawImageAt(canvas, picture, static_cast<float>(offset), static_cast<float>(offset), pictureFrame);
    SetLineWidth(canvas, axisLineWidth);
    DrawDashedSegment(canvas, ToWindow(offset, axis.x1), ToWindow(offset, axis.y1), ToWindow(offset, axis.x2),
                      ToWindow(offset, axis.y2), dashLength);
}
