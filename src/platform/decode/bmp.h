// The BMP decoder (written here): Windows and OS/2 bitmaps, uncompressed or RLE8/RLE4, and bitmaps
// whose data is a whole JPEG or PNG file.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"
#include "platform/decode/options.h"

// True when the bytes begin as a BMP file ("BM").
bool LooksLikeBmp(std::span<const uint8_t> bytes);

// Every pixel.
DecodeResult DecodeBmp(std::span<const uint8_t> bytes);
// As the options ask: reduced (a BMP carries no orientation).
Result<DecodedPicture> DecodeBmp(std::span<const uint8_t> bytes, const DecodeOptions& options);
