// The found axis over the whole picture: the picture scaled down with an area filter when it is larger
// than asked, and segments drawn across it as the window draws its axis (dashed white and red), their
// width and dash length grown with the picture so they stay visible at any size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/analysis.h"
#include "base/pixel_image.h"
#include "platform/canvas.h"

// The longer side of an overlay when nothing else is asked for.
inline constexpr int32_t defaultOverlaySide = 1024;
// The largest longer side an overlay may be asked for: the largest canvas.
inline constexpr int32_t largestOverlaySide = 8192;

// How picture coordinates land on the overlay, and how wide and long its dashes are.
struct OverlayFrame {
    int32_t width = 0;  // of the overlay
    int32_t height = 0;
    double scaleX = 1.0;  // overlay pixels per picture pixel
    double scaleY = 1.0;
    float lineWidth = 2.0f;
    int32_t dashLength = 4;
};

// The frame of a picture of this size on an overlay whose longer side is at most `longestSide` (a
// smaller picture keeps its size). Sizes are at least 1.
OverlayFrame FrameForPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t longestSide);

// A canvas of the frame's size holding the picture, each overlay pixel the average of the picture
// area it covers (pixels with alpha count by their alpha over black, as the window shows them on its
// black back buffer).
Canvas ScaledPictureCanvas(const PixelImage& picture, const OverlayFrame& frame);

// Draws one segment, given in picture coordinates, as dashes of the frame's length and width,
// alternately white and red from its first end. Any search's segment can be drawn this way.
void DrawOverlaySegment(Canvas& canvas, const OverlayFrame& frame, const AxisSegment& segment);

// The line through the segment, cut at the picture's edges: the axis drawn across the whole picture.
// A segment whose line misses the picture, or that has no direction, comes back as it is.
AxisSegment AcrossPicture(const AxisSegment& segment, int32_t pictureWidth, int32_t pictureHeight);

// A segment on the whole picture (fullWidth x fullHeight) placed on the same picture held reduced by
// its decoder (heldWidth x heldHeight), which spans the whole one evenly along each side.
AxisSegment SegmentOnHeldPicture(const AxisSegment& segment, int32_t heldWidth, int32_t heldHeight, int32_t fullWidth,
                                 int32_t fullHeight);

// The picture scaled into its frame with these segments drawn over it.
Canvas RenderOverlay(const PixelImage& picture, std::span<const AxisSegment> segments, int32_t longestSide);

// One of several axes found on a picture, to be drawn with its rank (1 the strongest) and, where the
// search gives one, its confidence.
struct RankedSegment {
    AxisSegment segment;
    std::optional<double> confidence;
};

// The picture scaled into its frame with every axis drawn over it, the strongest (the first) last so
// nothing covers it, each labelled near its first end with its rank and confidence ("1 0.93") in
// the window's font, white on a black box kept inside the overlay.
Canvas RenderRankedOverlay(const PixelImage& picture, std::span<const RankedSegment> axes, int32_t longestSide);

// The label of the axis of this rank (from 1): the rank, and the confidence in two decimals.
std::string RankLabel(int32_t rank, std::optional<double> confidence);
