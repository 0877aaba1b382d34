// The free search: candidates voted by mirror-consistent edge pairs, each verified and refined by
// how well the picture matches its own mirror image across it, the strongest distinct ones kept.
#include "freesearch/free_search.h"

#include <algorithm>
#include <cmath>

#include "freesearch/candidate_stages.h"
#include "freesearch/candidates.h"
#include "freesearch/free_math.h"
#include "freesearch/judged_axes.h"
#include "freesearch/ranker.h"
#include "freesearch/search_parts.h"
#include "freesearch/window_search.h"

namespace freesearch {
namespace {

// The working picture's longer side. A mirror axis is a large-scale structure: on the 48 labelled
// photos, longer sides of 64 to 100 all found 43 or 44 axes, 128 found 43 and 160 found 41 (fine
// texture then outvotes the shape); 80 sits in the middle of that plateau.
constexpr int32_t workingSide = freeSearchWorkingSide;
// Gradient samples the mirror match weighs: nearly every edge pixel of an 80-pixel picture
// (4000 found the same axes as 2500 at 1.2 times the time).
constexpr int32_t maxMatchSamples = 2500;
// Voted candidates verified, and how many of the best distinct ones are refined (CandidateBudget's
// defaults): refining 8 instead of 4 found no more axes and took twice the time.
// Refinement steps in degrees of the normal and working pixels of offset, halved down to the last.
constexpr double firstRefineStep = 1.0;
constexpr double lastRefineStep = 0.25;
constexpr int32_t maxRefineMoves = 4;
// Axes closer than these (degrees, working pixels of offset) are the same axis.
constexpr double distinctAngle = 10.0;
constexpr double distinctOffsetShare = 0.08;  // of the working picture's shorter side
// Pictures smaller than this (working pixels) have no structure to mirror.
constexpr int32_t smallestSide = 8;
// The longest list of axes kept (the tool asks for at most 16).
constexpr int32_t maxKeptAxes = 16;

struct Scored {
    Line line;
    double score = 0.0;
};

Line Normalised(Line line) {
    while (line.normal < 0.0)
        line.normal += 180.0, line.offset = -line.offset;
    while (line.normal >= 180.0)
        line.normal -= 180.0, line.offset = -line.offset;
    return line;
}

// Coordinate search over normal and offset with halving steps.
Scored Refine(const WorkingPicture& w, const MatchSamples& s, Scored best) {
    for (double step = firstRefineStep; step >= lastRefineStep; step *= 0.5) {
        for (int32_t moves = 0; moves < maxRefineMoves; ++moves) {
            Scored next = best;
            for (int32_t da = -1; da <= 1; ++da) {
                for (int32_t d = -1; d <= 1; ++d) {
                    if (da == 0 && d == 0) continue;
                    const Line line = Normalised({best.line.normal + da * step, best.line.offset + d * step});
                    const double score = MirrorMatch(w, s, line);
                    if (score > next.score) next = {line, score};
                }
            }
            if (next.score <= best.score) break;
            best = next;
        }
    }
    return best;
}

}  // namespace

bool SameAxis(const Line& a, const Line& b, double angleTolerance, double offsetTolerance) {
    double apart = std::fabs(a.normal - b.normal);
    double offsetB = b.offset;
    if (apart > 90.0) apart = 180.0 - apart, offsetB = -offsetB;
    return apart < angleTolerance && std::fabs(a.offset - offsetB) < offsetTolerance;
}

namespace {

// The segment of `line` inside the working picture, as positions along its direction.
bool ChordInPicture(const WorkingPicture& w, const Line& line, double& from, double& to) {
    double s, c;
    SinCosDeg(line.normal, s, c);
    const double halfW = (w.width - 1) * 0.5, halfH = (w.height - 1) * 0.5;
    // Point on the line: offset * n + t * (-s, c); clip t to |x| <= halfW, |y| <= halfH.
    from = -1e300, to = 1e300;
    const auto clip = [&](double base, double slope, double half) {
        if (std::fabs(slope) < 1e-12) return std::fabs(base) <= half;
        double t0 = (-half - base) / slope, t1 = (half - base) / slope;
        if (t0 > t1) std::swap(t0, t1);
        from = std::max(from, t0);
        to = std::min(to, t1);
        return true;
    };
    if (!clip(line.offset * c, -s, halfW) || !clip(line.offset * s, c, halfH)) return false;
    return from < to;
}

FreeAxis ToPictureAxis(const WorkingPicture& w, const Line& line, double score, double from, double to) {
    double s, c;
    SinCosDeg(line.normal, s, c);
    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    const auto picture = [&](double t, double& x, double& y) {
        WorkingToPicture(w, cx + line.offset * c - t * s, cy + line.offset * s + t * c, x, y);
    };
    double x1, y1, x2, y2;
    picture(from, x1, y1);
    picture(to, x2, y2);
    double angle = Atan2Deg(y2 - y1, x2 - x1);
    if (angle >= 180.0) {
        std::swap(x1, x2), std::swap(y1, y2);
        angle -= 180.0;
    }
    FreeAxis axis;
    axis.x1 = static_cast<float>(x1), axis.y1 = static_cast<float>(y1);
    axis.x2 = static_cast<float>(x2), axis.y2 = static_cast<float>(y2);
    axis.angle = static_cast<float>(angle >= 180.0 ? 0.0 : angle);
    axis.centreX = static_cast<float>((x1 + x2) * 0.5), axis.centreY = static_cast<float>((y1 + y2) * 0.5);
    axis.score = static_cast<float>(std::clamp(score, 0.0, 1.0));
    return axis;
}

// The candidate's features and rank, from its match details and the picture's best.
void Rank(const WorkingPicture& w, const PictureTraits& picture, Candidate& c) {
    c.features = MeasureCandidate(w, c.line, c.details, c.traits, picture);
    c.rank = RankValue(c.features);
}

bool RanksBefore(const Candidate& a, const Candidate& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.line.normal != b.line.normal ? a.line.normal < b.line.normal : a.line.offset < b.line.offset;
}

}  // namespace

FreeAxis Place(const WorkingPicture& w, const MatchSamples& samples, const Candidate& found, double confidence) {
    double chordFrom = 0.0, chordTo = 0.0;
    if (!ChordInPicture(w, found.line, chordFrom, chordTo)) chordFrom = chordTo = 0.0;
    double from = found.details.supportFrom, to = found.details.supportTo;
    if (!found.details.supportMeasured) SupportAlongLine(w, samples, found.line, from, to);
    from = std::max(from, chordFrom);
    to = std::min(to, chordTo);
    // A support shorter than a fifth of the chord is not trusted for the ends: the whole chord is.
    if (!(to - from >= 0.2 * (chordTo - chordFrom))) from = chordFrom, to = chordTo;
    FreeAxis axis = ToPictureAxis(w, found.line, found.details.score, from, to);
    axis.confidence = static_cast<float>(confidence);
    return axis;
}

void RefineCandidate(const WorkingPicture& w, const MatchSamples& samples, const PictureTraits& picture, Candidate& c) {
    c.line = Refine(w, samples, {c.line, c.details.score}).line;
    c.details = DetailMatch(w, samples, c.line, c.details.supportMeasured);
    Rank(w, picture, c);
}

// The voted lines and the picture's centre lines are ranked as voted; the best few distinct ones are
// refined and ranked again.
std::vector<Candidate> RankedCandidates(const WorkingPicture& w, const MatchSamples& samples, bool refineAll,
                                        const CandidateBudget& budget, PictureTraits* traits) {
    std::vector<double> votes;
    std::vector<Line> lines = VoteCandidateLines(w, budget.voted, &votes, budget.voters);
    // The picture's own upright and level centre lines are always tried: many photos are framed on them.
    lines.push_back({0.0, 0.0});
    lines.push_back({90.0, 0.0});
    votes.resize(lines.size(), 0.0);
    // What the candidates are measured against: the best of the picture's voted ones. The support
    // of every line is only needed to fit the ranker; the kept axes' is found when they are placed.
    PictureTraits picture;
    std::vector<Candidate> voted(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        voted[i].line = lines[i];
        voted[i].details = DetailMatch(w, samples, lines[i], refineAll);
        voted[i].traits.vote = votes[i];
        picture.bestScore = std::max(picture.bestScore, voted[i].details.score);
        picture.bestRegionScore = std::max(picture.bestRegionScore, voted[i].details.regionScore);
        picture.bestVote = std::max(picture.bestVote, votes[i]);
    }
    if (traits) *traits = picture;
    for (Candidate& c : voted)
        Rank(w, picture, c);
    std::stable_sort(voted.begin(), voted.end(), RanksBefore);
    // Lines that are nearly the same would refine to the same.
    std::vector<Candidate> refined;
    for (const Candidate& candidate : voted) {
        if (!refineAll && static_cast<int32_t>(refined.size()) >= budget.refined) break;
        bool fresh = true;
        for (const Candidate& r : refined)
            fresh = fresh && !SameAxis(r.line, candidate.line, 1.5, 1.5);
        if (fresh) refined.push_back(candidate);
    }
    const size_t refinedCount = refined.size();
    for (Candidate& r : refined)
        RefineCandidate(w, samples, picture, r);
    // The voted lines left unrefined follow, as further axes for a long --axes list; lines that a
    // refined one stands for are dropped as the same axis when the axes are kept.
    if (!refineAll) {
        for (const Candidate& candidate : voted) {
            bool fresh = true;
            for (size_t i = 0; i < refinedCount; ++i)
                fresh = fresh && !SameAxis(refined[i].line, candidate.line, 1.5, 1.5);
            if (fresh) refined.push_back(candidate);
        }
    }
    std::stable_sort(refined.begin(), refined.end(), RanksBefore);
    return refined;
}

namespace {

// The distinct axes of the pooled candidates, best first: each that is not the same axis as one
// before it (on the whole picture, whichever window found it), up to the most any list asks for.
std::vector<const PooledCandidate*> KeepDistinct(const WorkingPicture& w, const std::vector<PooledCandidate>& pooled) {
    const double offsetTolerance = distinctOffsetShare * std::min(w.width, w.height);
    std::vector<const PooledCandidate*> kept;
    for (const PooledCandidate& candidate : pooled) {
        if (static_cast<int32_t>(kept.size()) >= maxKeptAxes) break;
        bool distinct = true;
        for (const PooledCandidate* k : kept)
            distinct = distinct && !SameAxis(k->line, candidate.line, distinctAngle, offsetTolerance);
        if (distinct) kept.push_back(&candidate);
    }
    return kept;
}

// The kept axes, and what the first is judged beside: the best other distinct axis of the whole
// picture. The windows' axes come after it and do not compete for its place, so they leave its
// confidence as the whole picture's candidates set it.
struct KeptAxes {
    std::vector<const PooledCandidate*> axes;
    double firstRival = 0.0;
    // The whole picture's candidates the axes stand out of: for the first, those after it; for the
    // others, all of them, the first included.
    RankSpread afterBest, everyCandidate;

