// Tiny pictures in every variant the decoders take, for the fuzz seed corpora: each variant is a
// description of the file the shared picture writers (tests/support) then write, the same writers
// the decoder tests use, so the seeds and the tests cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/picture_writers.h"

// A small test pattern: 0xAARRGGBB pixels, row by row, with a few distinct colours and alpha levels.
struct SeedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
SeedPicture MakePattern(int32_t width, int32_t height);

struct BmpVariant {
    uint32_t headerSize = 40;  // 12, 40, 52, 56, 64, 108 or 124
    uint16_t bitsPerPixel = 24;
    // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 4 an embedded JPEG, 5 an embedded PNG, 6 bit fields with alpha
    uint32_t compression = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool topDown = false;
    uint32_t paletteColours = 0;  // 0: the full palette for the depth
    bool dropLastRowPadding = false;
    bool delta = false;  // run-length data: skip the first row's first two pixels with a delta
};
Bytes WriteBmp(const SeedPicture& picture, const BmpVariant& variant);

struct TgaVariant {
    uint8_t imageType = 2;  // 1/9 colour-mapped, 2/10 true colour, 3/11 grey; plain/run-length
    uint8_t depth = 24;     // 15, 16, 24 or 32; 8 for colour-mapped; 8 or 16 (with alpha) for grey
    uint8_t alphaBits = 0;
    bool rightToLeft = false;
    bool topDown = false;
    uint8_t idLength = 0;
    uint16_t colourMapLength = 0;  // true colour and grey: a colour map the data does not use
    uint8_t colourMapDepth = 24;   // 15, 16, 24 or 32
    uint16_t colourMapFirst = 0;   // colour-mapped: the index of the map's first entry
};
Bytes WriteTga(const SeedPicture& picture, const TgaVariant& variant);

struct PngVariant {
    int colourType = 2;  // a PNG_COLOR_TYPE_* value
    int bitDepth = 8;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk (palette, grey and RGB pictures)
    int orientation = 0;        // 1 to 8: an eXIf chunk giving this EXIF orientation
};
Bytes WritePng(const SeedPicture& picture, const PngVariant& variant);

struct JpegVariant {
    bool grey = false;
    bool cmyk = false;
    bool progressive = false;
    bool arithmetic = false;
    bool subsampled = true;  // 4:2:0 chroma, as most cameras write
    int restartRows = 0;
    int quality = 75;
    int orientation = 0;  // 1 to 8: an EXIF APP1 segment giving this orientation
};
Bytes WriteJpeg(const SeedPicture& picture, const JpegVariant& variant);
