// The decoded picture as the analysis reads it: 32-bit 0xAARRGGBB pixels, row by row.
// It lives in base, below every room that handles pixels: the analysis and the free search read it
// without depending on the media layer, and the decoders (platform/decode) and the canvas produce and
// draw it without depending on the analysis.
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