    // The rank axis i is judged beside: for the first, the whole picture's next; for the others, the
    // first (the best of the other kept axes).
    double Rival(size_t i) const { return i == 0 ? firstRival : axes.front()->rank; }
    const RankSpread& Others(size_t i) const { return i == 0 ? afterBest : everyCandidate; }
    // An axis after the first is never more likely than the first.
    double ConfidenceOf(size_t i) const {
        const double first = Confidence(axes.front()->rank, firstRival, afterBest);
        return i == 0 ? first : std::min(first, Confidence(axes[i]->rank, Rival(i), everyCandidate));
    }
};

// How the whole picture's candidates spread in rank (the windows do not change it), after its best
// and all of them.
void SpreadOfCandidates(const std::vector<Candidate>& ranked, KeptAxes& kept) {
    std::vector<double> ranks(ranked.size());
    for (size_t i = 0; i < ranked.size(); ++i)
        ranks[i] = ranked[i].rank;
    kept.everyCandidate = SpreadOf(ranks.data(), ranks.size());
    kept.afterBest = ranks.size() > 1 ? SpreadOf(ranks.data() + 1, ranks.size() - 1) : RankSpread{};
}

KeptAxes KeepAxes(const WorkingPicture& w, const std::vector<PooledCandidate>& pooled,
                  const std::vector<Candidate>& wholeRanked) {
    KeptAxes kept;
    SpreadOfCandidates(wholeRanked, kept);
    kept.axes = KeepDistinct(w, pooled);
    std::vector<PooledCandidate> whole;
    for (const PooledCandidate& c : pooled) {
        if (c.picture == &w) whole.push_back(c);
    }
    // Without windows the whole picture's distinct axes are the kept ones.
    const std::vector<const PooledCandidate*> wholeKept = whole.size() == pooled.size() ? kept.axes : KeepDistinct(w, whole);
    for (size_t j = 1; j < wholeKept.size(); ++j)
        kept.firstRival = std::max(kept.firstRival, wholeKept[j]->rank);
    return kept;
}

// A window's axis is placed by its window (where its support ends is seen finer there), but its score
// is the whole picture's match across its line, as every axis's is.
FreeAxis PlacePooled(const WorkingPicture& w, const MatchSamples& samples, const PooledCandidate& c, double confidence) {
    FreeAxis axis = Place(*c.picture, *c.samples, *c.candidate, confidence);
    if (c.picture != &w) axis.score = static_cast<float>(std::clamp(MirrorMatch(w, samples, c.line), 0.0, 1.0));
    return axis;
}

}  // namespace
}  // namespace freesearch

