// The free search's last stage: its kept axes judged by the learned judge (src/judge/) and put in the
// order of a score mixed from the judge's logit and the search's own confidence.
#pragma once

#include <vector>

#include "freesearch/free_search.h"
#include "judge/network.h"

namespace freesearch {

// How many of the kept axes, the first by the search's own confidence, the judge weighs; the rest
// follow in the search's order.
inline constexpr size_t judgedAxes = 8;

// The mixed score of an axis whose network logit is `logit` and whose search confidence is
// `confidence`: each as a z-score over the training candidates, weighed by the mixing's share.
double MixedScore(const judge::Mixing& mixing, double logit, double confidence);
// The probability that an axis of mixed score `score` is one people see.
double MixedConfidence(const judge::Mixing& mixing, double score);

// Reorders `axes` (of `image`, in its pixels, with the search's confidence) by the mixed score, best
// first, and gives each the mixed confidence; an axis the judge did not weigh is never more likely
// than one it did. With no shipped network the axes stay as they are.
void JudgeAxes(const PixelImage& image, std::vector<FreeAxis>& axes);

}  // namespace freesearch
