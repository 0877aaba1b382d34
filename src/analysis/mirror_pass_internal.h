// What the scalar and the vector scoring loops share: the tally of a pass, how a vector step's lanes
// are counted, and the loops themselves (each in its own file: list order with AVX2, tile by tile with
// AVX2, and the lattice loops).
#pragma once

#include <bit>
#include <cstdint>

#include "analysis.h"
#include "direction_cache.h"
#include "geometry_internal.h"
#include "pass_stops.h"

// How far a pass got: the counts so far, the next list index to test, and whether a stop fired.
struct PassTally {
    int32_t hits = 0;
    int32_t misses = 0;
    int32_t next = 0;
    bool stopped = false;
};

// A vector step whose points all mirror far outside the skip's region (SkipRegionFor) is counted as
// neither hit nor miss: the misses stay, and the stops are tested as after its last point. For an exact
// count the region is the square, so the step truly held neither; the exact stop depends only on the
// misses, which did not change, so it holds now only if it held before (when the pass would already
// have ended). In the search the step may have held misses (mirrors inside the square that cannot
// hit): leaving them out only ever ends a pass later, and the search's stop is safe at any test (see
// CannotWinStop). `next` is the list index of the first point after the step. True when the pass has
// ended.
inline bool EndsAfterSkippedStep(const AnalysisState& s, const PassLimit& limit, int32_t best, int32_t next, PassTally& t) {
    t.stopped = ExactStop(TestedPoints(s), t.misses, best) || CannotWin(s, limit, t.hits, next, best);
    return t.stopped;
}

// Adds one vector step's hits and misses (bit masks of its lanes, in list order) to the tally. When the
// exact stop fires within the step, only the lanes up to that point count, as if tested one by one.
// `next` is the list index of the first point after the step. True when the pass has ended.
inline bool TallyVectorStep(const AnalysisState& s, const PassLimit& limit, int32_t best, int lanes, int hitLanes, int missLanes,
                            int32_t next, PassTally& t) {
    const int32_t tested = TestedPoints(s);
    const int32_t stepMisses = std::popcount(static_cast<unsigned>(missLanes));
    // The exact stop depends only on the misses, which only grow: if it does not fire after the last
    // lane it fired after none. The search's stop is tested once, after the step (safe at any test).
    if (!ExactStop(tested, t.misses + stepMisses, best)) {
        t.hits += std::popcount(static_cast<unsigned>(hitLanes));
        t.misses += stepMisses;
        t.stopped = CannotWin(s, limit, t.hits, next, best);
        return t.stopped;
    }
    for (int lane = 0; lane < lanes; ++lane) {
        t.hits += (hitLanes >> lane) & 1;
        t.misses += (missLanes >> lane) & 1;
        if (ExactStop(tested, t.misses, best)) {
            t.stopped = true;
            return true;
        }
    }
    return false;
}

// The list-order loop with AVX2: tests the points from list index 0 in steps of four as long as whole
// steps fit before lastEdge, and returns where the scalar loop must carry on, or that the pass stopped.
// Only for the foot cases on the axis (general and line one vertical), and only at the AVX2 level.
PassTally StartPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, const PassLimit& limit,
                        DirectionCache& cache);

struct PassTiles;
// The search's pass (PassStop::cannotWin) tile by tile, four points per step with AVX2: the pass's hits,
// exact when they are above `best`, else at most `best`. Only for axes whose foot is exact and on the
// axis (FootIsExact and the general case), and only at the AVX2 level.
int32_t TiledPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, PassTiles& tiles, DirectionCache& cache);

// The search's pass across a lattice axis (LatticeMirrorOf; the mirror of (x, y) is (2 c - x, y) or
// (x, 2 c - y)) in list order, eight points per step first with `vectorStart` (AVX2). Same count as
// the reference pass when it runs to its end; either stop ends it only where the pass cannot win.
int32_t LatticePass(const AnalysisState& s, LatticeMirror lattice, int32_t c, int32_t best, const PassLimit& limit,
                    bool vectorStart);
// The same tile by tile, eight points per step with AVX2.
int32_t LatticePassTiledAvx2(const AnalysisState& s, LatticeMirror lattice, int32_t c, int32_t best, const PassTiles& tiles);
