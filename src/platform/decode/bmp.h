// The BMP decoder (written here): uncompressed Windows and OS/2 bitmaps.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"

// True when the bytes begin as a BMP file ("BM").
bool LooksLikeBmp(std::span<const uint8_t> bytes);

DecodeResult DecodeBmp(std::span<const uint8_t> bytes);
