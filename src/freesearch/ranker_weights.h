// Written by bench/accuracy/ranker/fit_ranker.py from the candidates of the labelled pictures (see
// bench/accuracy/ranker/README.md): the ranker's few numbers.
#pragma once

namespace freesearch {

// How much more an upright axis's match counts.
inline constexpr double uprightBonus = 0.1;
// The confidence: a logistic model of the rank's logarithm and its margin over the picture's next axis.
inline constexpr double confidenceIntercept = 1.17671012;
inline constexpr double confidenceSlope = 0.862667889;
inline constexpr double marginSlope = 3.28280185;
// Bounds of the rank and of the margin the confidence is judged on.
inline constexpr double smallestRank = 0.005;
inline constexpr double largestMargin = 1.5;

}  // namespace freesearch
