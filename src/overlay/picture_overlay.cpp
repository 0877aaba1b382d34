// The whole-picture overlay: an area filter that scales the picture into its frame, and the window's
// dashed axis drawn over it at the frame's scale.
#include "overlay/picture_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "drawing/dashed_segment.h"
#include "platform/font.h"

namespace {

// One line pixel per this many pixels of the overlay's longer side, and never thinner than the
// window's line: a 1024-pixel overlay gets a line 5 pixels wide.
constexpr double overlayPixelsPerLinePixel = 200.0;
constexpr int32_t narrowestLine = 2;
// Dashes are twice as long as the line is wide, as the window's 4-pixel dashes on its 2-pixel line.
constexpr int32_t dashLengthPerLineWidth = 2;

// One overlay column or row: the picture pixels it covers, first to last, with the length of each
// that lies inside it.
struct Taps {
    int32_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> AreaTaps(int32_t pictureSide, int32_t overlaySide) {
    const double span = static_cast<double>(pictureSide) / overlaySide;
    std::vector<Taps> taps(static_cast<size_t>(overlaySide));
    for (int32_t o = 0; o < overlaySide; ++o) {
        const double start = o * span;
        const double end = o + 1 == overlaySide ? pictureSide : (o + 1) * span;
        Taps& tap = taps[static_cast<size_t>(o)];
        tap.first = std::min(static_cast<int32_t>(start), pictureSide - 1);
        for (int32_t i = tap.first; i < pictureSide && i < end; ++i) {
            const double covered = std::min(end, i + 1.0) - std::max(start, static_cast<double>(i));
            if (covered > 0.0) {
                tap.weights.push_back(covered);
            } else if (tap.weights.empty()) {
                ++tap.first;
            }
        }
    }
    return taps;
}

// A pixel's channels as the window shows it on black: weighted by its alpha.
std::array<double, 3> OnBlack(uint32_t argb) {
    // Opaque pixels, nearly all of them: weighted by exactly 1.
    if ((argb >> 24) == 0xFFu) {
        return {static_cast<double>((argb >> 16) & 0xFFu), static_cast<double>((argb >> 8) & 0xFFu),
                static_cast<double>(argb & 0xFFu)};
    }
    const double alpha = static_cast<double>(argb >> 24) / 255.0;
    return {static_cast<double>((argb >> 16) & 0xFFu) * alpha, static_cast<double>((argb >> 8) & 0xFFu) * alpha,
            static_cast<double>(argb & 0xFFu) * alpha};
}

// One picture row taken across the overlay's columns: its pixels as shown on black, each converted
// once into `onBlack`, summed over each column's taps in tap order.
void AcrossRow(const PixelImage& picture, int32_t y, const std::vector<Taps>& columns,
               std::vector<std::array<double, 3>>& onBlack, std::vector<std::array<double, 3>>& across) {
    const uint32_t* row = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width);
    for (size_t x = 0; x < onBlack.size(); ++x)
        onBlack[x] = OnBlack(row[x]);
    for (size_t ox = 0; ox < across.size(); ++ox) {
        const Taps& columnTaps = columns[ox];
        std::array<double, 3> sum{};
        for (size_t c = 0; c < columnTaps.weights.size(); ++c) {
            const std::array<double, 3>& rgb = onBlack[static_cast<size_t>(columnTaps.first) + c];
            for (size_t k = 0; k < 3; ++k)
                sum[k] += rgb[k] * columnTaps.weights[c];
        }
        across[ox] = sum;
    }
}

uint32_t Packed(const std::array<double, 3>& rgb, double area) {
    uint32_t packed = 0;
    for (const double channel : rgb) {
        const double value = std::clamp(std::floor(channel / area + 0.5), 0.0, 255.0);
        packed = packed << 8 | static_cast<uint32_t>(value);
    }
    return packed;
}

// The parameter range [low, high] of p + t * d inside [0, limit]; false when there is none.
bool ClipToRange(double p, double d, double limit, double& low, double& high) {
    if (d == 0.0) {
        return p >= 0.0 && p <= limit;
    }
    double a = (0.0 - p) / d;
    double b = (limit - p) / d;
    if (a > b) {
        std::swap(a, b);
    }
    low = std::max(low, a);
    high = std::min(high, b);
    return low <= high;
}

}  // namespace

