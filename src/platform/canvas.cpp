// The software canvas: a back buffer and its drawing state (colour, line width), with text, picture
// and line drawing computed pixel by pixel, so every frame is exact and reproducible without a screen.
//
// Rasterisation rules, shared by every drawing operation:
// - A point (x, y) lies in the pixel (floor x, floor y); text cells and pictures put their top-left
//   pixel there. Drawing outside the back buffer is clipped away; a non-finite position draws nothing.
// - Lines: a segment is walked along its major axis (the axis over which its end pixels lie further
//   apart; on a tie the one with the larger coordinate difference, then x), one pixel per step from the
//   pixel holding the start point to the pixel holding the end point. The end pixel is drawn only when
//   asked for, so a segment whose ends share a pixel draws nothing unless asked. At step k of n the
//   minor coordinate is start + (end - start) * k / n (the end's own for n = 0). A line of width w,
//   rounded to whole pixels and at least 1, covers the w pixels across the minor axis starting at
//   floor(minor - (w - 1) / 2); pixels are set, never blended.
// - Pictures: each drawn pixel is tinted, channel * colour / 255 rounded to nearest; pixels with alpha
//   below 128 are left out, all others are set opaque.
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/font.h"

namespace {

// Larger back buffers are cut to this side: 8192 x 8192 pixels already take 256 MiB.
constexpr int32_t maxCanvasSide = 8192;
// Wider lines are drawn this wide; it bounds the work of one line step.
constexpr int32_t maxLinePixelWidth = 256;
// Picture pixels with alpha below this are not drawn.
constexpr uint32_t opaqueAlphaThreshold = 128;
constexpr uint32_t white = 0x00FFFFFFu;
constexpr uint32_t rgbMask = 0x00FFFFFFu;
constexpr uint32_t opaqueAlpha = 0xFF000000u;

int32_t ClampedSide(int32_t side) { return std::clamp(side, 0, maxCanvasSide); }

int32_t ClampedChannel(int32_t value) { return std::clamp(value, 0, 255); }

void SetPixel(Surface& surface, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) {
        return;
    }
    surface.pixels[static_cast<size_t>(y) * static_cast<size_t>(surface.width) + static_cast<size_t>(x)] = colour;
}

// ---- text -----------------------------------------------------------------------------------------

void DrawGlyph(Surface& surface, const std::array<uint8_t, glyphHeight>& rows, int32_t left, int32_t top, uint32_t colour) {
    for (int32_t row = 0; row < glyphHeight; ++row) {
        for (int32_t column = 0; column < glyphWidth; ++column) {
            if ((rows[static_cast<size_t>(row)] & (0x80u >> column)) != 0) {
                SetPixel(surface, left + column, top + row, colour);
            }
        }
    }
}

// ---- pictures -------------------------------------------------------------------------------------

bool HasConsistentSize(int32_t width, int32_t height, size_t pixelCount) {
    return width > 0 && height > 0 &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) == static_cast<uint64_t>(pixelCount);
}

uint32_t TintChannel(uint32_t pixel, uint32_t colour, int32_t shift) {
    const uint32_t channel = (pixel >> shift) & 0xFFu;
    const uint32_t tint = (colour >> shift) & 0xFFu;
    return ((channel * tint + 127u) / 255u) << shift;
}

uint32_t TintPixel(uint32_t pixel, uint32_t colour) {
    return TintChannel(pixel, colour, 16) | TintChannel(pixel, colour, 8) | TintChannel(pixel, colour, 0);
}

// The part [first, last) of a run of `length` pixels starting at `start` that lies inside [0, limit).
struct VisibleSpan {
    int32_t first = 0;
    int32_t last = 0;
};

