// Picture decoding: JPEG, TGA, BMP and PNG files into PixelImage, recognised by content only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/pixel_image.h"
#include "base/result.h"

// A decoded picture, or the problem: its kind and the phrase naming what is wrong
// ("BMP: palette index 9 out of range ...").
using DecodeResult = Result<PixelImage>;

// How much of the picture the caller needs.
struct DecodeRequest {
    // 0: every pixel. Otherwise the smallest longer side the caller can use: the decoder may hand back
    // the picture reduced, as long as its longer side stays at least this (or the picture's own,
    // when that is smaller).
    int32_t leastLongerSide = 0;
    // Threads the decoder may use for one picture: a large JPEG in one scan is decoded in parts on
    // up to this many (at most largestJpegParts). The pixels are the same however many it uses.
    int32_t threads = 1;
};

// The cores of this machine (at least 1): the threads a caller working on one picture at a time
// gives its decoder.
int32_t CoreCount();

// The most parts a JPEG is decoded in, each with a decoder of its own: beyond four, the data each
// part reads past to reach its rows outweighs the gain.
inline constexpr int32_t largestJpegParts = 4;

// A picture decoded for a request, and the size of the whole picture. Both are as shown: JPEGs and
// PNGs whose EXIF block gives an orientation are turned upright.
struct DecodedPicture {
    PixelImage picture;
    int32_t fullWidth = 0;
    int32_t fullHeight = 0;
    // Whole-picture pixels per pixel held, along each side (1: every pixel). A held pixel averages a
    // box of reduction x reduction whole-picture pixels; the last box of a row or column may be
    // partial, so picture.width is fullWidth / reduction rounded up.
    int32_t reduction = 1;
};

// Reads the file and decodes it, every pixel, upright. The phrase names what is wrong, not the path: callers add the path.
// `threads` as DecodeRequest::threads.
DecodeResult DecodeImageFile(const std::string& path, int32_t threads = 1);

// The same decoders over bytes already in memory (the file path reads the file, then comes here).
DecodeResult DecodeImageBytes(std::span<const uint8_t> bytes);

// The file decoded to what the request needs.
Result<DecodedPicture> DecodeImageFileFor(const std::string& path, const DecodeRequest& request);
Result<DecodedPicture> DecodeImageBytesFor(std::span<const uint8_t> bytes, const DecodeRequest& request);
