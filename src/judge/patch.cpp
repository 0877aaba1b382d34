#include "judge/patch.h"

#include <algorithm>
#include <cmath>

namespace judge {
namespace {

// Levels stop when the next would be smaller than this on its shorter side.
constexpr int32_t smallestLevelSide = 4;
// The shortest axis the patch is laid on (picture pixels): a shorter one is judged by the patch of
// this length round its centre, so a degenerate segment still has a frame.
constexpr double shortestAxis = 8.0;
// Added to the grey deviation so a flat patch is not blown up to noise.
constexpr float deviationFloor = 4.0f;

PyramidLevel Halve(const PyramidLevel& from) {
    PyramidLevel to;
    to.width = (from.width + 1) / 2, to.height = (from.height + 1) / 2;
    to.scale = 2.0 * from.scale;
    to.values.resize(static_cast<size_t>(to.width) * to.height * 3);
    for (int32_t y = 0; y < to.height; ++y) {
        const int32_t y0 = 2 * y, y1 = std::min(2 * y + 1, from.height - 1);
        for (int32_t x = 0; x < to.width; ++x) {
            const int32_t x0 = 2 * x, x1 = std::min(2 * x + 1, from.width - 1);
            // A partial box at the far edge repeats its last row or column: the mean of what is there.
            const float* a = from.values.data() + (static_cast<size_t>(y0) * from.width + x0) * 3;
            const float* b = from.values.data() + (static_cast<size_t>(y0) * from.width + x1) * 3;
            const float* c = from.values.data() + (static_cast<size_t>(y1) * from.width + x0) * 3;
            const float* d = from.values.data() + (static_cast<size_t>(y1) * from.width + x1) * 3;
            float* out = to.values.data() + (static_cast<size_t>(y) * to.width + x) * 3;
            for (int32_t k = 0; k < 3; ++k)
                out[k] = ((a[k] + b[k]) + (c[k] + d[k])) * 0.25f;
        }
    }
    return to;
}

// Bilinear sample of the level's three values at (x, y), taken within its pixel centres.
void Bilinear(const PyramidLevel& level, double x, double y, float out[3]) {
    x = std::clamp(x, 0.0, static_cast<double>(level.width - 1));
    y = std::clamp(y, 0.0, static_cast<double>(level.height - 1));
    const int32_t x0 = std::min(static_cast<int32_t>(x), level.width - 1),
                  y0 = std::min(static_cast<int32_t>(y), level.height - 1);
    const int32_t x1 = std::min(x0 + 1, level.width - 1), y1 = std::min(y0 + 1, level.height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const float* p00 = level.values.data() + (static_cast<size_t>(y0) * level.width + x0) * 3;
    const float* p01 = level.values.data() + (static_cast<size_t>(y0) * level.width + x1) * 3;
    const float* p10 = level.values.data() + (static_cast<size_t>(y1) * level.width + x0) * 3;
    const float* p11 = level.values.data() + (static_cast<size_t>(y1) * level.width + x1) * 3;
    for (int32_t k = 0; k < 3; ++k) {
        const float top = p00[k] + fx * (p01[k] - p00[k]);
        const float bottom = p10[k] + fx * (p11[k] - p10[k]);
        out[k] = top + fy * (bottom - top);
    }
}

}  // namespace

Pyramid MakePyramid(const PixelImage& image) {
    Pyramid pyramid;
    if (image.width <= 0 || image.height <= 0) return pyramid;
    // Boxes of `box` x `box` picture pixels (the last of a row or column partial, averaged over what
    // it holds), so a photo of any size costs one read of its pixels.
    const int32_t longer = std::max(image.width, image.height);
    const int32_t box = (longer + pyramidBaseSide - 1) / pyramidBaseSide;
    PyramidLevel base;
    base.width = (image.width + box - 1) / box, base.height = (image.height + box - 1) / box;
    base.scale = box;
    base.values.resize(static_cast<size_t>(base.width) * base.height * 3);
    std::vector<uint32_t> sums(static_cast<size_t>(base.width) * 3);
    for (int32_t by = 0; by < base.height; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int32_t y0 = by * box, y1 = std::min(image.height, y0 + box);
        for (int32_t y = y0; y < y1; ++y) {
            const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
            uint32_t* s = sums.data();
            for (int32_t x0 = 0; x0 < image.width; x0 += box, s += 3) {
                const int32_t x1 = std::min(image.width, x0 + box);
                for (int32_t x = x0; x < x1; ++x) {
                    const uint32_t p = row[x];
                    s[0] += (p >> 16) & 0xFF, s[1] += (p >> 8) & 0xFF, s[2] += p & 0xFF;
                }
            }
        }
        for (int32_t bx = 0; bx < base.width; ++bx) {
            const int32_t x0 = bx * box, x1 = std::min(image.width, x0 + box);
            const float count = static_cast<float>((x1 - x0) * (y1 - y0));
            const float r = static_cast<float>(sums[bx * 3]) / count, g = static_cast<float>(sums[bx * 3 + 1]) / count,
                        b = static_cast<float>(sums[bx * 3 + 2]) / count;
            float* out = base.values.data() + (static_cast<size_t>(by) * base.width + bx) * 3;
            out[0] = (r + 2.0f * g + b) * 0.25f;
            out[1] = r - g;
            out[2] = (r + g) * 0.5f - b;
        }
    }
    pyramid.levels.push_back(std::move(base));
    while (std::min(pyramid.levels.back().width, pyramid.levels.back().height) >= 2 * smallestLevelSide) {
        pyramid.levels.push_back(Halve(pyramid.levels.back()));
    }
    return pyramid;
}

void SamplePatch(const Pyramid& pyramid, double x1, double y1, double x2, double y2, int32_t side, std::vector<float>& patch) {
    const size_t area = static_cast<size_t>(side) * side;
    patch.assign(patchChannels * area, 0.0f);
    if (pyramid.levels.empty() || side < 1) return;
    // The axis's direction, pointing up (towards smaller y), a level axis towards +x; across it, to the
    // right of that direction.
    double ux = x2 - x1, uy = y2 - y1;
    double length = std::sqrt(ux * ux + uy * uy);
    if (length > 0.0) {
        ux /= length, uy /= length;
    } else {
        ux = 0.0, uy = -1.0;
    }
    if (uy > 0.0 || (uy == 0.0 && ux < 0.0)) ux = -ux, uy = -uy;
    const double rx = -uy, ry = ux;
    length = std::max(length, shortestAxis);
    const double cx = (x1 + x2) * 0.5, cy = (y1 + y2) * 0.5;
    const double step = 2.0 * patchReach * length / side;
    // The coarsest level whose pixel is no larger than the patch's (the first when even its is).
    size_t level = 0;
    while (level + 1 < pyramid.levels.size() && pyramid.levels[level + 1].scale <= step)
        ++level;
    const PyramidLevel& at = pyramid.levels[level];
    const double scale = at.scale;
    float* grey = patch.data();
    float* redGreen = grey + area;
    float* yellowBlue = redGreen + area;
    float* mirrored = yellowBlue + area;
    float* inside = mirrored + area;
    double sum = 0.0, squares = 0.0;
    int32_t count = 0;
    for (int32_t row = 0; row < side; ++row) {
        const double along = (0.5 * side - row - 0.5) * step;
        for (int32_t column = 0; column < side; ++column) {
            const double across = (column + 0.5 - 0.5 * side) * step;
            const double px = cx + along * ux + across * rx, py = cy + along * uy + across * ry;
            // The level's pixel centres: level pixel i covers picture pixels [i scale, (i + 1) scale).
            const double lx = (px + 0.5) / scale - 0.5, ly = (py + 0.5) / scale - 0.5;
            if (!(lx >= -0.5 && lx <= at.width - 0.5 && ly >= -0.5 && ly <= at.height - 0.5)) continue;
            const size_t i = static_cast<size_t>(row) * side + column;
            inside[i] = 1.0f;
            float v[3];
            Bilinear(at, lx, ly, v);
            grey[i] = v[0], redGreen[i] = v[1], yellowBlue[i] = v[2];
            sum += grey[i];
            squares += static_cast<double>(grey[i]) * grey[i];
            ++count;
        }
    }
    if (count == 0) return;
    const double mean = sum / count;
    const double deviation = std::sqrt(std::max(0.0, squares / count - mean * mean));
    const float m = static_cast<float>(mean), scaleBy = 1.0f / (static_cast<float>(deviation) + deviationFloor);
    for (size_t i = 0; i < area; ++i) {
        if (inside[i] == 0.0f) continue;
        grey[i] = (grey[i] - m) * scaleBy;
        redGreen[i] *= scaleBy;
        yellowBlue[i] *= scaleBy;
    }
    // The grey less its mirror image across the centre column, where both sides are in the picture.
    for (int32_t row = 0; row < side; ++row) {
        const size_t start = static_cast<size_t>(row) * side;
        for (int32_t column = 0; column < side; ++column) {
            const size_t i = start + column, j = start + (side - 1 - column);
            mirrored[i] = inside[i] != 0.0f && inside[j] != 0.0f ? grey[i] - grey[j] : 0.0f;
        }
    }
}

}  // namespace judge
