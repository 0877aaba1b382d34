// One scoring pass of the axis search with the axis's constants hoisted and the directions memoised.
// Gives exactly the count of the reference pass (a ReflectPoint per tested point).
#pragma once

#include <cstdint>

#include "analysis.h"
#include "direction_cache.h"
#include "geometry_internal.h"
#include "pass_plan.h"
#include "vector_level.h"

// One pass at a vector level, with the stop `stop` (pass_plan.h); the loop is PlanPass's choice.
//
// `possibleFromColumn` (used with PassStop::cannotWin only, may be null): for each column x with points,
// how many sampled points in columns x and beyond can have their mirror inside the square; it tightens
// the search's stop from "every untested point could still hit" to "every one of these could".
//
// `tiles` (used with PassStop::cannotWin only, may be null): the search's tiles of the same state. With
// them, a pass at the AVX2 level whose axis allows it goes tile by tile instead (see pass_tiles.h),
// and the column bound is not needed.
struct PassTiles;
int32_t CountMirrorHitsAcross(const AnalysisState& state, const ReflectionAxis& axis, int32_t best, PassStop stop,
                              DirectionCache& cache, VectorLevel level, const int32_t* possibleFromColumn = nullptr,
                              PassTiles* tiles = nullptr);

// The exact pass (PassStop::exactCount) at the scalar level with every direction worked out afresh:
// no memo to allocate, for a single pass outside a search.
int32_t CountMirrorHitsFresh(const AnalysisState& state, const ReflectionAxis& axis, int32_t best);
