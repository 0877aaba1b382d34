// What every harness asks of a decoder's answer beyond "no crash": a picture whose pixel count
// matches its sides, or a problem with a phrase naming its reason.
#pragma once

#include <cstdint>

#include "platform/decode.h"

inline void CheckDecodeResult(const DecodeResult& result) {
    if (!result) {
        if (result.Error().phrase.empty()) __builtin_trap();  // a refusal must name its reason
        return;
    }
    const PixelImage& picture = *result;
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
