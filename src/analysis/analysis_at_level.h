// The edge map and the search at a given vector level, so the tests can run each at every level the
// processor has; BuildEdgeMap and SearchSymmetryAxis run them at the best one (BestVectorLevel).
#pragma once

#include <cstdint>

#include "analysis.h"
#include "vector_level.h"

Result<void> BuildEdgeMapAt(AnalysisState& state, const PixelImage& image, int32_t side, VectorLevel level);
AxisSearchResult SearchSymmetryAxisAt(const AnalysisState& state, VectorLevel level);
