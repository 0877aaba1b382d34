// One scoring pass of the axis search with the axis's constants hoisted and the directions memoised.
// Gives exactly the count of the straightforward pass (a ReflectPoint per tested point).
#pragma once

#include <cstdint>

#include "analysis.h"
#include "direction_cache.h"
#include "geometry_internal.h"

// Which code tests the points: the widest the processor offers (AVX-512, else AVX2), AVX2 at most, or
// the plain scalar loop that every x86-64 runs; the tests compare each with the straightforward pass.
enum class MirrorPassPath { fastest, avx2, scalar };

// When a pass ends early. `exactCount` is the stop of CountMirrorHits: once the misses leave fewer than
// `best` possible hits; the count returned is then exactly that of the straightforward pass. The search
// also uses `cannotWin`, which adds a second stop, once the hits so far plus every untested point come
// to no more than `best`: such a pass can no longer replace the best, and its count (at most `best`) is
// not used, so which line wins, and with how many hits, stays the same.
enum class PassStop { exactCount, cannotWin };

// `possibleFromColumn` (used with PassStop::cannotWin only, may be null): for each column x with points, how many
// sampled points in columns x and beyond can have their mirror inside the square; it tightens the
// search's stop from "every untested point could still hit" to "every one of these could".
//
// `tiles` (used with PassStop::cannotWin only, may be null): the search's tiles of the same state. With
// them, a pass on the vector path whose axis allows it goes tile by tile instead (see pass_tiles.h),
// and the column bound is not needed.
struct PassTiles;
int32_t CountMirrorHitsAcross(const AnalysisState& state, const ReflectionAxis& axis, int32_t best, PassStop stop,
                              DirectionCache& cache, MirrorPassPath path = MirrorPassPath::fastest,
                              const int32_t* possibleFromColumn = nullptr, PassTiles* tiles = nullptr);

// The exact pass (PassStop::exactCount) on the scalar path with every direction worked out afresh:
// no memo to allocate, for a single pass outside a search.
int32_t CountMirrorHitsFresh(const AnalysisState& state, const ReflectionAxis& axis, int32_t best);
