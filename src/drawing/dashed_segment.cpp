// The dashed axis segment: the found axis drawn as dashes of equal length, alternately white and red,
// each starting exactly where the last one ended, so the float rounding accumulates along the run.
#include "drawing/dashed_segment.h"

#include <cmath>
#include <limits>

#include "analysis/analysis.h"
#include "platform/canvas.h"

namespace {

// π / 180 as a double: the same factor the analysis uses to turn degrees into radians.
constexpr double radiansPerDegree = 0.017453292519943295;
// The run is cut after this many dashes. The tool's axis needs 94; even the widest back buffer is
// crossed long before, and a run of absurd length must not keep the program busy for minutes.
constexpr int32_t maxDashIndex = (1 << 22) - 1;
// Green and blue of a dash are switch * 127 + 128: 255 (white) for +1, 1 (red) for -1.
constexpr int32_t dashChannelScale = 127;
constexpr int32_t dashChannelBase = 128;

// Truncation toward zero of a coordinate; values beyond the 32-bit range are pinned to its ends and
// NaN gives 0, so no input is undefined.
int32_t TruncateToInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Index of the last dash: the dash count truncated toward zero; -1 (no dash) for NaN.
int32_t LastDashIndex(float dashCount) {
    if (std::isnan(dashCount)) {
        return -1;
    }
    if (dashCount >= static_cast<float>(maxDashIndex)) {
        return maxDashIndex;
    }
    return TruncateToInt(dashCount);
}

}  // namespace

void DrawDashedSegment(Canvas& canvas, float x1, float y1, float x2, float y2, int32_t dashLength) {
    if (dashLength > 0) {
        // The differences are taken from the floats; squares, sum and root in double.
        const double dx = static_cast<double>(x2) - static_cast<double>(x1);
        const double dy = static_cast<double>(y2) - static_cast<double>(y1);
        const double length = std::sqrt(dx * dx + dy * dy);
        const float dashCount = static_cast<float>(length / dashLength - 1.0);
        // Aimed from the truncated end points, so a slanted run may end slightly beside the end point.
        const float direction = DirectionAngle(TruncateToInt(x1), TruncateToInt(y1), TruncateToInt(x2), TruncateToInt(y2));
        const double radians = direction * radiansPerDegree;
        const int32_t lastDash = LastDashIndex(dashCount);

        float runningX = x1;
        float runningY = y1;
        int32_t colourSwitch = 1;
        for (int32_t dash = 0; dash <= lastDash; ++dash) {
            const int32_t greenBlue = colourSwitch * dashChannelScale + dashChannelBase;
            SetDrawColour(canvas, 255, greenBlue, greenBlue);
            colourSwitch = -colourSwitch;
            // Each end is stored as a float before it becomes the next start: keep the rounding here.
            const float nextX = static_cast<float>(runningX + dashLength * std::cos(radians));
            const float nextY = static_cast<float>(runningY + dashLength * std::sin(radians));
            DrawLineSegment(canvas, runningX, runningY, nextX, nextY, true);
            runningX = nextX;
            runningY = nextY;
        }
    }
    SetDrawColour(canvas, 255, 255, 255);
}
