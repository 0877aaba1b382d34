// Reduction by box averaging reads every picture pixel once, so a 24 MP photo costs one pass over its
// pixels plus the same fixed-size work as a small one.
#include "freesearch/working_picture.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace freesearch {

namespace {

// Integer luma, 0..255 (weights 77, 150, 29 out of 256).
inline uint32_t Luma(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (77 * r + 150 * g + 29 * b) >> 8;
}

// The sum of the luma of `count` pixels, four at a time where the machine has SSE2 (every x86-64
// has): the same integers either way.
inline uint32_t LumaSum(const uint32_t* pixels, int64_t count) {
    uint32_t sum = 0;
    int64_t i = 0;
#if defined(__SSE2__)
    // Each channel in a 32-bit lane, times its weight in the lane's low 16 bits: products and their
    // sum stay below 65536, so 16-bit multiplies give them exactly.
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i wr = _mm_set1_epi32(77), wg = _mm_set1_epi32(150), wb = _mm_set1_epi32(29);
    __m128i total = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), mask);
        const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), mask);
        const __m128i b = _mm_and_si128(p, mask);
        const __m128i y = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi16(r, wr), _mm_mullo_epi16(g, wg)), _mm_mullo_epi16(b, wb));
        total = _mm_add_epi32(total, _mm_srli_epi32(y, 8));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; i < count; ++i) sum += Luma(pixels[i]);
    return sum;
}

void TakeGradient(WorkingPicture& w) {
    const int32_t width = w.width, height = w.height;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    w.gx.assign(n, 0.0f);
    w.gy.assign(n, 0.0f);
    for (int32_t y = 1; y + 1 < height; ++y) {
        for (int32_t x = 1; x + 1 < width; ++x) {
            const auto at = [&](int32_t dx, int32_t dy) { return w.Grey(x + dx, y + dy); };
            const float sx = (at(1, -1) + 2.0f * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2.0f * at(-1, 0) + at(-1, 1));
            const float sy = (at(-1, 1) + 2.0f * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2.0f * at(0, -1) + at(1, -1));
            const size_t i = static_cast<size_t>(y) * width + x;
            w.gx[i] = sx * 0.125f;
            w.gy[i] = sy * 0.125f;
        }
    }
    const size_t stride = static_cast<size_t>(width) + 1;
    w.gradientPairs.assign(2 * stride * (static_cast<size_t>(height) + 1), 0.0f);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            w.gradientPairs[2 * (y * stride + x)] = w.gx[i];
            w.gradientPairs[2 * (y * stride + x) + 1] = w.gy[i];
        }
    }
}

}  // namespace

WorkingPicture MakeWorkingPicture(const PixelImage& image, int32_t longerSide) {
    WorkingPicture w;
    const int64_t srcW = image.width, srcH = image.height;
    if (srcW <= 0 || srcH <= 0) return w;
    const int64_t longer = std::max(srcW, srcH);
    const int64_t dstW = longer <= longerSide ? srcW : std::max<int64_t>(1, srcW * longerSide / longer);
    const int64_t dstH = longer <= longerSide ? srcH : std::max<int64_t>(1, srcH * longerSide / longer);
    w.width = static_cast<int32_t>(dstW);
    w.height = static_cast<int32_t>(dstH);
    w.scaleX = static_cast<double>(srcW) / static_cast<double>(dstW);
    w.scaleY = static_cast<double>(srcH) / static_cast<double>(dstH);
    w.grey.assign(static_cast<size_t>(dstW * dstH), 0.0f);

    // Column boxes: working column x covers picture columns [x * srcW / dstW, (x + 1) * srcW / dstW).
    // Each box's run of a row is summed on its own, so the read goes straight along the row (integer
    // sums: the same whatever the order).
    std::vector<int64_t> columnStart(static_cast<size_t>(dstW) + 1);
    for (int64_t x = 0; x <= dstW; ++x) columnStart[x] = x * srcW / dstW;
    std::vector<uint64_t> rowSums(static_cast<size_t>(dstW));
    for (int64_t y = 0; y < dstH; ++y) {
        std::fill(rowSums.begin(), rowSums.end(), uint64_t{0});
        const int64_t y0 = y * srcH / dstH, y1 = (y + 1) * srcH / dstH;
        for (int64_t sy = y0; sy < y1; ++sy) {
            const uint32_t* row = image.pixels.data() + sy * srcW;
            // A run is at most 32768 pixels of 255: the sum fits in 32 bits.
            for (int64_t x = 0; x < dstW; ++x) rowSums[x] += LumaSum(row + columnStart[x], columnStart[x + 1] - columnStart[x]);
        }
        for (int64_t x = 0; x < dstW; ++x) {
            const int64_t count = ((x + 1) * srcW / dstW - x * srcW / dstW) * (y1 - y0);
            w.grey[static_cast<size_t>(y * dstW + x)] = static_cast<float>(static_cast<double>(rowSums[x]) / static_cast<double>(count));
        }
    }
    TakeGradient(w);
    return w;
}

WorkingPicture CutWorkingPicture(const WorkingPicture& from, int32_t x0, int32_t y0, int32_t width, int32_t height) {
    WorkingPicture w;
    x0 = std::clamp(x0, 0, from.width), y0 = std::clamp(y0, 0, from.height);
    w.width = std::clamp(width, 0, from.width - x0);
    w.height = std::clamp(height, 0, from.height - y0);
    w.scaleX = from.scaleX, w.scaleY = from.scaleY;
    w.originX = from.originX + x0 * from.scaleX, w.originY = from.originY + y0 * from.scaleY;
    w.grey.resize(static_cast<size_t>(w.width) * static_cast<size_t>(w.height));
    for (int32_t y = 0; y < w.height; ++y) {
        const auto row = from.grey.begin() + (static_cast<ptrdiff_t>(y0 + y) * from.width + x0);
        std::copy(row, row + w.width, w.grey.begin() + static_cast<ptrdiff_t>(y) * w.width);
    }
    TakeGradient(w);
    return w;
}

float SampleBilinear(const std::vector<float>& field, int32_t width, int32_t height, double x, double y) {
    if (!(x >= 0.0 && y >= 0.0 && x <= width - 1 && y <= height - 1)) return 0.0f;
    int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    if (x0 >= width - 1) x0 = width - 2 < 0 ? 0 : width - 2;
    if (y0 >= height - 1) y0 = height - 2 < 0 ? 0 : height - 2;
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](int32_t xx, int32_t yy) {
        xx = std::min(xx, width - 1);
        yy = std::min(yy, height - 1);
        return static_cast<double>(field[static_cast<size_t>(yy) * width + xx]);
    };
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return static_cast<float>(top + (bottom - top) * fy);
}

}  // namespace freesearch
