// The symmetry-axis search: 50 candidate lines, each scored by mirroring every second edge point.
#include <array>
#include <cmath>

#include "analysis.h"
#include "analysis_at_level.h"
#include "candidates.h"
#include "direction_cache.h"
#include "geometry_internal.h"
#include "mirror_pass.h"
#include "pass_bound.h"
#include "pass_plan.h"
#include "pass_stops.h"
#include "pass_tiles.h"

int32_t CountMirrorHits(const AnalysisState& s, int32_t cx, int32_t cy, float angle, int32_t best) {
    // One pass on its own, ended by the exact stop (ExactStop), so its count is the reference pass's; the
    // directions are worked out afresh rather than memoised, so a call allocates nothing.
    return CountMirrorHitsFresh(s, MakeReflectionAxis(cx, cy, angle), best);
}

namespace {

// The search tries the same 18 axis angles in every picture (row passes 50 to 130 degrees, column passes
// -40 to 40), and everything about mirroring across an axis but its centre depends on the angle alone:
// those constants are worked out once, the first time they are needed, not 50 times per picture.
// Indexed by the angle's step from -40 (the angles are whole multiples of the step).
constexpr int32_t candidateAngles = 18;

float CandidateAngle(int32_t index) { return -40.0f + angleStep * static_cast<float>(index); }

// The axis through (cx, cy) at one of the candidate angles: MakeReflectionAxis(cx, cy, angle), with the
// constants that do not depend on the centre taken from the table.
ReflectionAxis CandidateAxis(int32_t cx, int32_t cy, float angle) {
    static const std::array<ReflectionAxis, candidateAngles> axes = [] {
        std::array<ReflectionAxis, candidateAngles> made;
        for (int32_t i = 0; i < candidateAngles; ++i) {
            made[static_cast<size_t>(i)] = MakeReflectionAxis(0, 0, CandidateAngle(i));
        }
        return made;
    }();
    const int32_t index = (static_cast<int32_t>(angle) + 40) / static_cast<int32_t>(angleStep);
    if (index < 0 || index >= candidateAngles || CandidateAngle(index) != angle) {
        return MakeReflectionAxis(cx, cy, angle);  // not one of the search's angles
    }
    ReflectionAxis axis = axes[static_cast<size_t>(index)];
    axis.cx = cx;
    axis.cy = cy;
    return axis;
}

}  // namespace

AxisSearchResult SearchSymmetryAxisAt(const AnalysisState& s, VectorLevel level) {
    // One memo for all 50 passes: a direction depends only on its two differences, whatever the axis,
    // and the same axis angles recur for every outer angle.
    DirectionCache cache(s.side, TestedPoints(s));
    PassTiles tiles;
    const bool tiled = TilesPay(s, level);
    if (tiled) {
        BuildPassTiles(s, tiles);
    }
    const std::vector<int32_t> columnStarts = ColumnStarts(s);
    std::vector<int32_t> possible;
    const auto score = [&](int32_t cx, int32_t cy, float angle, int32_t best) {
        const ReflectionAxis axis = CandidateAxis(cx, cy, angle);
        const SearchPassAid aid = AidForSearchPass(tiled, tiled && tiles.cellsPay, ColumnBoundPays(s, best));
        const int32_t* bound = aid.columnBound ? PossibleHitsFromColumn(s, axis, columnStarts, possible) : nullptr;
        return CountMirrorHitsAcross(s, axis, best, PassStop::cannotWin, cache, level, bound, aid.tiles ? &tiles : nullptr);
    };
    return SearchCandidates(s.side, s.third, score);
}

AxisSearchResult SearchSymmetryAxis(const AnalysisState& s) { return SearchSymmetryAxisAt(s, BestVectorLevel()); }

AxisSegment FindSymmetryAxis(const AnalysisState& s) { return SearchSymmetryAxis(s).axis; }
