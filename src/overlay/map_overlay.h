// Where a picture mirrors across an axis, drawn: the picture scaled down and faded, the symmetry map of
// each region laid over it in colour (dark violet where the mirror breaks, through teal, to yellow
// where it holds), and each axis drawn over its map as the overlays draw axes.
#pragma once

#include <cstdint>
#include <span>

#include "base/pixel_image.h"
#include "platform/canvas.h"
#include "scoring/axis_score.h"

struct MappedAxis {
    scoring::AxisRegion region;
    scoring::SymmetryMap map;
};

// The map's colour for a value in [0, 1] (0x00RRGGBB).
uint32_t MapColour(double value);

// `picture` is the picture as held (fullWidth x fullHeight when whole); the regions are on the whole
// picture of fullWidth x fullHeight.
Canvas RenderMapOverlay(const PixelImage& picture, int32_t fullWidth, int32_t fullHeight, std::span<const MappedAxis> axes,
                        int32_t longestSide);
