// The TGA decoder (written here): true-colour pictures, plain (type 2) or run-length (type 10).
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"

// TGA has no signature: true only when the 18-byte header passes a strict check of every field and
// the file is long enough for the data it declares, so no other kind of file is taken for one.
bool LooksLikeTga(std::span<const uint8_t> bytes);

DecodeResult DecodeTga(std::span<const uint8_t> bytes);
