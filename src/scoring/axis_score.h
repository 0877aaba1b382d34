// How well a picture mirrors across a given axis, on the region the axis covers: a score from 0 (no
// mirror at all) to 1 (a perfect mirror image), and a map of where the mirror holds and where it
// breaks. Pure computation over a decoded picture: what a person who already has an axis (drawn by
// hand, from a landmark, from another tool) compares across pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/pixel_image.h"
#include "base/result.h"

namespace scoring {

// Pictures are held for scoring with their longer side between this and twice this (whole boxes
// averaged), so a 24 MP photo costs what a 2 MP one does: a region is sampled on at most
// regionSamples points, and a region down to a sixteenth of the picture's longer side still has a
// held pixel for every sample.
inline constexpr int32_t scoreHeldSide = 1024;

// The picture as the scorer reads it: the held picture's running sums of red, green and blue, from
// which the mean colour of any box is four reads.
struct ScorePicture {
    int32_t fullWidth = 0, fullHeight = 0;  // the picture the axes are given on
    int32_t width = 0, height = 0;          // held
    double scaleX = 1.0, scaleY = 1.0;      // whole-picture pixels per held pixel
    // (width + 1) x (height + 1) cells of three sums: the pixels above and left of the cell's corner.
    std::vector<uint32_t> sums;
};

// `image` is the picture as decoded (upright), or reduced from a picture of fullWidth x fullHeight
// (0: the image is the whole picture). Fails only when the memory cannot be had.
Result<ScorePicture> PrepareScorePicture(const PixelImage& image, int32_t fullWidth = 0, int32_t fullHeight = 0);

// An axis as given: a segment in whole-picture pixels (pixel centres at whole numbers, x to the right,
// y down), and optionally how far the region reaches across it on each side.
struct AxisQuery {
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    std::optional<double> halfWidth;
};

// The rectangle a score is taken on: centred on the axis's centre, the axis along its middle, as long
// as the axis (cut at the picture's border), and across it halfWidth on each side: the one asked for,
// or as far as the picture reaches on the nearer side. Whole-picture pixels.
struct AxisRegion {
    double centreX = 0.0, centreY = 0.0;
    double alongX = 0.0, alongY = 0.0;  // unit direction from the segment's first end to its second
    double halfLength = 0.0, halfWidth = 0.0;
};

// The region of an axis on a picture of width x height, or why there is none: an end that is not a
// number, a segment of no length, a half-width that is not a positive number, an axis wholly outside
// the picture, or a centre on the border with nothing on its nearer side.
Result<AxisRegion> RegionOf(const AxisQuery& axis, int32_t width, int32_t height);

// The score of the region's mirror match, in [0, 1]: deterministic, the same for the picture turned
// by quarter turns or mirrored with its axis, and within a few hundredths for the picture at another
// size as long as the region keeps the detail it is sampled at.
double ScoreRegion(const ScorePicture& picture, const AxisRegion& region);

// How well each place of the region matches its mirror image, in [0, 1], on a grid over the region:
// `rows` along the axis (from its first end to its second), `columns` across it, from the side of
// (-alongY, alongX) to the side of (alongY, -alongX): left to right for an axis pointing down the
// picture. NaN where the place or its mirror image lies outside the picture. Symmetric about the
// middle column by construction.
struct SymmetryMap {
    int32_t rows = 0, columns = 0;
    std::vector<float> values;  // rows x columns, row-major
};
SymmetryMap MapRegion(const ScorePicture& picture, const AxisRegion& region);

}  // namespace scoring
