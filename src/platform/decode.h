// Picture decoding: JPEG, TGA, BMP and PNG files into PixelImage, recognised by content only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "analysis/pixel_image.h"
#include "base/result.h"

// A decoded picture, or the problem: its kind and the phrase naming what is wrong
// ("BMP: palette index 9 out of range ...").
using DecodeResult = Result<PixelImage>;

// Reads the file and decodes it. The phrase names what is wrong, not the path: callers add the path.
DecodeResult DecodeImageFile(const std::string& path);

// The same decoders over bytes already in memory (the file path reads the file, then comes here).
DecodeResult DecodeImageBytes(std::span<const uint8_t> bytes);