OverlayFrame FrameForPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t longestSide) {
    OverlayFrame frame;
    const int32_t width = std::max(pictureWidth, 1);
    const int32_t height = std::max(pictureHeight, 1);
    const int32_t longer = std::max(width, height);
    const int32_t limit = std::clamp(longestSide, 1, largestOverlaySide);
    if (longer <= limit) {
        frame.width = width;
        frame.height = height;
    } else {
        const double factor = static_cast<double>(limit) / longer;
        frame.width = std::clamp(static_cast<int32_t>(std::lround(width * factor)), 1, limit);
        frame.height = std::clamp(static_cast<int32_t>(std::lround(height * factor)), 1, limit);
    }
    frame.scaleX = static_cast<double>(frame.width) / width;
    frame.scaleY = static_cast<double>(frame.height) / height;
    const int32_t overlayLonger = std::max(frame.width, frame.height);
    const auto lineWidth = std::max(narrowestLine, static_cast<int32_t>(std::lround(overlayLonger / overlayPixelsPerLinePixel)));
    frame.lineWidth = static_cast<float>(lineWidth);
    frame.dashLength = dashLengthPerLineWidth * lineWidth;
    return frame;
}

Canvas ScaledPictureCanvas(const PixelImage& picture, const OverlayFrame& frame) {
    Canvas canvas = MakeCanvas(frame.width, frame.height);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        return canvas;  // nothing to scale: the overlay stays black
    }
    Surface& surface = canvas.surface;
    const std::vector<Taps> columns = AreaTaps(picture.width, surface.width);
    const std::vector<Taps> rows = AreaTaps(picture.height, surface.height);
    const double area =
        (static_cast<double>(picture.width) / surface.width) * (static_cast<double>(picture.height) / surface.height);

    // Separable: each picture row is taken across the columns once (AcrossRow), and an overlay row
    // sums the across-sums of its rows. The sums are formed in the same order as pixel by pixel, so
    // the overlay is the same to the last bit.
    const auto width = static_cast<size_t>(surface.width);
    std::vector<std::array<double, 3>> onBlack(static_cast<size_t>(picture.width));
    // The across-sums of the last picture row taken: the next overlay row often starts on it.
    std::vector<std::array<double, 3>> across(width), lastAcross(width);
    int32_t lastRow = -1;
    std::vector<std::array<double, 3>> sum(width);
    for (int32_t oy = 0; oy < surface.height; ++oy) {
        std::fill(sum.begin(), sum.end(), std::array<double, 3>{});
        const Taps& rowTaps = rows[static_cast<size_t>(oy)];
        for (size_t r = 0; r < rowTaps.weights.size(); ++r) {
            const int32_t y = rowTaps.first + static_cast<int32_t>(r);
            if (y != lastRow) {
                AcrossRow(picture, y, columns, onBlack, across);
                std::swap(across, lastAcross);
                lastRow = y;
            }
            for (size_t ox = 0; ox < width; ++ox) {
                for (size_t k = 0; k < 3; ++k)
                    sum[ox][k] += lastAcross[ox][k] * rowTaps.weights[r];
            }
        }
        for (size_t ox = 0; ox < width; ++ox)
            surface.pixels[static_cast<size_t>(oy) * width + ox] = Packed(sum[ox], area);
    }
    return canvas;
}

void DrawOverlaySegment(Canvas& canvas, const OverlayFrame& frame, const AxisSegment& segment) {
    const auto onOverlay = [](float value, double scale) { return static_cast<float>(value * scale); };
    SetLineWidth(canvas, frame.lineWidth);
    DrawDashedSegment(canvas, onOverlay(segment.x1, frame.scaleX), onOverlay(segment.y1, frame.scaleY),
                      onOverlay(segment.x2, frame.scaleX), onOverlay(segment.y2, frame.scaleY), frame.dashLength);
}

AxisSegment SegmentOnHeldPicture(const AxisSegment& segment, int32_t heldWidth, int32_t heldHeight, int32_t fullWidth,
                                 int32_t fullHeight) {
    if (heldWidth == fullWidth && heldHeight == fullHeight) return segment;
    const auto held = [](float value, int32_t heldSide, int32_t fullSide) {
        return static_cast<float>((static_cast<double>(value) + 0.5) * heldSide / fullSide - 0.5);
    };
    return AxisSegment{held(segment.x1, heldWidth, fullWidth), held(segment.y1, heldHeight, fullHeight),
                       held(segment.x2, heldWidth, fullWidth), held(segment.y2, heldHeight, fullHeight)};
}