VisibleSpan ClipSpan(double start, int32_t length, int32_t limit) {
    const double first = std::max(start, 0.0);
    const double last = std::min(start + length, static_cast<double>(limit));
    if (!(first < last)) {
        return {};
    }
    return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

// ---- lines ----------------------------------------------------------------------------------------

int32_t LinePixelWidth(float width) {
    if (!(width > 1.0f)) {
        return 1;  // also NaN
    }
    if (width >= static_cast<float>(maxLinePixelWidth)) {
        return maxLinePixelWidth;
    }
    return std::max(1, static_cast<int32_t>(std::lround(width)));
}

// One segment seen along its walking axis: a runs along the major axis, b across it.
struct WalkedSegment {
    double a1, b1, a2, b2;
    bool xMajor;
};

WalkedSegment ChooseMajorAxis(float x1, float y1, float x2, float y2) {
    const double spanX = std::fabs(std::floor(double{x2}) - std::floor(double{x1}));
    const double spanY = std::fabs(std::floor(double{y2}) - std::floor(double{y1}));
    const bool xMajor = spanX > spanY || (spanX == spanY && std::fabs(double{x2} - x1) >= std::fabs(double{y2} - y1));
    if (xMajor) {
        return {x1, y1, x2, y2, true};
    }
    return {y1, x1, y2, x2, false};
}

// The w pixels across the minor axis at major pixel `major`, whose line centre is at `minor`.
void DrawLineStep(Surface& surface, int32_t major, double minor, int32_t width, bool xMajor, int32_t minorLimit,
                  uint32_t colour) {
    const double first = std::floor(minor - (width - 1) / 2.0);
    if (first >= minorLimit || first + width <= 0) {
        return;
    }
    const int32_t firstPixel = static_cast<int32_t>(first);
    for (int32_t offset = 0; offset < width; ++offset) {
        if (xMajor) {
            SetPixel(surface, major, firstPixel + offset, colour);
        } else {
            SetPixel(surface, firstPixel + offset, major, colour);
        }
    }
}

void DrawWalkedSegment(Surface& surface, const WalkedSegment& segment, bool drawLastPixel, int32_t width, uint32_t colour) {
    const int32_t majorLimit = segment.xMajor ? surface.width : surface.height;
    const int32_t minorLimit = segment.xMajor ? surface.height : surface.width;

    const double startPixel = std::floor(segment.a1);
    const double endPixel = std::floor(segment.a2);
    const double steps = std::fabs(endPixel - startPixel);
    const double direction = endPixel >= startPixel ? 1.0 : -1.0;
    const double lastStep = drawLastPixel ? steps : steps - 1.0;
    if (lastStep < 0.0) {
        return;
    }
    // Walk only the major pixels inside the buffer: the work stays bounded for any coordinates.
    const double lastPixel = startPixel + direction * lastStep;
    const double lowPixel = std::max(std::min(startPixel, lastPixel), 0.0);
    const double highPixel = std::min(std::max(startPixel, lastPixel), static_cast<double>(majorLimit) - 1.0);
    if (!(lowPixel <= highPixel)) {
        return;
    }
    for (int32_t major = static_cast<int32_t>(lowPixel); major <= static_cast<int32_t>(highPixel); ++major) {
        const double step = (major - startPixel) * direction;
        const double along = steps > 0.0 ? step / steps : 1.0;
        const double minor = segment.b1 + (segment.b2 - segment.b1) * along;
        DrawLineStep(surface, major, minor, width, segment.xMajor, minorLimit, colour);
    }
}

}  // namespace

Canvas MakeCanvas(int32_t width, int32_t height) {
    Canvas canvas;
    ResetCanvas(canvas, width, height);
    return canvas;
}

void ResetCanvas(Canvas& canvas, int32_t width, int32_t height) {
    canvas.surface.width = ClampedSide(width);
    canvas.surface.height = ClampedSide(height);
    canvas.surface.pixels.assign(static_cast<size_t>(canvas.surface.width) * static_cast<size_t>(canvas.surface.height), 0u);
    canvas.colour = white;
    canvas.lineWidth = 1.0f;
}

const Surface& BackBuffer(const Canvas& canvas) { return canvas.surface; }

void ClearSurface(Canvas& canvas) {
    std::vector<uint32_t>& pixels = canvas.surface.pixels;
    std::fill(pixels.begin(), pixels.end(), 0u);
}

