// The JPEG decoder, over libjpeg's version-62 interface.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"
#include "platform/decode/options.h"

// True when the bytes begin with a JPEG start-of-image marker.
bool LooksLikeJpeg(std::span<const uint8_t> bytes);

// Every pixel, as stored.
DecodeResult DecodeJpeg(std::span<const uint8_t> bytes);
// As the options ask: turned upright, reduced.
Result<DecodedPicture> DecodeJpeg(std::span<const uint8_t> bytes, const DecodeOptions& options);
