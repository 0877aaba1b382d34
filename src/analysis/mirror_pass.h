// One scoring pass of the axis search with the axis's constants hoisted and the directions memoised.
// Gives exactly the count of the straightforward pass (a ReflectPoint per tested point).
#pragma once

#include <cstdint>

#include "analysis.h"
#include "direction_cache.h"
#include "geometry_internal.h"

// Which code tests the points: the widest the processor offers, or the plain scalar loop (which every
// x86-64 runs, and which the tests compare with the vector path).
enum class MirrorPassPath { fastest, scalar };

// When a pass ends early. `exactCount` is the stop of CountMirrorHits: once the misses leave fewer than
// `best` possible hits; the count returned is then exactly that of the straightforward pass. The search
// also uses `cannotWin`, which adds a second stop, once the hits so far plus every untested point come
// to no more than `best`: such a pass can no longer replace the best, and its count (at most `best`) is
// not used, so which line wins, and with how many hits, stays the same.
enum class PassStop { exactCount, cannotWin };

int32_t CountMirrorHitsAcross(const AnalysisState& state, const ReflectionAxis& axis, int32_t best, PassStop stop,
                              DirectionCache& cache, MirrorPassPath path = MirrorPassPath::fastest);
