// Windows of a finer reduction, searched as pictures of their own and pooled with the whole picture.
#include "freesearch/window_search.h"

#include <algorithm>
#include <cmath>

#include "freesearch/free_math.h"
#include "freesearch/free_search.h"

namespace freesearch {

namespace {

// The finer reduction's longer side: twice the whole picture's working side, so a window of the
// working side covers half the picture's longer side, seen twice as finely. On the labelled local-axis
// pictures a third of the side (240) found fewer right axes (best F 0.271 against 0.280), both
// together no more than the half alone (0.277) at twice the time, and a 120-pixel reduction (windows
// of two thirds of the side) 0.271.
constexpr int32_t fineSide = 2 * freeSearchWorkingSide;
// The windows' side in the finer picture's pixels, and their step: half a window, so an object
// straddling two windows lies whole in a third.
constexpr int32_t windowSide = freeSearchWorkingSide;
constexpr int32_t windowStep = windowSide / 2;
// Windows holding less gradient mass than this share of their area's (as if the picture's were
// spread evenly) are skipped: flat sky or wall has no object to mirror.
constexpr double leastWindowDensity = 0.8;
// What is done in each window: fewer samples, voters and lines than for the whole picture (a
// window's objects are few), and only the best few window candidates over all windows refined.
// Doubling any of these changed the local-axis pictures' best F by under 0.005 (the search's own
// noise) and cost up to 5 ms.
constexpr int32_t windowSamples = 800;
constexpr CandidateBudget windowBudget{150, 8, 0};
constexpr int32_t refinedWindowCandidates = 3;
// Gradients weaker than this (grey levels per pixel) count for no mass, as for the match samples.
constexpr double minMassGradient = 2.0;

// The window's line as a line of the whole working picture, through two of its points taken by way
// of picture coordinates.
Line OnWhole(const WorkingPicture& window, const WorkingPicture& whole, const Line& line) {
    double s, c;
    SinCosDeg(line.normal, s, c);
    const double px = (window.width - 1) * 0.5 + line.offset * c, py = (window.height - 1) * 0.5 + line.offset * s;
    const auto toWhole = [&](double x, double y, double& wx, double& wy) {
        double pictureX, pictureY;
        WorkingToPicture(window, x, y, pictureX, pictureY);
        PictureToWorking(whole, pictureX, pictureY, wx, wy);
    };
    double ax, ay, bx, by;
    toWhole(px - 8.0 * s, py + 8.0 * c, ax, ay);
    toWhole(px + 8.0 * s, py - 8.0 * c, bx, by);
    // The normal is the direction from a to b turned a quarter back.
    double normal = Atan2Deg(-(bx - ax), by - ay);
    double ns, nc;
    SinCosDeg(normal, ns, nc);
    double offset = nc * (ax - (whole.width - 1) * 0.5) + ns * (ay - (whole.height - 1) * 0.5);
    if (normal >= 180.0) normal -= 180.0, offset = -offset;
    return {normal, offset};
}

// The gradient mass (magnitudes of at least minMassGradient) over [x0, x1) x [y0, y1).
double GradientMass(const WorkingPicture& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    double mass = 0.0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const size_t i = static_cast<size_t>(y) * w.width + x;
            const double m = std::sqrt(static_cast<double>(w.gx[i]) * w.gx[i] + static_cast<double>(w.gy[i]) * w.gy[i]);
            if (m >= minMassGradient) mass += m;
        }
    }
    return mass;
}

// Window corners along a side of `length`: every step, the last flush with the far end.
std::vector<int32_t> Corners(int32_t length) {
    if (length <= windowSide) return {0};
    std::vector<int32_t> corners;
    for (int32_t at = 0; at + windowSide < length; at += windowStep)
        corners.push_back(at);
    corners.push_back(length - windowSide);
    return corners;
}

// What a window's candidate counts among the pooled ones: its rank in its window (a share of the
// window's gradient mass) times the window's share of the picture's, so that it is on the scale of
// the whole picture's ranks; the whole picture's best stays first.
double PooledRank(const SearchedWindow& window, const Candidate& c, double wholeBest) {
    return std::min(wholeBest, c.rank * window.massShare);
}

}  // namespace

WindowPool WholePictureOnly(const WorkingPicture& whole, const MatchSamples& wholeSamples,
                            const std::vector<Candidate>& wholeRanked) {
    WindowPool pool;
    for (const Candidate& c : wholeRanked)
        pool.candidates.push_back({&c, &whole, &wholeSamples, c.line, c.rank});
    return pool;
}

WindowPool PoolWithWindows(const PixelImage& image, const WorkingPicture& whole, const MatchSamples& wholeSamples,
                           const std::vector<Candidate>& wholeRanked) {
    WindowPool pool = WholePictureOnly(whole, wholeSamples, wholeRanked);
    double wholeBest = 0.0;
    for (const Candidate& c : wholeRanked)
        wholeBest = std::max(wholeBest, c.rank);
    // Only where the picture has enough pixels for the finer reduction to be finer.
    if (std::max(image.width, image.height) < fineSide) return pool;
    const WorkingPicture fine = MakeWorkingPicture(image, fineSide);
    const double total = GradientMass(fine, 0, 0, fine.width, fine.height);
    if (!(total > 0.0)) return pool;
    const double fineArea = static_cast<double>(fine.width) * fine.height;
    for (const int32_t y0 : Corners(fine.height)) {
        for (const int32_t x0 : Corners(fine.width)) {
            const int32_t x1 = std::min(fine.width, x0 + windowSide), y1 = std::min(fine.height, y0 + windowSide);
            const double share = GradientMass(fine, x0, y0, x1, y1) / total;
            if (share < leastWindowDensity * (static_cast<double>(x1 - x0) * (y1 - y0) / fineArea)) continue;
            SearchedWindow window;
            window.picture = CutWorkingPicture(fine, x0, y0, x1 - x0, y1 - y0);
            window.samples = TakeMatchSamples(window.picture, windowSamples);
            window.massShare = share;
            window.ranked = RankedCandidates(window.picture, window.samples, false, windowBudget, &window.traits);
            pool.windows.push_back(std::move(window));
        }
    }
    // The best few window candidates over all windows, refined in their windows.
    struct Choice {
        double rank;
        size_t window, index;
    };
    std::vector<Choice> choices;
    for (size_t k = 0; k < pool.windows.size(); ++k) {
        const SearchedWindow& window = pool.windows[k];
        for (size_t i = 0; i < window.ranked.size(); ++i)
            choices.push_back({window.ranked[i].rank * window.massShare, k, i});
    }
    std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) { return a.rank > b.rank; });
    for (size_t n = 0; n < choices.size() && static_cast<int32_t>(n) < refinedWindowCandidates; ++n) {
        SearchedWindow& window = pool.windows[choices[n].window];
        RefineCandidate(window.picture, window.samples, window.traits, window.ranked[choices[n].index]);
    }
    // The windows are all in place: the pool may point into them now.
    for (const SearchedWindow& window : pool.windows) {
        for (const Candidate& c : window.ranked) {
            pool.candidates.push_back(
                {&c, &window.picture, &window.samples, OnWhole(window.picture, whole, c.line), PooledRank(window, c, wholeBest)});
        }
    }
    // Stable: of equal ranks the whole picture's come first, its best before every window's.
    std::stable_sort(pool.candidates.begin(), pool.candidates.end(),
                     [](const PooledCandidate& a, const PooledCandidate& b) { return a.rank > b.rank; });
    return pool;
}

}  // namespace freesearch
