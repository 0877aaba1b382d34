// Small helpers shared by the canvas tests: colours as the back buffer stores them and pixel queries.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/canvas.h"

inline constexpr uint32_t black = 0x000000u;
inline constexpr uint32_t white = 0xFFFFFFu;
inline constexpr uint32_t dashRed = 0xFF0101u;

inline uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) { return red << 16 | green << 8 | blue; }

// How many back-buffer pixels satisfy `test`.
inline int32_t CountPixels(const Canvas& canvas, const std::function<bool(int32_t x, int32_t y, uint32_t pixel)>& test) {
    const Surface& surface = BackBuffer(canvas);
    int32_t count = 0;
    for (int32_t y = 0; y < surface.height; ++y) {
        for (int32_t x = 0; x < surface.width; ++x) {
            count += test(x, y, surface.At(x, y)) ? 1 : 0;
        }
    }
    return count;
}

inline int32_t CountLit(const Canvas& canvas) {
    return CountPixels(canvas, [](int32_t, int32_t, uint32_t pixel) { return pixel != black; });
}

// One DrawLineSegment call as the canvas saw it.
struct RecordedLine {
    float x1, y1, x2, y2;
    bool drawLastPixel;
    uint32_t colour;
};

// Records every DrawLineSegment call on the canvas while alive.
class LineRecorder {
public:
    explicit LineRecorder(Canvas& canvas) : canvas_(canvas) {
        Lines().clear();
        SetLineSegmentObserver(canvas_, &Record);
    }
    ~LineRecorder() { SetLineSegmentObserver(canvas_, nullptr); }
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    static std::vector<RecordedLine>& Lines() {
        static std::vector<RecordedLine> lines;
        return lines;
    }

private:
    Canvas& canvas_;
    static void Record(float x1, float y1, float x2, float y2, bool drawLastPixel, uint32_t colour) {
        Lines().push_back({x1, y1, x2, y2, drawLastPixel, colour});
    }
};
