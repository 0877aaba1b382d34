// The free search's ranker: what is known about a candidate axis, its rank among the picture's
// candidates, and the probability that it is an axis people see in the picture. Its few numbers were
// fitted on labelled pictures with cross-validation (bench/accuracy/ranker/ says how) and are plain
// numbers here, computed with portable arithmetic, so the ranking is the same on every machine.
#pragma once

#include <array>
#include <cstdint>

#include "freesearch/search_parts.h"

namespace freesearch {

inline constexpr int32_t rankFeatureCount = 13;
using RankFeatures = std::array<double, rankFeatureCount>;

// The names of the features in the order of RankFeatures (the fitting script's columns).
extern const char* const rankFeatureNames[rankFeatureCount];

// What is known of a candidate beyond its match at the working scale.
struct CandidateTraits {
    double vote = 0.0;  // its smoothed vote, 0 for a line not voted for
};
// What the picture's candidates are measured against.
struct PictureTraits {
    double bestScore = 0.0, bestRegionScore = 0.0, bestVote = 0.0;
};

// The features of `line` with the match details found for it.
RankFeatures MeasureCandidate(const WorkingPicture& picture, const Line& line, const MatchDetails& details,
                              const CandidateTraits& traits, const PictureTraits& pictureTraits);

// What the candidates of a picture are ranked by, higher first: the match without the samples on
// the line itself, with a mild preference for upright axes.
double RankValue(const RankFeatures& features);
// The probability that an axis of rank value `rankValue` is right, when the best other distinct axis
// of its picture has `rivalRankValue` (0 when there is none).
double Confidence(double rankValue, double rivalRankValue);

// e^x from +, -, * and / only (the C library's exp may differ between machines in the last bit).
double PortableExp(double x);
// The natural logarithm the same way (x > 0).
double PortableLog(double x);

}  // namespace freesearch
