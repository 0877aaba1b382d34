// The symmetry-axis search: 50 candidate lines, each scored by mirroring every second edge point.
#include <array>
#include <cmath>

#include "analysis.h"
#include "candidates.h"
#include "cpu_features.h"
#include "direction_cache.h"
#include "geometry_internal.h"
#include "mirror_pass.h"
#include "pass_bound.h"
#include "pass_tiles.h"

int32_t CountMirrorHits(const AnalysisState& s, int32_t cx, int32_t cy, float angle, int32_t best) {
    // A pass tests at most lastEdge / 2 + 1 points; once the misses leave fewer than `best` possible
    // hits, it cannot win and stops. This never changes which line wins.
    // One pass on its own: the directions are worked out afresh rather than memoised, so a call
    // allocates nothing.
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

AxisSearchResult SearchSymmetryAxis(const AnalysisState& s) {
    // One memo for all 50 passes: a direction depends only on its two differences, whatever the axis,
    // and the same axis angles recur for every outer angle.
    DirectionCache cache(s.side, s.lastEdge / 2 + 1);
    // With AVX2 the passes go tile by tile (pass_tiles.h), but for those that the column bound cuts short
    // where the hit cells cannot: on pictures with edge points nearly everywhere, once the best is a
    // good share of the points.
    // Small pictures sit in the cache whatever the order; there the tiles only pay for their hit
    // cells, and not when the edge points outnumber the cells (of 4 x 4 positions) several times over:
    // then nearly every cell is set.
    PassTiles tiles;
    const int64_t cells = (static_cast<int64_t>(s.side) / 4 + 1) * (static_cast<int64_t>(s.edge.MaskRows()) / 4 + 1);
    const bool tiled = HasAvx2() && (s.side >= 1024 || static_cast<int64_t>(s.lastEdge) + 1 < 4 * cells);
    if (tiled) {
        BuildPassTiles(s, tiles);
    }
    const std::vector<int32_t> columnStarts = ColumnStarts(s);
    std::vector<int32_t> possible;
    const auto score = [&](int32_t cx, int32_t cy, float angle, int32_t best) {
        const ReflectionAxis axis = CandidateAxis(cx, cy, angle);
        // The bound of the points that can still mirror where a hit is possible ends a pass once the
        // hits so far and those points come to no more than the best: it cuts a pass short only where the
        // best is a good share of them. They are about the tested points times the share of the
        // square's rows the picture has (the mirrors that fall into the rows it lacks can never hit);
        // while the best is under half of that, the bound ends a pass at best a little before its end,
        // and costs a look at every column. Either way the winner is the same.
        const int64_t tested = s.lastEdge / 2 + 1;
        const bool boundPays = 2 * static_cast<int64_t>(best) * s.side >= tested * s.edge.MaskRows();
        if (boundPays && !(tiled && tiles.cellsPay)) {
            return CountMirrorHitsAcross(s, axis, best, PassStop::cannotWin, cache, MirrorPassPath::fastest,
                                         PossibleHitsFromColumn(s, axis, columnStarts, possible));
        }
        return CountMirrorHitsAcross(s, axis, best, PassStop::cannotWin, cache, MirrorPassPath::fastest, nullptr,
                                     tiled ? &tiles : nullptr);
    };

    return SearchCandidates(s.side, s.third, score);
}

AxisSegment FindSymmetryAxis(const AnalysisState& s) { return SearchSymmetryAxis(s).axis; }
