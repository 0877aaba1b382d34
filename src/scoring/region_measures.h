// The measures a region's score is made of, apart: for the scorer's own bench, which weighs each
// against the others on labelled pictures.
#pragma once

#include <array>

#include "scoring/axis_score.h"

namespace scoring {

// The region is sampled on a grid at three scales, each half the last; at each scale three measures
// of how the two halves mirror, each 1 for a perfect mirror image and about 0 for unrelated halves.
inline constexpr int32_t scoreScales = 3;
enum Measure : int32_t {
    gradientMatch = 0,  // the share of gradient mass whose mirror lands on a like gradient
    orientationCells,   // how well the gradient-direction histograms of mirrored cells overlap
    colourMatch,        // how much closer mirrored colours are than two colours of the region drawn at random
    measureCount
};
struct RegionMeasures {
    std::array<std::array<double, measureCount>, scoreScales> value{};
    // False where a measure had nothing to weigh at that scale (no gradient, too few places inside).
    std::array<std::array<bool, measureCount>, scoreScales> measured{};
};
// `mirror`, when given, is the line mirrored across (its centre and direction; its extents unused)
// in place of the region's own axis: a near miss of the axis judged on the axis's own region.
RegionMeasures MeasureRegion(const ScorePicture& picture, const AxisRegion& region, const AxisRegion* mirror = nullptr);

// The score made of them: the mean of the measures taken, each scale weighed by its number of places
// (1, 1/4, 1/16), cut to [0, 1] (1 for a region with nothing to weigh: a flat region is its own
// mirror image).
double CombineMeasures(const RegionMeasures& measures);

}  // namespace scoring
