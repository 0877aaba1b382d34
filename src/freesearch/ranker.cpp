#include "freesearch/ranker.h"

#include <algorithm>
#include <cmath>

#include "freesearch/free_math.h"
#include "freesearch/ranker_weights.h"
#include "freesearch/search_parts.h"

namespace freesearch {

const char* const rankFeatureNames[rankFeatureCount] = {
    "score", "region_score", "off_axis_score", "mirrored_share", "upright", "level", "off_centre", "support_share",
    "support_length", "relative_score", "relative_region", "relative_vote", "middle_off_centre",
};

namespace {

// 1 within `full` degrees of `towards` (the normal's direction), falling to 0 at `none` degrees.
double Near(double normal, double towards, double full, double none) {
    double apart = std::fabs(normal - towards);
    if (apart > 90.0) apart = 180.0 - apart;
    if (apart <= full) return 1.0;
    if (apart >= none) return 0.0;
    return (none - apart) / (none - full);
}

}  // namespace

RankFeatures MeasureCandidate(const WorkingPicture& w, const Line& line, const MatchDetails& d, const CandidateTraits& t,
                              const PictureTraits& p) {
    double s, c;
    SinCosDeg(line.normal, s, c);
    const double halfW = (w.width - 1) * 0.5, halfH = (w.height - 1) * 0.5;
    // How far the line sits from the picture's centre, as a share of the way to the picture's edge
    // across the line.
    const double across = std::fabs(c) * halfW + std::fabs(s) * halfH;
    const double offCentre = across > 0.0 ? std::min(1.0, std::fabs(line.offset) / across) : 0.0;
    // The chord of the line inside the picture, for the share its support covers.
    const double along = std::fabs(s) * halfW + std::fabs(c) * halfH;
    const double chord = 2.0 * along * std::sqrt(std::max(0.0, 1.0 - offCentre * offCentre));
    const double support = std::max(0.0, d.supportTo - d.supportFrom);
    const double diagonal = std::sqrt(static_cast<double>(w.width) * w.width + static_cast<double>(w.height) * w.height);
    RankFeatures f{};
    f[0] = d.score;
    f[1] = d.regionScore;
    f[2] = d.offAxisScore;
    f[3] = d.mirroredShare;
    // The normal of an upright axis points along x (0 degrees), of a level one along y (90).
    f[4] = Near(line.normal, 0.0, 3.0, 10.0);
    f[5] = Near(line.normal, 90.0, 3.0, 10.0);
    f[6] = offCentre;
    f[7] = chord > 0.0 ? std::min(1.0, support / chord) : 0.0;
    f[8] = diagonal > 0.0 ? support / diagonal : 0.0;
    const auto relative = [](double value, double best) { return best > 0.0 ? std::min(1.5, value / best) : 0.0; };
    f[9] = relative(d.score, p.bestScore);
    f[10] = relative(d.regionScore, p.bestRegionScore);
    f[11] = relative(t.vote, p.bestVote);
    // The middle of the support, how far from the picture's centre as a share of half the diagonal.
    const double middle = 0.5 * (d.supportFrom + d.supportTo);
    const double mx = line.offset * c - middle * s, my = line.offset * s + middle * c;
    f[12] = diagonal > 0.0 ? std::min(1.0, std::sqrt(mx * mx + my * my) / (0.5 * diagonal)) : 0.0;
    return f;
}

double RankValue(const RankFeatures& f) { return f[2] * (1.0 + uprightBonus * f[4]); }

double Confidence(double rankValue, double rivalRankValue) {
    // The rank's logarithm, and its margin over the best other axis of the picture, both bounded so
    // that a picture with no gradients or a single candidate still gets a finite judgement.
    const double value = std::max(rankValue, smallestRank);
    const double rival = std::max(rivalRankValue, smallestRank);
    const double margin = std::clamp(PortableLog(value / rival), -largestMargin, largestMargin);
    return 1.0 / (1.0 + PortableExp(-(confidenceIntercept + confidenceSlope * PortableLog(value) + marginSlope * margin)));
}

double PortableLog(double x) {
    if (!(x > 0.0)) return -745.0;
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)), log m = 2 atanh((m - 1) / (m + 1)) by its series.
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752440) m *= 2.0, --e;
    const double z = (m - 1.0) / (m + 1.0), z2 = z * z;
    double sum = 0.0;
    for (int32_t k = 41; k >= 1; k -= 2) sum = 1.0 / k + z2 * sum;
    constexpr double ln2 = 0.69314718055994530942;
    return 2.0 * z * sum + e * ln2;
}

double PortableExp(double x) {
    if (x > 700.0) x = 700.0;
    if (x < -700.0) return 0.0;
    // e^x = 2^k e^r with |r| <= ln 2 / 2, e^r by its series.
    constexpr double ln2 = 0.69314718055994530942;
    const double k = std::floor(x / ln2 + 0.5);
    const double r = x - k * ln2;
    double term = 1.0, sum = 1.0;
    for (int32_t n = 1; n <= 20; ++n) {
        term = term * r / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

}  // namespace freesearch
