// The edge map builder with a choice of code path, so the tests can compare the vector path with the
// scalar one that every x86-64 runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis.h"

enum class EdgeMapPath { fastest, scalar };

Result<void> BuildEdgeMapWith(AnalysisState& state, const PixelImage& image, int32_t side, EdgeMapPath path);
