// The result screen of one picture: the timing line, the prompt, the picture and its axis. Shared by the
// window and by `zorva-axis --render`, so both show exactly the same pixels.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/analysis.h"
#include "platform/canvas.h"

// The result screen fills the window: 200 x 240 pixels, the picture centred on (100, 100) when square.
inline constexpr int32_t resultScreenWidth = 200;
inline constexpr int32_t resultScreenHeight = 240;
inline constexpr int32_t pictureCentre = 100;

inline constexpr int32_t dashLength = 4;
inline constexpr float axisLineWidth = 2.0f;

// "Time: <elapsed> Milliseconds".
std::string TimingLine(int32_t elapsedMs);

// Where the picture's top-left corner goes: pictureCentre minus side / 2 on both axes.
int32_t ImageOffset(int32_t side);

// Draws timing line, prompt, picture and axis, in that order, into the canvas's back buffer.
void DrawResultScreen(Canvas& canvas, int32_t elapsedMs, const DrawableImage& picture, int32_t side, const AxisSegment& axis);