namespace freesearch {
namespace {

// The kept axes before the judge, with the search's own confidence: the whole picture's candidates
// pooled with the windows' (always, so that the first axis is the same however many are asked for).
std::vector<FreeAxis> SearchedAxes(const PixelImage& image) {
    std::vector<FreeAxis> axes;
    if (image.width <= 0 || image.height <= 0) return axes;
    const WorkingPicture w = MakeWorkingPicture(image, workingSide);
    if (w.width < smallestSide || w.height < smallestSide) {
        double from = 0.0, to = 0.0;
        ChordInPicture(w, Line{0.0, 0.0}, from, to);
        axes.push_back(ToPictureAxis(w, Line{0.0, 0.0}, 0.0, from, to));
        return axes;
    }
    const MatchSamples samples = TakeMatchSamples(w, maxMatchSamples);
    const std::vector<Candidate> ranked = RankedCandidates(w, samples, false);
    const WindowPool pool = PoolWithWindows(image, w, samples, ranked);
    const KeptAxes kept = KeepAxes(w, pool.candidates, ranked);
    for (size_t i = 0; i < kept.axes.size(); ++i)
        axes.push_back(PlacePooled(w, samples, *kept.axes[i], kept.ConfidenceOf(i)));
    return axes;
}

}  // namespace
}  // namespace freesearch

