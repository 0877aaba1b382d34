// The found axis drawn as a dashed white-and-red segment.
#pragma once

#include <cstdint>

#include "platform/canvas.h"

// Dashes of dashLength pixels from (x1, y1) towards (x2, y2), alternately white and red, in the current
// line width. Leaves the drawing colour white.
void DrawDashedSegment(Canvas& canvas, float x1, float y1, float x2, float y2, int32_t dashLength);
