// The TGA decoder (written here): colour-mapped (types 1 and 9), true-colour (2 and 10) and grey
// (3 and 11) pictures, plain or run-length.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"
#include "platform/decode/options.h"

// TGA has no signature: true only when the 18-byte header passes a strict check of every field and
// the file is long enough for the data it declares, so no other kind of file is taken for one.
bool LooksLikeTga(std::span<const uint8_t> bytes);

// True when the 18-byte header passes the same strict check, whatever follows it: a TGA cut short.
// Tried only after every format with a signature has declined the bytes, so that a cut TGA is
// reported as one without any other file being taken for a TGA.
bool LooksLikeTgaHeader(std::span<const uint8_t> bytes);

// Every pixel.
DecodeResult DecodeTga(std::span<const uint8_t> bytes);
// As the options ask: reduced (a TGA carries no orientation).
Result<DecodedPicture> DecodeTga(std::span<const uint8_t> bytes, const DecodeOptions& options);
