// The JPEG decoder, over libjpeg's version-62 interface.
#pragma once

#include <cstddef>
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
// The pieces a JPEG file is read in: large enough that reads are few, small enough to stay in the
// cache. Only sets speed.
inline constexpr size_t jpegFilePieceBytes = size_t{64} << 10;

// The same from an open file of `size` bytes, read from its current offset a piece at a time, so the
// file is never held whole; the descriptor stays the caller's.
Result<DecodedPicture> DecodeJpegFile(int fd, uint64_t size, const DecodeOptions& options);
