// What every harness asks of a decoder's answer beyond "no crash": a picture whose pixel count
// matches its sides, or a problem with a phrase naming its reason.
#pragma once

#include <cstdint>

#include "platform/decode.h"

// The longer side the harnesses ask a reduced decode for: small, so most fuzzed pictures reduce.
inline constexpr int32_t reducedSide = 3;

inline void CheckPicture(const PixelImage& picture) {
    if (picture.width <= 0 || picture.height <= 0) __builtin_trap();
    if (picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        __builtin_trap();
    }
    // Pictures without an alpha channel are stored opaque.
    if (!picture.hasAlpha) {
        for (uint32_t pixel : picture.pixels) {
            if ((pixel >> 24) != 0xFF) __builtin_trap();
        }
    }
}

inline void CheckDecodeResult(const DecodeResult& result) {
    if (!result) {
        if (result.Error().phrase.empty()) __builtin_trap();  // a refusal must name its reason
        return;
    }
    CheckPicture(*result);
}

// A picture decoded for a request: as above, and its full size never smaller than what it holds.
inline void CheckDecodeResult(const Result<DecodedPicture>& result) {
    if (!result) {
        if (result.Error().phrase.empty()) __builtin_trap();
        return;
    }
    CheckPicture(result->picture);
    if (result->fullWidth < result->picture.width || result->fullHeight < result->picture.height) __builtin_trap();
}