std::vector<FreeAxis> FindFreeAxes(const PixelImage& image, int32_t count) {
    using namespace freesearch;
    if (count < 1) return {};
    std::vector<FreeAxis> axes = SearchedAxes(image);
    JudgeAxes(image, axes);
    if (static_cast<int32_t>(axes.size()) > count) axes.resize(count);
    return axes;
}

FreeAxis FindFreeAxis(const PixelImage& image) {
    const std::vector<FreeAxis> axes = FindFreeAxes(image, 1);
    return axes.empty() ? FreeAxis{} : axes.front();
}

std::vector<FreeCandidate> FreeSearchCandidates(const PixelImage& image, bool everyCandidate) {
    using namespace freesearch;
    std::vector<FreeCandidate> out;
    if (image.width <= 0 || image.height <= 0) return out;
    const WorkingPicture w = MakeWorkingPicture(image, workingSide);
    if (w.width < smallestSide || w.height < smallestSide) return out;
    const MatchSamples samples = TakeMatchSamples(w, maxMatchSamples);
    const std::vector<Candidate> ranked = RankedCandidates(w, samples, everyCandidate);
    // Every candidate: the whole picture's (what the upright bonus is fitted on); the kept axes: as
    // the search keeps them, windows' included.
    const WindowPool pool = everyCandidate ? WholePictureOnly(w, samples, ranked) : PoolWithWindows(image, w, samples, ranked);
    KeptAxes chosen;
    if (everyCandidate) {
        for (const PooledCandidate& c : pool.candidates)
            chosen.axes.push_back(&c);
        SpreadOfCandidates(ranked, chosen);  // KeepAxes measures it for the kept axes
    } else {
        chosen = KeepAxes(w, pool.candidates, ranked);
    }
    for (size_t i = 0; i < chosen.axes.size(); ++i) {
        const PooledCandidate& c = *chosen.axes[i];
        FreeCandidate fc;
        fc.axis = PlacePooled(w, samples, c, everyCandidate ? 0.0 : chosen.ConfidenceOf(i));
        fc.features.assign(c.candidate->features.begin(), c.candidate->features.end());
        fc.rankValue = c.rank;
        fc.othersRankMean = chosen.Others(i).mean, fc.othersRankDeviation = chosen.Others(i).deviation;
        if (everyCandidate) {
            for (size_t j = 0; j < chosen.axes.size(); ++j) {
                if (j != i) fc.rivalRankValue = std::max(fc.rivalRankValue, chosen.axes[j]->rank);
            }
        } else {
            fc.rivalRankValue = chosen.Rival(i);
        }
        out.push_back(fc);
    }
    return out;
}

std::vector<FreeAxis> FreeSearchUnjudged(const PixelImage& image) { return freesearch::SearchedAxes(image); }

std::vector<std::string> FreeCandidateFeatureNames() {
    return std::vector<std::string>(freesearch::rankFeatureNames, freesearch::rankFeatureNames + freesearch::rankFeatureCount);
}
