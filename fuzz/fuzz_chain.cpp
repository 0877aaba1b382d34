// Fuzzes the whole chain a picture goes through in the tool: content dispatch and decoding, then the
// free search (any size: it works at a reduced scale), and the edge map and the axis search over the
// decoded picture. Pictures wider than analysedSideCap are
// decoded but not analysed: the analysis is quadratic in the width, and wide inputs would make each
// run take seconds without reaching any code the narrow ones miss.
#include <cstddef>
#include <cstdint>
#include <span>

#include "analysis/analysis.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "fuzz_check.h"
#include "platform/decode.h"

namespace {

constexpr int32_t analysedSideCap = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    DecodeResult decoded = DecodeImageBytes(bytes);
    CheckDecodeResult(decoded);
    if (!decoded) return 0;
    // The free search as zorva-axis runs it: on the picture decoded reduced to what it needs.
    const Result<DecodedPicture> held = DecodeImageBytesFor(bytes, {freeSearchLeastHeldSide});
    CheckDecodeResult(held);
    if (!held || held->fullWidth != decoded->width || held->fullHeight != decoded->height) __builtin_trap();
    std::vector<FreeAxis> axes = FindFreeAxes(held->picture, 3);
    PlaceOnWholePicture(axes, held->picture.width, held->picture.height, held->fullWidth, held->fullHeight);
    for (const FreeAxis& axis : axes) {
        if (!(axis.score >= 0.0f && axis.score <= 1.0f) || !(axis.angle >= 0.0f && axis.angle < 180.0f)) __builtin_trap();
    }
    if (decoded->width > analysedSideCap) return 0;
    AnalysisState state;
    if (!BuildEdgeMap(state, *decoded, decoded->width)) __builtin_trap();  // within the limit
    if (state.lastEdge < -1 || state.edgeX.size() != static_cast<size_t>(state.lastEdge + 1) ||
        state.edgeY.size() != state.edgeX.size()) {
        __builtin_trap();
    }
    for (size_t k = 0; k < state.edgeX.size(); ++k) {
        if (!state.edge.IsEdgePoint(state.edgeX[k], state.edgeY[k])) __builtin_trap();
    }
    const AxisSegment axis = FindSymmetryAxis(state);
    (void)axis;
    return 0;
}
