// Fuzzes the JPEG decoder alone, whatever the first bytes say: the content dispatch would send
// most mutated inputs elsewhere, and the decoder must refuse anything it is handed cleanly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "platform/decode/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Upright, so the EXIF orientation's reading and turning are fuzzed with the rest.
    DecodeOptions options;
    options.upright = true;
    CheckDecodeResult(DecodeJpeg(std::span<const uint8_t>(data, size), options));
    return 0;
}
