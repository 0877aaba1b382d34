// The scoring pass: mirror every second edge point across a fixed axis and count the mirrors that land
// on edge points, stopping once the pass can no longer beat `best`. Per point only the foot, the
// distance and the mirror are computed; the axis's trigonometry is hoisted and the direction memoised.
// Which loop runs is PlanPass's choice (pass_plan.h); the AVX2 loops take the points in steps, and the
// scalar loop here finishes the pass or, at the scalar level, runs it all.
#include "mirror_pass.h"

#include "mirror_pass_internal.h"
#include "pass_bound.h"
#include "pass_plan.h"
#include "vector_level.h"

namespace {

// The directions worked out afresh for every point, with no memo to hold: the same values the memo
// gives (it stores exactly these).
struct FreshTurns {
    DirectionTurn Get(int32_t dx, int32_t dy) const { return TurnTowards(dx, dy); }
};

template <typename Turns>
PointF MirrorCached(const ReflectionAxis& axis, int32_t px, int32_t py, Turns& cache) {
    if (axis.footCase == FootCase::parallel) {
        return PointF{static_cast<float>(px), static_cast<float>(py)};
    }
    const PointF foot = FootOnAxis(axis, px, py);
    const int32_t footX = static_cast<int32_t>(foot.x);
    const int32_t footY = static_cast<int32_t>(foot.y);
    return MirrorFromFoot(px, py, foot, cache.Get(footX - px, footY - py));
}

// Tests the points from tally.next on, one at a time, in list order, with directions from `cache`
// (the memo, or FreshTurns).
template <typename Turns>
void FinishPass(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, const PassLimit& limit, Turns& cache,
                PassTally& t) {
    const int32_t tested = TestedPoints(s);
    const float side = static_cast<float>(s.side);
    for (int32_t k = t.next; k <= s.lastEdge; k += 2) {
        const PointF m = MirrorCached(axis, s.edgeX[static_cast<size_t>(k)], s.edgeY[static_cast<size_t>(k)], cache);
        // Bounds on the untruncated coordinates, all four strict.
        if (m.x > 0.0f && m.x < side && m.y > 0.0f && m.y < side) {
            if (s.edge.IsEdgePoint(static_cast<int32_t>(m.x), static_cast<int32_t>(m.y))) {
                ++t.hits;
            } else {
                ++t.misses;
            }
        }
        if (ExactStop(tested, t.misses, best) || CannotWin(s, limit, t.hits, k + 2, best)) {
            t.stopped = true;
            return;
        }
    }
}

}  // namespace

int32_t CountMirrorHitsFresh(const AnalysisState& s, const ReflectionAxis& axis, int32_t best) {
    PassTally t;
    FreshTurns turns;
    FinishPass(s, axis, best, PassLimit{}, turns, t);
    return t.hits;
}

int32_t CountMirrorHitsAcross(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, PassStop stop,
                              DirectionCache& cache, VectorLevel level, const int32_t* possibleFromColumn, PassTiles* tiles) {
    const PassLimit limit{stop == PassStop::cannotWin, stop == PassStop::cannotWin ? possibleFromColumn : nullptr};
    cache.FollowAxis(axis.cosBeta, axis.sinBeta);
    // A pass that cannot win from the start is not run at all; its count (0) is at most `best`.
    if (s.lastEdge >= 0 && CannotWin(s, limit, 0, 0, best)) {
        return 0;
    }
    const PassPlan plan = PlanPass(axis, stop, level, tiles != nullptr);
    const int32_t latticeCentre = plan.lattice == LatticeMirror::acrossColumn ? axis.cx : axis.cy;
    switch (plan.loop) {
#if ZORVA_AVX2_BUILT
        case PassLoop::latticeTiles:
            return LatticePassTiledAvx2(s, plan.lattice, latticeCentre, best, *tiles);
        case PassLoop::tiles:
            return TiledPassAvx2(s, axis, best, *tiles, cache);
#else
        case PassLoop::tiles:  // the tiled loops are planned at the AVX2 level only
            break;
        case PassLoop::latticeTiles:
#endif
        case PassLoop::latticeList:
            return LatticePass(s, plan.lattice, latticeCentre, best, limit, plan.vectorStart);
        case PassLoop::list:
            break;
    }
    PassTally t;
#if ZORVA_AVX2_BUILT
    if (plan.vectorStart) t = StartPassAvx2(s, axis, best, limit, cache);
#endif
    if (!t.stopped) {
        FinishPass(s, axis, best, limit, cache, t);
    }
    return t.hits;
}
