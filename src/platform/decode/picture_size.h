// Checks every decoder makes on a declared picture size before allocating it, the zero-filled
// picture it then allocates, and the problems that name their format.
#pragma once

#include <cstdint>
#include <string>

#include "base/pixel_image.h"
#include "base/result.h"

// A problem whose phrase starts with the format's name ("BMP: file ends inside the palette").
Problem FormatProblem(const char* format, ProblemKind kind, const std::string& text);

// Whether width x height may be decoded: a side that is not positive is malformed, one past the
// limits is over them ("BMP: picture is 70000 pixels wide; the largest that can be decoded is 32768").
Result<void> CheckPictureSize(const char* format, int64_t width, int64_t height);

// For compressed formats: whether the file brings enough data for the pixels it declares.
Result<void> CheckDataForPixels(const char* format, int64_t width, int64_t height, uint64_t dataBytes);

// A picture of the checked size with every pixel `fill` (zero unless given).
PixelImage MakeBlankPicture(int32_t width, int32_t height, bool hasAlpha, uint32_t fill = 0);

// A picture of the checked size whose width x height pixels are not yet written: the decoder writes
// every one of them (StorePixels) before the picture is used. Spares filling the memory first; a
// large picture's memory is mapped in before it is returned, unless the decoder will write it from
// several threads (`writtenInParts`), whose page faults then come side by side anyway.
PixelImage MakeUnwrittenPicture(int32_t width, int32_t height, bool hasAlpha, bool writtenInParts = false);

// Copies count pixels into the picture from pixel `at` on, as a decoder fills it strip by strip.
void StorePixels(PixelImage& picture, size_t at, const uint32_t* from, size_t count);

// Packs 8-bit channels as 0xAARRGGBB.
inline uint32_t PackARGB(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}
