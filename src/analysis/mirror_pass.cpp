// The scoring pass: mirror every second edge point across a fixed axis and count the mirrors that land
// on edge points, stopping once the pass can no longer beat `best`. Per point only the foot, the
// distance and the mirror are computed; the axis's trigonometry is hoisted and the direction memoised.
// The widest vector loop the processor offers (chosen at run time; the build stays plain x86-64) takes
// the points in steps, and the scalar loop here finishes the pass or runs it all on other processors.
#include "mirror_pass.h"


#include "cpu_features.h"
#include "mirror_pass_internal.h"
#include "pass_bound.h"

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
    const int32_t reachable = s.lastEdge / 2;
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
        if (reachable - t.misses < best || CannotWin(s, limit, t.hits, k + 2, best)) {
            t.stopped = true;
            return;
        }
    }
}

// The search's pass across a lattice axis (LatticeMirrorOf): every mirror a pixel, found with two
// integer operations. With AVX2 the points go eight at a time first. Tests its stops after every
// sixteen points only (eight with AVX2), which merely stops later.
int32_t LatticePass(const AnalysisState& s, LatticeMirror lattice, int32_t c, int32_t best, const PassLimit& limit) {
    const int32_t reachable = s.lastEdge / 2;
    const int32_t* xs = s.edgeX.data();
    const int32_t* ys = s.edgeY.data();
    const uint32_t side = static_cast<uint32_t>(s.side);
    const bool acrossColumn = lattice == LatticeMirror::acrossColumn;
    const PassTally start = HasAvx2() ? StartLatticePassAvx2(s, lattice, c, best, limit) : PassTally{};
    if (start.stopped) {
        return start.hits;
    }
    int32_t hits = start.hits;
    int32_t misses = start.misses;
    for (int32_t k = start.next; k <= s.lastEdge; k += 2) {
        const int32_t x = acrossColumn ? 2 * c - xs[k] : xs[k];
        const int32_t y = acrossColumn ? ys[k] : 2 * c - ys[k];
        // 0 < x, y < side, as unsigned comparisons of x - 1 and y - 1 with side - 1.
        if (static_cast<uint32_t>(x - 1) < side - 1 && static_cast<uint32_t>(y - 1) < side - 1) {
            const int32_t hit = s.edge.IsEdgePoint(x, y) ? 1 : 0;
            hits += hit;
            misses += 1 - hit;
        }
        if ((k & 31) == 30 && (reachable - misses < best || CannotWin(s, limit, hits, k + 2, best))) {
            return hits;
        }
    }
    return hits;
}

}  // namespace

int32_t CountMirrorHitsFresh(const AnalysisState& s, const ReflectionAxis& axis, int32_t best) {
    PassTally t;
    FreshTurns turns;
    FinishPass(s, axis, best, PassLimit{}, turns, t);
    return t.hits;
}

int32_t CountMirrorHitsAcross(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, PassStop stop,
                              DirectionCache& cache, MirrorPassPath path, const int32_t* possibleFromColumn, PassTiles* tiles) {
    const PassLimit limit{stop == PassStop::cannotWin, stop == PassStop::cannotWin ? possibleFromColumn : nullptr};
    PassTally t;
    cache.FollowAxis(axis.cosBeta, axis.sinBeta);
    // A pass that cannot win from the start is not run at all; its count (0) is at most `best`.
    if (s.lastEdge >= 0 && CannotWin(s, limit, 0, 0, best)) {
        return 0;
    }
    // The search's passes across the upright and level axes need no arithmetic of floats at all.
    if (stop == PassStop::cannotWin && path != MirrorPassPath::scalar) {
        const LatticeMirror lattice = LatticeMirrorOf(axis);
        if (lattice != LatticeMirror::none && tiles != nullptr && HasAvx2()) {
            return LatticePassTiledAvx2(s, lattice, lattice == LatticeMirror::acrossColumn ? axis.cx : axis.cy, best, *tiles);
        }
        if (lattice != LatticeMirror::none) {
            return LatticePass(s, lattice, lattice == LatticeMirror::acrossColumn ? axis.cx : axis.cy, best, limit);
        }
    }
    const bool footOnAxis = axis.footCase == FootCase::general || axis.footCase == FootCase::lineOneVertical;
    if (tiles != nullptr && stop == PassStop::cannotWin && path != MirrorPassPath::scalar && footOnAxis && FootIsExact(axis) &&
        HasAvx2()) {
        return TiledPassAvx2(s, axis, best, *tiles, cache);
    }
    if (path == MirrorPassPath::fastest && footOnAxis && HasAvx512()) {
        t = StartPassAvx512(s, axis, best, limit, cache);
    } else if (path != MirrorPassPath::scalar && footOnAxis && HasAvx2()) {
        t = StartPassAvx2(s, axis, best, limit, cache);
    }
    if (!t.stopped) {
        FinishPass(s, axis, best, limit, cache, t);
    }
    return t.hits;
}

