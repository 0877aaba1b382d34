// What the judge sees of a candidate axis: the picture round the axis resampled into the axis's own
// frame, the axis its vertical centre line pointing as nearly up as it can, from the level of a
// pyramid of 2 x 2 reductions whose pixels match the patch's, so a long axis is seen as coarsely as
// a short one is finely.
#pragma once

#include <cstdint>
#include <vector>

#include "base/pixel_image.h"

namespace judge {

// The picture as grey and two opponent colours, box-averaged down to at most pyramidBaseSide pixels on
// its longer side (a whole number of picture pixels a box), then halved level by level down to a few
// pixels.
// (320: a patch of an axis down to a fifth of a 512-pixel picture's side is read at its own pixel size or
// finer, and the pyramid of any picture is small enough to make in well under a millisecond.)
inline constexpr int32_t pyramidBaseSide = 320;
struct PyramidLevel {
    int32_t width = 0, height = 0;
    double scale = 1.0;  // picture pixels per level pixel along each side
    // Grey, red-green and yellow-blue of each pixel together, row-major (3 x width x height); every
    // value is written when the level is made.
    std::vector<float, UnfilledAllocator<float>> values;
};
struct Pyramid {
    std::vector<PyramidLevel> levels;  // levels[0] the picture itself
};
Pyramid MakePyramid(const PixelImage& image);

// The patch reaches this share of the axis's length from its centre, across and along.
inline constexpr double patchReach = 0.6;
// Channels of a patch, each side x side, channel-major: grey, red-green and yellow-blue (less the
// patch's grey mean, over its grey deviation), the grey less its mirror image across the axis, and
// 1 where the patch lies inside the picture (0 there and in every other channel outside).
inline constexpr int32_t patchChannels = 5;

// The patch of the axis from (x1, y1) to (x2, y2), in the picture's pixels (centres at whole
// numbers), written to `patch` (patchChannels x side x side).
void SamplePatch(const Pyramid& pyramid, double x1, double y1, double x2, double y2, int32_t side, std::vector<float>& patch);

}  // namespace judge
