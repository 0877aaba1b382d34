// Arrays to pictures and back, byte for byte as the decoders pack pixels (0xAARRGGBB).
#include "picture_array.h"

#include <new>

#include "platform/decode/picture_size.h"

namespace {

// The name the size checks put in front of their phrase, where a decoder names its format.
constexpr const char* arrayFormat = "array";

// Reads pixel (y, x) through the byte strides and packs it as 0xAARRGGBB. Grey repeats its one
// byte as R, G and B, and RGB gets alpha 0xFF. Any other channel count is read as RGBA, which
// holds only because Convert refuses everything but 1, 3 and 4.
uint32_t PixelAt(const ByteArrayView& array, int64_t y, int64_t x) {
    const uint8_t* p = array.data + y * array.strides[0] + x * array.strides[1];
    const int64_t c = array.strides[2];
    switch (array.channels) {
        case 1:
            return PackARGB(0xFF, p[0], p[0], p[0]);
        case 3:
            return PackARGB(0xFF, p[0], p[c], p[2 * c]);
        default:
            return PackARGB(p[3 * c], p[0], p[c], p[2 * c]);
    }
}

Result<PixelImage> Convert(const ByteArrayView& array) {
    if (array.channels != 1 && array.channels != 3 && array.channels != 4) {
        return Problem{ProblemKind::badArgument, "an array has 1, 3 or 4 channels, not " + std::to_string(array.channels)};
    }
    // The size is checked before MakeBlankPicture, so an oversized array is refused without
    // allocating, and the int32 casts below rely on it.
    if (Result<void> size = CheckPictureSize(arrayFormat, array.width, array.height); !size) return size.Error();
    PixelImage picture =
        MakeBlankPicture(static_cast<int32_t>(array.width), static_cast<int32_t>(array.height), array.channels == 4);
    uint32_t* out = picture.pixels.data();
    // out advances one pixel per (y, x), so rows land top to bottom, left to right.
    for (int64_t y = 0; y < array.height; ++y) {
        for (int64_t x = 0; x < array.width; ++x) {
            *out++ = PixelAt(array, y, x);
        }
    }
    return picture;
}

}  // namespace

Result<PixelImage> PixelImageFromArray(const ByteArrayView& array) {
    // A failed allocation while building the picture comes back as an outOfMemory problem instead
    // of an exception.
    try {
        return Convert(array);
    } catch (const std::bad_alloc&) {
        return Problem{ProblemKind::outOfMemory, "not enough memory for the picture"};
    }
}

Result<Surface> SurfaceFromArray(const ByteArrayView& array) {
    Result<PixelImage> picture = PixelImageFromArray(array);
    if (!picture) return picture.Error();
    Surface surface;
    surface.width = picture->width;
    surface.height = picture->height;
    surface.pixels.assign(picture->pixels.begin(), picture->pixels.end());
    // Clearing the top byte drops alpha and keeps RGB: 0x80112233 becomes 0x00112233.
    for (uint32_t& pixel : surface.pixels) {
        pixel &= 0x00FFFFFFu;
    }
    return surface;
}

// `out` must hold four bytes per pixel, written as R (bits 16–23), G, B, then A (bits 24–31).
void PixelImageToRgba(const PixelImage& image, uint8_t* out) {
    for (const uint32_t pixel : image.pixels) {
        *out++ = static_cast<uint8_t>(pixel >> 16);
        *out++ = static_cast<uint8_t>(pixel >> 8);
        *out++ = static_cast<uint8_t>(pixel);
        *out++ = static_cast<uint8_t>(pixel >> 24);
    }
}

// Three bytes per pixel, R, G, B, and the alpha byte is never written.
void SurfaceToRgb(const Surface& surface, uint8_t* out) {
    for (const uint32_t pixel : surface.pixels) {
        *out++ = static_cast<uint8_t>(pixel >> 16);
        *out++ = static_cast<uint8_t>(pixel >> 8);
        *out++ = static_cast<uint8_t>(pixel);
    }
}
