// The software 2D canvas: the window's back buffer and everything that draws into it.
// Every pixel is computed here, so results are exact and testable without a screen; the window
// service only uploads the finished buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/pixel_image.h"

// A picture prepared for drawing: 0xAARRGGBB pixels, alpha decides what is drawn.
struct DrawableImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// The back buffer: width x height pixels 0x00RRGGBB, row-major.
struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Test seam: when set, every DrawLineSegment call is reported, before it is drawn, with its exact end
// points and the colour in force (0x00RRGGBB). Null, the default, reports nothing.
using LineSegmentObserver = void (*)(float x1, float y1, float x2, float y2, bool drawLastPixel, uint32_t colour);

// A back buffer and its drawing state. Each canvas is a value of its own, so pictures can be drawn on
// several at once (one per job); the window owns one. Drawn through the operations below.
struct Canvas {
    Surface surface;
    uint32_t colour = 0x00FFFFFFu;  // white
    float lineWidth = 1.0f;
    LineSegmentObserver lineObserver = nullptr;
};

// A black back buffer of this size; colour white, line width 1.0. Sides are cut to 0 ... 8192.
Canvas MakeCanvas(int32_t width, int32_t height);
// Makes `canvas` as MakeCanvas does, keeping its observer. Called by OpenGraphicsWindow.
void ResetCanvas(Canvas& canvas, int32_t width, int32_t height);
// The back buffer as drawn so far.
const Surface& BackBuffer(const Canvas& canvas);

void ClearSurface(Canvas& canvas);
void SetDrawColour(Canvas& canvas, int32_t red, int32_t green, int32_t blue);
void SetLineWidth(Canvas& canvas, float width);
void DrawTextAt(Canvas& canvas, const std::string& text, float x, float y);
// frame: pictures have one frame; the value is taken but not used.
void DrawImageAt(Canvas& canvas, const DrawableImage& image, float x, float y, int32_t frame);
void DrawLineSegment(Canvas& canvas, float x1, float y1, float x2, float y2, bool drawLastPixel);
void SetLineSegmentObserver(Canvas& canvas, LineSegmentObserver observer);

// The platform's default image flags: black pixels become transparent when the picture has no alpha.
inline constexpr int32_t defaultDrawableFlags = -1;
// Every flags value is taken as defaultDrawableFlags: the tool only ever asks for that one.
DrawableImage MakeDrawableImage(const PixelImage& image, int32_t flags);
