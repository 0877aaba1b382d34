// Pictures the benchmark makes for itself, from fixed seeds, so every run measures the same work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/pixel_image.h"

struct BenchPicture {
    std::string name;
    PixelImage image;
};

// Every pixel an independent random colour: almost every interior position is an edge point.
PixelImage NoisePicture(int32_t width, int32_t height, uint32_t seed);

// A filled oval with a diamond inside and a scatter of specks, all mirrored about the middle column:
// the kind of picture the tool is meant for, its edge points growing with the side, not its square.
PixelImage SymmetricShapePicture(int32_t side, uint32_t seed);

// A photo-like picture: smooth colour gradients with a thin bright ring mirrored about the middle
// column, and, when `grain` is above 0, film grain of that strength (a random brightness per pixel,
// normally distributed with that standard deviation).
PixelImage PhotoLikePicture(int32_t width, int32_t height, double grain, uint32_t seed);

// A small white square of `square` pixels on black in the middle of a side x side picture: 8 x square
// edge points, whatever the side.
PixelImage SmallSquarePicture(int32_t side, int32_t square);

// The benchmark's pictures, from the worst case up to the widest.
std::vector<BenchPicture> MakeBenchPictures();
