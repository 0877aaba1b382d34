/*
 * Reorders the search's kept axes using the shipped network together with the search's own
 * confidence. JudgeAxes asks the network for a logit on each of the first judgedAxes axes.
 * MixedScore turns that logit and the axis's confidence into z-scores and blends them by the
 * mixing share, and MixedConfidence maps the blend through a logistic calibration. Judged axes are
 * sorted by the blended score, and the rest follow in search order.
 */
#include "freesearch/judged_axes.h"

#include <algorithm>
#include <numeric>

#include "freesearch/ranker.h"
#include "judge/judge.h"

namespace freesearch {
namespace {

// The search's confidence is taken as a logit no larger than this either way.
constexpr double largestConfidenceLogit = 12.0;

}  // namespace

double MixedScore(const judge::Mixing& m, double logit, double confidence) {
    const double p = std::clamp(confidence, 1e-6, 1.0 - 1e-6);
    // Clamping p keeps the log finite: a confidence of 1 becomes 1 - 1e-6, whose logit of about
    // 13.8 is then capped at 12.
    const double confidenceLogit = std::clamp(PortableLog(p / (1.0 - p)), -largestConfidenceLogit, largestConfidenceLogit);
    const double network = (logit - m.logitMean) / m.logitDeviation;
    const double search = (confidenceLogit - m.confidenceMean) / m.confidenceDeviation;
    return m.mix * network + (1.0 - m.mix) * search;
}

double MixedConfidence(const judge::Mixing& m, double score) {
    return 1.0 / (1.0 + PortableExp(-(m.calibrationIntercept + m.calibrationSlope * score)));
}

void JudgeAxes(const PixelImage& image, std::vector<FreeAxis>& axes) {
    const Result<judge::Network>& network = judge::ShippedNetwork();
    if (!network || axes.empty()) return;
    const judge::Mixing& mixing = network->mixing;
    // With 3 axes all 3 are judged; with 20, the first 8 are.
    const size_t judged = std::min(axes.size(), judgedAxes);
    judge::PictureJudge judge(*network, image);
    std::vector<double> scores(judged);
    for (size_t i = 0; i < judged; ++i) {
        const FreeAxis& a = axes[i];
        scores[i] = MixedScore(mixing, judge.Logit(a.x1, a.y1, a.x2, a.y2), a.confidence);
    }
    std::vector<size_t> order(judged);
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable: of equal scores the search's order stands.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });
    std::vector<FreeAxis> sorted;
    sorted.reserve(axes.size());
    double least = 1.0;
    for (const size_t i : order) {
        sorted.push_back(axes[i]);
        sorted.back().confidence = static_cast<float>(MixedConfidence(mixing, scores[i]));
        least = std::min(least, static_cast<double>(sorted.back().confidence));
    }
    for (size_t i = judged; i < axes.size(); ++i) {
        sorted.push_back(axes[i]);
        // Capping by the lowest judged confidence keeps unjudged axes from looking likelier than
        // judged ones.
        sorted.back().confidence = std::min(sorted.back().confidence, static_cast<float>(least));
    }
    axes = std::move(sorted);
}

}  // namespace freesearch
