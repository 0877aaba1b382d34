// Fuzzes the PNG decoder alone, whatever the first bytes say: the content dispatch would send
// most mutated inputs elsewhere, and the decoder must refuse anything it is handed cleanly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "platform/decode/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // Every pixel, upright; then reduced to a few pixels, through the reduced reading paths.
    DecodeOptions options;
    options.upright = true;
    CheckDecodeResult(DecodePng(bytes, options));
    options.leastLongerSide = reducedSide;
    CheckDecodeResult(DecodePng(bytes, options));
    return 0;
}
