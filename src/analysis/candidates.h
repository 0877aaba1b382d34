// The 50 candidate axes in the order the search tries them, and the choice of the winner: written once
// for the reference analysis and the fast one, which differ only in how they score a candidate.
#pragma once

#include <cstdint>

#include "analysis.h"
#include "angles.h"

// Scores every candidate with `score(cx, cy, angle, best)`, the hits of the pass across the line through
// (cx, cy) at angle given the best so far, and returns the winner. Both loops test at the end of each
// iteration, in 32-bit float angles, exactly as the candidate order requires: theta 90..130, phi theta
// down to theta - 40; for each phi the row pass (through (pivot, third) at phi), then the column pass
// (the row pass with x and y exchanged). Ties keep the earlier candidate.
template <typename Score>
AxisSearchResult SearchCandidates(int32_t side, int32_t third, Score&& score) {
    int32_t best = 0;
    PointF bestCentre{0.0f, static_cast<float>(third)};
    float bestAngle = 0.0f;
    const auto keep = [&](int32_t hits, PointF centre, float angle) {
        if (hits > best) {
            best = hits;
            bestCentre = centre;
            bestAngle = angle;
        }
    };
    float theta = 90.0f;
    do {
        const float pivot = static_cast<float>(third + TanDegrees(static_cast<double>(theta) - 90.0) * (side / 3.0));
        const int32_t pivotPixel = static_cast<int32_t>(pivot);
        const float lowestPhi = static_cast<float>(static_cast<double>(theta) - 45.0);
        float phi = theta;
        do {
            keep(score(pivotPixel, third, phi, best), PointF{pivot, static_cast<float>(third)}, phi);
            const float columnAngle = static_cast<float>(90.0 - static_cast<double>(phi));
            keep(score(third, pivotPixel, columnAngle, best), PointF{static_cast<float>(third), pivot}, columnAngle);
            phi = static_cast<float>(static_cast<double>(phi) - angleStep);
        } while (phi >= lowestPhi);
        theta = static_cast<float>(static_cast<double>(theta) + angleStep);
    } while (theta <= 135.0f);
    return AxisSearchResult{SegmentThrough(bestCentre, bestAngle), bestCentre, bestAngle, best};
}
