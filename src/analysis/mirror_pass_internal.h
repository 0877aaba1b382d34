// What the scalar and the vector scoring loops share: the tally of a pass, the search's stop, and the
// vector loops themselves (each in its own file, compiled for its instruction set).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "analysis.h"
#include "direction_cache.h"
#include "geometry_internal.h"

// How far a pass got: the counts so far, the next list index to test, and whether the early stop fired.
struct PassTally {
    int32_t hits = 0;
    int32_t misses = 0;
    int32_t next = 0;
    bool stopped = false;
};

// The search's own stop (PassStop::cannotWin): true once even a hit for every untested point that can
// still land on an edge point would leave the pass at or below `best`. `next` is the list index of the
// first untested point.
//
// Why stopping is safe. Let H be the count the whole pass would end with. At the moment of a test,
// H <= hits + (hits still to come) <= hits + possible, because every hit still to come is one of the
// untested sampled points, so it is counted both by lastEdge / 2 + 1 - next / 2 (all untested sampled
// points) and by the column bound (every sampled point from the column of `next` on whose mirror can
// land on an edge point, tested ones of that column included). So each test that is true shows, on its
// own, that H <= best: the pass cannot replace the best, and its count is not used. Nothing here needs
// hits + possible to fall from one test to the next (with the column bound it does not: a hit inside
// the current column raises the sum by one), and testing less often, as the vector loops do at the end
// of each step only, merely stops later. A pass that would end above `best` never stops this way, since
// every test then sees hits + possible >= H > best, so a winning pass always gets its exact count.
struct PassLimit {
    bool cannotWin = false;
    const int32_t* possibleFromColumn = nullptr;  // see PossibleHitsFromColumn; may be absent
};

inline bool CannotWin(const AnalysisState& s, const PassLimit& limit, int32_t hits, int32_t next, int32_t best) {
    if (!limit.cannotWin) {
        return false;
    }
    int32_t possible = s.lastEdge / 2 + 1 - next / 2;
    if (limit.possibleFromColumn != nullptr && next <= s.lastEdge) {
        possible = std::min(possible, limit.possibleFromColumn[s.edgeX[static_cast<size_t>(next)]]);
    }
    return hits + possible <= best;
}

// A vector step whose points all mirror far outside the skip's region (SkipRegionFor) is counted as
// neither hit nor miss: the misses stay, and the stops are tested as after its last point. For an exact
// count the region is the square, so the step truly held neither; the exact stop depends only on the
// misses, which did not change, so it holds now only if it held before (when the pass would already
// have ended). In the search the step may have held misses (mirrors inside the square that cannot
// hit): leaving them out only ever ends a pass later, and the search's stop is safe at any test (see
// CannotWin). `next` is the list index of the first point after the step. True when the pass has ended.
inline bool EndsAfterSkippedStep(const AnalysisState& s, const PassLimit& limit, int32_t best, int32_t next, PassTally& t) {
    t.stopped = s.lastEdge / 2 - t.misses < best || CannotWin(s, limit, t.hits, next, best);
    return t.stopped;
}

// Adds one vector step's hits and misses (bit masks of its lanes, in list order) to the tally. When the
// early stop fires within the step, only the lanes up to that point count, as if tested one by one.
// `next` is the list index of the first point after the step. True when the pass has ended.
inline bool TallyVectorStep(const AnalysisState& s, const PassLimit& limit, int32_t best, int lanes, int hitLanes,
                            int missLanes, int32_t next, PassTally& t) {
    const int32_t reachable = s.lastEdge / 2;
    const int32_t stepMisses = std::popcount(static_cast<unsigned>(missLanes));
    // The exact stop depends only on the misses, which only grow: if it does not fire after the last
    // lane it fired after none. The search's stop is tested once, after the step (safe at any test).
    if (reachable - (t.misses + stepMisses) >= best) {
        t.hits += std::popcount(static_cast<unsigned>(hitLanes));
        t.misses += stepMisses;
        t.stopped = CannotWin(s, limit, t.hits, next, best);
        return t.stopped;
    }
    for (int lane = 0; lane < lanes; ++lane) {
        t.hits += (hitLanes >> lane) & 1;
        t.misses += (missLanes >> lane) & 1;
        if (reachable - t.misses < best) {
            t.stopped = true;
            return true;
        }
    }
    return false;
}

// The vector loops: they test the points from list index 0 in steps of four (AVX2) or eight (AVX-512)
// as long as whole steps fit before lastEdge, and return where the scalar loop must carry on, or that
// the pass stopped. Only for the foot cases on the axis (general and line one vertical), and only when
// the processor has the instruction set.
PassTally StartPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, const PassLimit& limit,
                        DirectionCache& cache);
PassTally StartPassAvx512(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, const PassLimit& limit,
                          DirectionCache& cache);

struct PassTiles;
// The search's pass (PassStop::cannotWin) tile by tile, four points per step with AVX2: the pass's hits,
// exact when they are above `best`, else at most `best`. Only for axes whose foot is exact and on the
// axis (FootIsExact and the general case), and only when the processor has AVX2.
int32_t TiledPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, PassTiles& tiles, DirectionCache& cache);
// The search's pass across a lattice axis (LatticeMirrorOf; the mirror of (x, y) is (2 c - x, y) or
// (x, 2 c - y)) tile by tile, eight points per step with AVX2. Same count as LatticePass when it runs
// to its end; either stop ends it only where the pass cannot win.
int32_t LatticePassTiledAvx2(const AnalysisState& s, LatticeMirror lattice, int32_t c, int32_t best, const PassTiles& tiles);
// LatticePass's start in list order, eight points per step with AVX2: returns where the scalar loop
// must carry on, or that the pass stopped (only where the pass cannot win).
PassTally StartLatticePassAvx2(const AnalysisState& s, LatticeMirror lattice, int32_t c, int32_t best, const PassLimit& limit);
