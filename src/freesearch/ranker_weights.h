// Written by bench/accuracy/ranker/fit_ranker.py from the candidates of the labelled pictures (see
// bench/accuracy/ranker/README.md): the ranker's few numbers.
#pragma once

namespace freesearch {

// How much more an upright axis's match counts.
inline constexpr double uprightBonus = 0.1;
// The confidence: a logistic model of the axis's margin over the picture's next axis and of how many
// deviations of the picture's other candidates' ranks it stands above their mean.
inline constexpr double confidenceIntercept = -1.42043696;
inline constexpr double marginSlope = 2.23381054;
inline constexpr double standoutSlope = 0.476917967;
// Bounds of the rank and of the margin the confidence is judged on.
inline constexpr double smallestRank = 0.005;
inline constexpr double largestMargin = 1.5;

}  // namespace freesearch
