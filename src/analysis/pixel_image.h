// The decoded picture as the analysis reads it: 32-bit 0xAARRGGBB pixels, row by row.
// It lives here, beside the analysis, because the analysis must read pixels without depending
// on the media layer; the decoders (platform/decode) produce it.
#pragma once

#include <cstdint>
#include <vector>

struct PixelImage {
    int32_t width = 0;
    int32_t height = 0;
    // False when the file carried no alpha channel (every alpha byte is then 255). The drawable
    // image treats black as transparent only for such pictures.
    bool hasAlpha = false;
    // width * height pixels, row-major (index y * width + x), 0xAARRGGBB. Grey pictures are stored
    // with R = G = B, and pictures without alpha with alpha 255.
    std::vector<uint32_t> pixels;
};

inline int32_t PixelImageWidth(const PixelImage& image) { return image.width; }
inline int32_t PixelImageHeight(const PixelImage& image) { return image.height; }

// Needs 0 <= x < width and 0 <= y < height.
inline uint32_t ReadPixelARGB(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}
