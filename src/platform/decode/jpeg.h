// The JPEG decoder, over libjpeg's version-62 interface.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"

// True when the bytes begin with a JPEG start-of-image marker.
bool LooksLikeJpeg(std::span<const uint8_t> bytes);

DecodeResult DecodeJpeg(std::span<const uint8_t> bytes);
