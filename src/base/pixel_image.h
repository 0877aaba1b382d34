// The decoded picture as the analysis reads it: 32-bit 0xAARRGGBB pixels, row by row.
// It lives in base, below every room that handles pixels: the analysis and the free search read it
// without depending on the media layer, and the decoders (platform/decode) and the canvas produce and
// draw it without depending on the analysis.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// An allocator whose value-less construction leaves a pixel unwritten: a decoder sizes a picture's
// store for the rows it is about to write without first filling 100 MB of a photo with zeros, which
// would cost as much as a fifth of the decode. Every other construction (a value, a copy) is the
// standard one, so a store sized with a fill value or copied is as any vector's.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// A picture's pixels. resize(n) leaves new pixels unwritten: whoever grows a store this way writes
// every pixel before any is read; resize(n, value) and assign fill as usual.
using PixelStore = std::vector<uint32_t, UnfilledAllocator<uint32_t>>;

// The same pixels whichever allocator holds them (a list of expected pixels, a canvas's copy).
inline bool operator==(const PixelStore& a, const std::vector<uint32_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

struct PixelImage {
    int32_t width = 0;
    int32_t height = 0;
    // False when the file carried no alpha channel (every alpha byte is then 255). The drawable
    // image treats black as transparent only for such pictures.
    bool hasAlpha = false;
    // width * height pixels, row-major (index y * width + x), 0xAARRGGBB. Grey pictures are stored
    // with R = G = B, and pictures without alpha with alpha 255.
    PixelStore pixels;
};

inline int32_t PixelImageWidth(const PixelImage& image) { return image.width; }
inline int32_t PixelImageHeight(const PixelImage& image) { return image.height; }

// Needs 0 <= x < width and 0 <= y < height.
inline uint32_t ReadPixelARGB(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}