AxisSegment AcrossPicture(const AxisSegment& segment, int32_t pictureWidth, int32_t pictureHeight) {
    const double dx = static_cast<double>(segment.x2) - segment.x1;
    const double dy = static_cast<double>(segment.y2) - segment.y1;
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0 && dy == 0.0)) {
        return segment;
    }
    double low = -HUGE_VAL;
    double high = HUGE_VAL;
    if (!ClipToRange(segment.x1, dx, pictureWidth, low, high) || !ClipToRange(segment.y1, dy, pictureHeight, low, high)) {
        return segment;
    }
    return {static_cast<float>(segment.x1 + low * dx), static_cast<float>(segment.y1 + low * dy),
            static_cast<float>(segment.x1 + high * dx), static_cast<float>(segment.y1 + high * dy)};
}

Canvas RenderOverlay(const PixelImage& picture, std::span<const AxisSegment> segments, int32_t longestSide) {
    const OverlayFrame frame = FrameForPicture(picture.width, picture.height, longestSide);
    Canvas canvas = ScaledPictureCanvas(picture, frame);
    for (const AxisSegment& segment : segments) {
        DrawOverlaySegment(canvas, frame, segment);
    }
    return canvas;
}

std::string RankLabel(int32_t rank, std::optional<double> confidence) {
    char text[48];
    if (confidence && std::isfinite(*confidence)) {
        std::snprintf(text, sizeof text, "%d %.2f", rank, std::clamp(*confidence, 0.0, 1.0));
    } else {
        std::snprintf(text, sizeof text, "%d", rank);
    }
    return text;
}

namespace {

// Where along its segment an axis is labelled (from its first end): not the middle, where axes
// crossing at the picture's centre would put their labels on one another.
constexpr double labelPlace = 0.15;

// The label's box: the text's cells with a pixel's margin, black, centred on (x, y) and moved inside
// the overlay where it would run over an edge.
void DrawLabel(Canvas& canvas, const std::string& text, double x, double y) {
    Surface& surface = canvas.surface;
    const int32_t boxWidth = static_cast<int32_t>(text.size()) * glyphWidth + 2, boxHeight = glyphHeight + 2;
    const auto place = [](double centre, int32_t size, int32_t limit) {
        const double start = std::floor(centre - size * 0.5);
        return static_cast<int32_t>(std::clamp(start, 0.0, static_cast<double>(std::max(0, limit - size))));
    };
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const int32_t left = place(x, boxWidth, surface.width), top = place(y, boxHeight, surface.height);
    for (int32_t row = top; row < std::min(surface.height, top + boxHeight); ++row)
        for (int32_t column = left; column < std::min(surface.width, left + boxWidth); ++column)
            surface.pixels[static_cast<size_t>(row) * static_cast<size_t>(surface.width) + static_cast<size_t>(column)] = 0;
    SetDrawColour(canvas, 255, 255, 255);
    DrawTextAt(canvas, text, static_cast<float>(left + 1), static_cast<float>(top + 1));
}

}  // namespace

Canvas RenderRankedOverlay(const PixelImage& picture, std::span<const RankedSegment> axes, int32_t longestSide) {
    const OverlayFrame frame = FrameForPicture(picture.width, picture.height, longestSide);
    Canvas canvas = ScaledPictureCanvas(picture, frame);
    for (size_t k = axes.size(); k-- > 0;)
        DrawOverlaySegment(canvas, frame, axes[k].segment);
    // Labels after every line, so no line crosses a label; the strongest's last, on top.
    for (size_t k = axes.size(); k-- > 0;) {
        const AxisSegment& s = axes[k].segment;
        const double x = (s.x1 + labelPlace * (static_cast<double>(s.x2) - s.x1)) * frame.scaleX;
        const double y = (s.y1 + labelPlace * (static_cast<double>(s.y2) - s.y1)) * frame.scaleY;
        DrawLabel(canvas, RankLabel(static_cast<int32_t>(k) + 1, axes[k].confidence), x, y);
    }
    return canvas;
}
