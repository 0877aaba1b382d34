// Checks every decoder makes on a declared picture size before allocating it, and the zero-filled
// picture it then allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/pixel_image.h"

// Empty when width x height may be decoded; otherwise the reason, prefixed with the format name
// ("BMP: picture is 70000 pixels wide; the largest that can be decoded is 32768").
std::string CheckPictureSize(const char* format, int64_t width, int64_t height);

// For compressed formats: empty when the file brings enough data for the pixels it declares.
std::string CheckDataForPixels(const char* format, int64_t width, int64_t height, uint64_t dataBytes);

// A picture of the checked size with every pixel zero.
std::unique_ptr<PixelImage> MakeBlankPicture(int32_t width, int32_t height, bool hasAlpha);

// Packs 8-bit channels as 0xAARRGGBB.
inline uint32_t PackARGB(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}
