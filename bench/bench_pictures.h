// Pictures the benchmark makes for itself, from fixed seeds, so every run measures the same work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/pixel_image.h"

struct BenchPicture {
    std::string name;
    PixelImage image;
};

// Every pixel an independent random colour: almost every interior position is an edge point.
PixelImage NoisePicture(int32_t width, int32_t height, uint32_t seed);

// A filled oval with a diamond inside and a scatter of specks, all mirrored about the middle column:
// the kind of picture the tool is meant for, its edge points growing with the side, not its square.
PixelImage SymmetricShapePicture(int32_t side, uint32_t seed);

// The benchmark's pictures, from the worst case up to the widest.
std::vector<BenchPicture> MakeBenchPictures();
