// The candidate stages of the free search over one working picture (the whole picture's, or a window
// of a finer one): voted lines verified by the mirror match, the best refined, each ranked; and how a
// chosen candidate is placed on the picture as an axis.
#pragma once

#include <cstdint>
#include <vector>

#include "freesearch/free_search.h"
#include "freesearch/ranker.h"
#include "freesearch/search_parts.h"

namespace freesearch {

// A candidate with what the ranker knows of it.
struct Candidate {
    Line line;
    MatchDetails details;
    CandidateTraits traits;
    RankFeatures features{};
    double rank = 0.0;
};

// How much work the stages do on one working picture.
struct CandidateBudget {
    int32_t voters = defaultVoters;  // edge points that vote
    int32_t voted = 24;              // voted lines verified
    int32_t refined = 4;             // of the best distinct ones, refined
};

// Every candidate worth ranking, best first (the same axis may come more than once): the voted lines
// and the picture's upright and level centre lines, the best `budget.refined` distinct ones refined
// (all of them when `refineAll`, for fitting the ranker). `traits`, when given, gets what the
// candidates were measured against.
std::vector<Candidate> RankedCandidates(const WorkingPicture& w, const MatchSamples& samples, bool refineAll,
                                        const CandidateBudget& budget = {}, PictureTraits* traits = nullptr);

// Refines a candidate's line by its mirror match and ranks it again.
void RefineCandidate(const WorkingPicture& w, const MatchSamples& samples, const PictureTraits& traits, Candidate& c);

// Whether two lines are the same axis within these tolerances (degrees of the normal, working pixels).
bool SameAxis(const Line& a, const Line& b, double angleTolerance, double offsetTolerance);

// The candidate as an axis on the picture: its line across the support of its mirror match.
FreeAxis Place(const WorkingPicture& w, const MatchSamples& samples, const Candidate& found, double confidence);

}  // namespace freesearch
