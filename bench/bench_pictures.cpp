// Fixed-seed benchmark pictures: noise (the worst case of the search) and mirror-symmetric shapes.
#include "bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Pixels are 0xAARRGGBB with the alpha byte full; the analysis takes red, green and blue from bits
// 16, 8 and 0.
constexpr uint32_t opaque = 0xFF000000u;
constexpr uint32_t background = opaque | 0x202830u;
constexpr uint32_t ovalColour = opaque | 0xC08040u;
constexpr uint32_t diamondColour = opaque | 0x3060E0u;
constexpr uint32_t speckColour = opaque | 0xF0F0F0u;
// Specks per pixel of side: enough texture that the edge count grows with the side.
constexpr int32_t specksPerSide = 2;

// Stores row by row at index y * width + x and drops positions outside the picture, so callers may
// paint past an edge.
void Paint(PixelImage& image, int32_t x, int32_t y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
        image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] = colour;
    }
}

}  // namespace

// One draw per pixel in storage order, keeping the low 24 bits as colour, so a seed always gives
// the same picture.
PixelImage NoisePicture(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    PixelImage image{width, height, false, PixelStore(static_cast<size_t>(width) * static_cast<size_t>(height), 0)};
    for (uint32_t& p : image.pixels) {
        p = opaque | (random() & 0xFFFFFFu);
    }
    return image;
}

PixelImage SymmetricShapePicture(int32_t side, uint32_t seed) {
    PixelImage image{side, side, false, PixelStore(static_cast<size_t>(side) * static_cast<size_t>(side), background)};
    const int32_t middle = side / 2;
    const double rx = 0.3 * side;
    const double ry = 0.4 * side;
    const double diamond = 0.15 * side;
    // Side 200 gives middle 100, rx 60, ry 80 and diamond 30: (100, 100) falls in the diamond, and
    // (150, 100) falls in the oval since (50/60)^2 is about 0.69.
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            // Distances from the middle column make the shape its own mirror image.
            const double a = std::abs(x - middle);
            const double b = y - 0.5 * side;
            if (a + std::abs(b) < diamond) {
                Paint(image, x, y, diamondColour);
            } else if ((a / rx) * (a / rx) + (b / ry) * (b / ry) < 1.0) {
                Paint(image, x, y, ovalColour);
            }
        }
    }
    std::mt19937 random(seed);
    // a stays below side / 2, so both middle - a and middle + a lie inside the picture; each pair
    // is a speck and its mirror, a single pixel when a is 0.
    std::uniform_int_distribution<int32_t> along(0, side / 2 - 1);
    std::uniform_int_distribution<int32_t> down(0, side - 1);
    for (int32_t i = 0; i < specksPerSide * side; ++i) {
        const int32_t a = along(random);
        const int32_t y = down(random);
        Paint(image, middle - a, y, speckColour);
        Paint(image, middle + a, y, speckColour);
    }
    return image;
}

PixelImage PhotoLikePicture(int32_t width, int32_t height, double grain, uint32_t seed) {
    PixelImage image{width, height, false, PixelStore(static_cast<size_t>(width) * static_cast<size_t>(height), 0)};
    std::mt19937 random(seed);
    // A normal distribution needs a positive standard deviation; with grain at or below 0 this one
    // is never sampled.
    std::normal_distribution<double> noise(0.0, grain > 0.0 ? grain : 1.0);
    const double middle = 0.5 * width;
    const double ringRadius = 0.08 * std::min(width, height);
    // Truncates after clamping to 0..255.
    const auto clamp = [](double v) { return static_cast<uint32_t>(std::min(255.0, std::max(0.0, v))); };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Gradients a few hundred pixels long: far below the edge threshold from pixel to pixel.
            const double a = std::abs(x - middle) / 700.0;
            const double b = y / 500.0;
            double r = 120.0 + 70.0 * std::sin(a + 0.3 * b);
            double g = 110.0 + 60.0 * std::sin(0.7 * a - b + 1.0);
            double bl = 100.0 + 80.0 * std::cos(0.5 * a + 0.8 * b);
            // The ring's centre sits half a pixel left of middle, so columns x and width - 1 - x
            // lie the same distance from it; for width 6000, columns 2999 and 3000 give -0.5 and
            // 0.5. The ring is 1.5 pixels wide, with a radius of 320 for 6000 x 4000.
            const double ring = std::hypot(x - middle + 0.5, y - 0.5 * height) - ringRadius;
            if (ring >= 0.0 && ring < 1.5) {
                r = g = bl = 250.0;
            }
            if (grain > 0.0) {
                // The same draw goes into all three channels, shifting brightness without changing
                // the balance between them.
                const double n = noise(random);
                r += n;
                g += n;
                bl += n;
            }
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                opaque | clamp(r) << 16 | clamp(g) << 8 | clamp(bl);
        }
    }
    return image;
}

PixelImage SmallSquarePicture(int32_t side, int32_t square) {
    PixelImage image{side, side, false, PixelStore(static_cast<size_t>(side) * static_cast<size_t>(side), opaque)};
    // Side 240 and square 11 give first 114, so columns and rows 114 to 124 turn white.
    const int32_t first = (side - square) / 2;
    for (int32_t y = first; y < first + square; ++y) {
        for (int32_t x = first; x < first + square; ++x) {
            Paint(image, x, y, opaque | 0xFFFFFFu);
        }
    }
    return image;
}

std::vector<BenchPicture> MakeBenchPictures() {
    // The names become benchmark names after a prefix and key the closing table, so they must stay
    // distinct.
    std::vector<BenchPicture> pictures;
    pictures.push_back({"noise 200x200", NoisePicture(200, 200, 1)});
    pictures.push_back({"shape 200x200", SymmetricShapePicture(200, 2)});
    pictures.push_back({"noise 400x400", NoisePicture(400, 400, 3)});
    pictures.push_back({"noise 1000x200", NoisePicture(1000, 200, 4)});
    pictures.push_back({"shape 1000x1000", SymmetricShapePicture(1000, 5)});
    pictures.push_back({"shape 3000x3000", SymmetricShapePicture(3000, 6)});
    pictures.push_back({"square 240x240", SmallSquarePicture(240, 11)});
    pictures.push_back({"smooth 6000x4000", PhotoLikePicture(6000, 4000, 0.0, 7)});
    pictures.push_back({"grain 6000x4000", PhotoLikePicture(6000, 4000, 8.3, 8)});
    return pictures;
}
