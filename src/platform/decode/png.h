// The PNG decoder, over libpng 1.6.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"

// True when the bytes begin with the 8-byte PNG signature.
bool LooksLikePng(std::span<const uint8_t> bytes);

DecodeResult DecodePng(std::span<const uint8_t> bytes);
