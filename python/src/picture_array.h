// Pictures handed over as arrays of bytes: turned into exactly the PixelImage the decoders make from a
// file with the same pixels, and back. Plain C++ over a pointer, a shape and byte strides, so any
// view of an array (a slice, a reversed or Fortran-ordered one) is read where it lies, without a copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pixel_image.h"
#include "base/result.h"
#include "platform/canvas.h"

// An array of height x width x channels bytes: byte (y, x, c) is at data + y * strides[0] +
// x * strides[1] + c * strides[2]. Strides may be zero or negative. channels is 1 (grey), 3 (RGB) or
// 4 (RGBA).
struct ByteArrayView {
    const uint8_t* data = nullptr;
    int64_t height = 0;
    int64_t width = 0;
    int64_t channels = 1;
    int64_t strides[3] = {0, 0, 0};
};

// The picture the decoders would make from a file holding these pixels: grey as R = G = B, alpha 255
// where the array has none; `hasAlpha` set for RGBA, as the PNG decoder sets it for a file with an
// alpha channel. Sizes past the decoders' limits are refused with their kind and phrase, before
// anything is allocated.
Result<PixelImage> PixelImageFromArray(const ByteArrayView& array);

// A surface to write as PNG, from an array of any channel count (alpha is not written: the PNG
// writer writes RGB). Sizes are held to the same limits as pictures.
Result<Surface> SurfaceFromArray(const ByteArrayView& array);

// Writes a picture's pixels as height x width x 4 RGBA bytes, row by row, into `out`.
void PixelImageToRgba(const PixelImage& image, uint8_t* out);

// Writes a surface's pixels as height x width x 3 RGB bytes, row by row, into `out`.
void SurfaceToRgb(const Surface& surface, uint8_t* out);