void SetDrawColour(Canvas& canvas, int32_t red, int32_t green, int32_t blue) {
    canvas.colour = static_cast<uint32_t>(ClampedChannel(red)) << 16 | static_cast<uint32_t>(ClampedChannel(green)) << 8 |
                    static_cast<uint32_t>(ClampedChannel(blue));
}

void SetLineWidth(Canvas& canvas, float width) { canvas.lineWidth = width; }

void SetLineSegmentObserver(Canvas& canvas, LineSegmentObserver observer) { canvas.lineObserver = observer; }

void DrawTextAt(Canvas& canvas, const std::string& text, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    const double top = std::floor(double{y});
    if (top >= canvas.surface.height || top + glyphHeight <= 0) {
        return;
    }
    double cellLeft = std::floor(double{x});
    for (const char character : text) {
        const auto* rows = GlyphRows(static_cast<unsigned char>(character));
        if (rows == nullptr) {
            continue;  // outside the font: skipped without taking a cell
        }
        if (cellLeft >= canvas.surface.width) {
            break;  // the rest of the line runs past the right edge
        }
        if (cellLeft + glyphWidth > 0) {
            DrawGlyph(canvas.surface, *rows, static_cast<int32_t>(cellLeft), static_cast<int32_t>(top), canvas.colour);
        }
        cellLeft += glyphWidth;
    }
}

void DrawImageAt(Canvas& canvas, const DrawableImage& image, float x, float y, int32_t /*frame: pictures have one*/) {
    if (!HasConsistentSize(image.width, image.height, image.pixels.size()) || !std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    const double left = std::floor(double{x});
    const double top = std::floor(double{y});
    const VisibleSpan columns = ClipSpan(left, image.width, canvas.surface.width);
    const VisibleSpan rows = ClipSpan(top, image.height, canvas.surface.height);
    // Inside the buffer left and top lie within one picture side of 0, so these are exact.
    const auto leftPixel = static_cast<int64_t>(left);
    const auto topPixel = static_cast<int64_t>(top);
    for (int32_t screenY = rows.first; screenY < rows.last; ++screenY) {
        const auto sourceRow = static_cast<size_t>(screenY - topPixel) * static_cast<size_t>(image.width);
        for (int32_t screenX = columns.first; screenX < columns.last; ++screenX) {
            const uint32_t pixel = image.pixels[sourceRow + static_cast<size_t>(screenX - leftPixel)];
            if ((pixel >> 24) >= opaqueAlphaThreshold) {
                SetPixel(canvas.surface, screenX, screenY, TintPixel(pixel, canvas.colour));
            }
        }
    }
}

void DrawLineSegment(Canvas& canvas, float x1, float y1, float x2, float y2, bool drawLastPixel) {
    if (canvas.lineObserver != nullptr) {
        canvas.lineObserver(x1, y1, x2, y2, drawLastPixel, canvas.colour);
    }
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
        return;
    }
    DrawWalkedSegment(canvas.surface, ChooseMajorAxis(x1, y1, x2, y2), drawLastPixel, LinePixelWidth(canvas.lineWidth),
                      canvas.colour);
}

// Every flags value is taken as defaultDrawableFlags: the tool only ever asks for that one.
DrawableImage MakeDrawableImage(const PixelImage& image, int32_t /*flags*/) {
    DrawableImage drawable;
    if (!HasConsistentSize(image.width, image.height, image.pixels.size())) {
        return drawable;  // nothing to draw from a picture whose pixels do not match its size
    }
    drawable.width = image.width;
    drawable.height = image.height;
    drawable.pixels.assign(image.pixels.begin(), image.pixels.end());
    if (!image.hasAlpha) {
        // Without an alpha channel black stands for "no picture here".
        for (uint32_t& pixel : drawable.pixels) {
            pixel = (pixel & rgbMask) == 0 ? 0u : (pixel & rgbMask) | opaqueAlpha;
        }
    }
    return drawable;
}
