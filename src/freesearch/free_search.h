// The free search: the dominant mirror axes of a picture at any angle and position.
// Pure computation over a PixelImage, one thread, and only operations that round the same on every
// machine kind, so a picture gives the same axes everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pixel_image.h"

// One mirror axis as a segment in picture coordinates (x a column, y a row) that covers the mirrored
// region: its ends are where the symmetric support along the axis ends.
struct FreeAxis {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    // Direction from (x1, y1) to (x2, y2) in degrees, [0, 180): 0 along +x, 90 along +y (down).
    float angle = 0.0f;
    // Midpoint of the segment.
    float centreX = 0.0f;
    float centreY = 0.0f;
    // How strongly the picture matches its mirror image across this axis: 0 none, 1 perfect.
    float score = 0.0f;
    // The probability that this is an axis people see in the picture, 0 to 1: the ranker's judgement
    // of the match, the region it covers and the axis's place, calibrated on labelled pictures.
    float confidence = 0.0f;
};

// The `count` most likely distinct axes, by confidence, best first (fewer when the picture has fewer candidates, at
// least one for any picture with pixels; none when count < 1 or the picture is empty). Large
// pictures are worked at a reduced scale, so the cost barely grows with the pixel count beyond one
// read of the picture.
std::vector<FreeAxis> FindFreeAxes(const PixelImage& image, int32_t count);

// The single strongest axis (the first of FindFreeAxes(image, 1)).
FreeAxis FindFreeAxis(const PixelImage& image);

// The longer side of the reduced picture the free search works on: larger pictures are box-averaged
// down to it first, so a caller may hand it a picture already reduced to anything at least this large.
inline constexpr int32_t freeSearchWorkingSide = 80;
