// What the result screen of one picture must look like in a screenshot of the window: the picture at
// its offset, the dashed white-and-red axis over it, the two white text lines, black elsewhere.
#pragma once

#include <string>

#include "base/pixel_image.h"
#include "x_session.h"

// The axis in picture coordinates, as the headless tool reports it.
struct ExpectedAxis {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Runs `zorva-axis --json` on the picture; on failure `problem` says why.
bool ReadExpectedAxis(const std::string& picturePath, ExpectedAxis& axis, std::string& problem);

struct ScreenVerdict {
    bool matches = false;
    std::string report;  // what differs, with the first few pixels that do
};

ScreenVerdict CheckResultScreen(const Screenshot& shot, const PixelImage& picture, const ExpectedAxis& axis);

// True when the screenshot shows anything but black, for telling "nothing drawn yet" apart.
bool AnythingDrawn(const Screenshot& shot);
