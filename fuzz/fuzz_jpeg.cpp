// Fuzzes the JPEG decoder alone, whatever the first bytes say: the content dispatch would send
// most mutated inputs elsewhere, and the decoder must refuse anything it is handed cleanly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "platform/decode/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // Every pixel, upright; then reduced to a few pixels, through the reduced reading paths.
    DecodeOptions options;
    options.upright = true;
    const Result<DecodedPicture> inOne = DecodeJpeg(bytes, options);
    CheckDecodeResult(inOne);
    // A picture large enough to be decoded in parts must come out of them the same.
    if (inOne && int64_t{inOne->fullWidth} * inOne->fullHeight >= int64_t{1} << 21) {
        options.threads = largestJpegParts;
        const Result<DecodedPicture> inParts = DecodeJpeg(bytes, options);
        if (!inParts || inParts->picture.pixels != inOne->picture.pixels) __builtin_trap();
        options.threads = 1;
    }
    options.leastLongerSide = reducedSide;
    CheckDecodeResult(DecodeJpeg(bytes, options));
    return 0;
}
