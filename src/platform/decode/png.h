// The PNG decoder, over libpng 1.6.
#pragma once

#include <cstdint>
#include <span>

#include "platform/decode.h"
#include "platform/decode/options.h"

// True when the bytes begin with the 8-byte PNG signature.
bool LooksLikePng(std::span<const uint8_t> bytes);

// Every pixel, as stored.
DecodeResult DecodePng(std::span<const uint8_t> bytes);
// As the options ask: turned upright, reduced.
Result<DecodedPicture> DecodePng(std::span<const uint8_t> bytes, const DecodeOptions& options);
// The same from an open file of this size, read a piece at a time: the file is never held whole.
Result<DecodedPicture> DecodePngFile(int fd, uint64_t size, const DecodeOptions& options);
