// The free search at a finer scale: windows of a finer reduction of the picture, each searched as a
// picture of its own, so an object too small for the whole picture's working scale (a face or a door
// in a street scene is 10 to 25 working pixels) is seen twice as finely. Their candidates are pooled
// with the whole picture's, ranked on one scale, after the whole picture's best.
#pragma once

#include <vector>

#include "freesearch/candidate_stages.h"

namespace freesearch {

// A candidate of the pool: found on `picture` (the whole working picture or a window), with its line
// on the whole working picture and its rank among all the pooled candidates.
struct PooledCandidate {
    const Candidate* candidate = nullptr;
    const WorkingPicture* picture = nullptr;
    const MatchSamples* samples = nullptr;
    Line line;
    double rank = 0.0;
};

// One searched window, with what its candidates were found and measured on.
struct SearchedWindow {
    WorkingPicture picture;
    MatchSamples samples;
    PictureTraits traits;
    std::vector<Candidate> ranked;
    double massShare = 0.0;  // its share of the finer picture's gradient mass
};

struct WindowPool {
    std::vector<SearchedWindow> windows;
    std::vector<PooledCandidate> candidates;  // best first
};

// The whole picture's ranked candidates pooled with those of the windows, best first; the windows'
// candidates rank after the whole picture's best, which keeps the first place. `whole` and
// `wholeSamples` are the whole picture's working picture and samples, which the pool points into,
// as it points into `wholeRanked`: all three must outlive it.
// The whole picture's candidates alone, as a pool.
WindowPool WholePictureOnly(const WorkingPicture& whole, const MatchSamples& wholeSamples,
                            const std::vector<Candidate>& wholeRanked);

WindowPool PoolWithWindows(const PixelImage& image, const WorkingPicture& whole, const MatchSamples& wholeSamples,
                           const std::vector<Candidate>& wholeRanked);

}  // namespace freesearch
