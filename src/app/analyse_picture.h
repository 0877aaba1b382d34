// One picture's analysis as the window times it: the side taken from the width, the edge map, the axis
// search, and a clock reading right before and right after. The window and zorva-axis both run it, each
// with its own clock (the analysis layer itself never reads one).
#pragma once

#include <cstdint>
#include <type_traits>

#include "analysis/analysis.h"
#include "base/pixel_image.h"
#include "base/result.h"

// What came out of one analysis, with the two clock readings around it.
template <typename Reading>
struct PictureAnalysis {
    int32_t side = 0;
    AxisSearchResult search;
    int32_t edgePoints = 0;
    Reading start{};
    Reading end{};
};

// Rebuilds `state` from `image` and searches its axis. `readClock` is read once right before the edge
// map and once right after the search, so the interval covers exactly the analysis: nothing of the
// decoding before or the drawing after. A picture that cannot be analysed (its width over the limit)
// gives the edge map's problem, and the state is left empty.
template <typename ReadClock>
auto AnalysePicture(AnalysisState& state, const PixelImage& image, ReadClock&& readClock)
    -> Result<PictureAnalysis<std::invoke_result_t<ReadClock&>>> {
    PictureAnalysis<std::invoke_result_t<ReadClock&>> analysis;
    analysis.side = PixelImageWidth(image);
    analysis.start = readClock();
    if (Result<void> built = BuildEdgeMap(state, image, analysis.side); !built) {
        return built.Error();
    }
    analysis.search = SearchSymmetryAxis(state);
    analysis.end = readClock();
    analysis.edgePoints = state.lastEdge + 1;
    return analysis;
}
