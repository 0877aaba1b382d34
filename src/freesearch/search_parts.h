// The stages of the free search, shared between its source files: candidate lines from mirrored
// pairs of edge points, and the mirror match that verifies and refines them.
#pragma once

#include <cstdint>
#include <vector>

#include "freesearch/working_picture.h"

namespace freesearch {

// A line in working coordinates about the picture's centre c: the points p with
// cos(normal) * (p - c).x + sin(normal) * (p - c).y == offset. normal is in degrees, [0, 180).
struct Line {
    double normal = 0.0;
    double offset = 0.0;
};

// Candidate mirror lines, strongest first: peaks of the votes of mirror-consistent pairs of edge
// points (positions, gradient directions and the patches around them agree with a reflection).
// `strengths`, when given, gets each line's smoothed vote. At most `maxVoters` edge points vote, the
// strongest: 900 points make 400k pairs, a few milliseconds.
inline constexpr int32_t defaultVoters = 900;
std::vector<Line> VoteCandidateLines(const WorkingPicture& picture, int32_t maxLines, std::vector<double>* strengths = nullptr,
                                     int32_t maxVoters = defaultVoters);

// The points that the mirror match weighs: the strongest gradients of the working picture.
struct MatchSamples {
    std::vector<float> x, y;       // working coordinates about the picture's centre
    std::vector<float> gx, gy;     // gradient there
    std::vector<float> weight;     // gradient magnitude
    double totalWeight = 0.0;
};
MatchSamples TakeMatchSamples(const WorkingPicture& picture, int32_t maxSamples);

// Share of the sampled gradient mass whose mirror image across `line` lands on a matching gradient:
// 0 (nothing mirrors) to 1 (a perfect mirror image inside the picture).
double MirrorMatch(const WorkingPicture& picture, const MatchSamples& samples, const Line& line);

// The part of `line` (as positions along its direction (-sin, cos) of the normal) where the mirrored
// matches lie, and nothing-length [0, 0] when none does.
void SupportAlongLine(const WorkingPicture& picture, const MatchSamples& samples, const Line& line, double& from, double& to);

// What one pass of the mirror match across a line knows beyond the score, for ranking the line
// against the others of its picture.
struct MatchDetails {
    double score = 0.0;         // MirrorMatch
    double regionScore = 0.0;   // the same match, but over the gradient mass whose mirror lands inside
                                // the picture (the region the line mirrors), not the whole picture's
    double offAxisScore = 0.0;  // the score without the samples lying on the line itself, which
                                // mirror onto themselves whatever the picture
    double mirroredShare = 0.0; // share of the gradient mass whose mirror lands inside the picture
    double supportFrom = 0.0, supportTo = 0.0;  // SupportAlongLine, when asked for
    bool supportMeasured = false;
};
MatchDetails DetailMatch(const WorkingPicture& picture, const MatchSamples& samples, const Line& line, bool withSupport);

}  // namespace freesearch
