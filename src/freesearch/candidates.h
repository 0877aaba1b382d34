// Every candidate axis the free search weighs, with the ranker's features: what the ranker's
// weights are fitted on (bench/accuracy/ranker/), not a search of its own.
#pragma once

#include <string>
#include <vector>

#include "freesearch/free_search.h"

struct FreeCandidate {
    FreeAxis axis;
    std::vector<double> features;  // in the order of FreeCandidateFeatureNames()
    double rankValue = 0.0;
    double rivalRankValue = 0.0;  // the best of the other kept axes' (with the distinct axes only)
    // How the whole picture's candidates after its best spread in rank (what the confidence weighs).
    double othersRankMean = 0.0, othersRankDeviation = 0.0;
};

// With `everyCandidate`, all refined candidates of the picture, best first, the same axis possibly
// more than once (what the ranking is fitted on); without, the distinct axes FindFreeAxes keeps, with
// their confidence (what the confidence is fitted on).
std::vector<FreeCandidate> FreeSearchCandidates(const PixelImage& image, bool everyCandidate);
std::vector<std::string> FreeCandidateFeatureNames();

// The distinct axes the search keeps before its judge reorders them, with the search's own
// confidence, best first by it: what the judge is trained and mixed on (training/judge/).
std::vector<FreeAxis> FreeSearchUnjudged(const PixelImage& image);
