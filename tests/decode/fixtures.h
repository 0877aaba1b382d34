// Tiny pictures made by the tests themselves: BMP and TGA files written field by field, PNG and
// JPEG files encoded with libpng and libjpeg, and temporary files to decode them from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes& out, uint32_t value);
void PutU16LE(Bytes& out, uint32_t value);
void PutU32LE(Bytes& out, uint32_t value);
void PutU32BE(Bytes& out, uint32_t value);

// A 3 x 2 picture whose six pixels all differ, so any flip, turn or row mix-up shows:
// red, yellow, green on top; blue, black, white below.
extern const std::vector<uint32_t> cornerPicture;
constexpr int cornerWidth = 3;
constexpr int cornerHeight = 2;

struct BmpFixture {
    uint32_t headerSize = 40;  // 12 (core), 40, 52, 56, 108 or 124
    int32_t width = cornerWidth;
    int32_t height = cornerHeight;  // written as given: negative means rows stored top-down
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::vector<uint32_t> palette;      // 0xRRGGBB entries
    uint32_t colorsUsed = 0;
    // Top row first: palette indices for 1/4/8 bits, 0xAARRGGBB colours otherwise.
    std::vector<uint32_t> pixels = cornerPicture;
    std::optional<uint32_t> pixelOffset;  // replaces the offset of the data actually written
    std::optional<Bytes> pixelData;       // replaces the encoded pixels: run-length data, a JPEG or PNG file
};
Bytes BuildBmp(const BmpFixture& bmp);

struct TgaFixture {
    uint8_t imageType = 2;  // 1/9 colour-mapped, 2/10 true colour, 3/11 grey; plain/run-length
    uint8_t depth = 24;
    uint8_t descriptor = 0;  // alpha bits 0-3, right-to-left bit 4, top-down bit 5
    std::string id;
    uint8_t colourMapType = 0;
    uint16_t colourMapFirst = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapDepth = 0;
    std::vector<uint32_t> colourMap;  // 0xAARRGGBB entries; empty: colourMapLength filler entries
    uint16_t width = cornerWidth;
    uint16_t height = cornerHeight;
    // The picture as seen, top row first: 0xAARRGGBB colours for true colour, indices for colour-mapped
    // types, and for grey types the grey level in the low byte and the alpha in the top byte.
    std::vector<uint32_t> pixels = cornerPicture;
    std::optional<Bytes> pixelData;                // replaces the encoded pixel data
};
Bytes BuildTga(const TgaFixture& tga);

struct PngFixture {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows;                    // packed rows as the file stores them, without filter bytes
    std::vector<uint32_t> palette;  // 0xRRGGBB
    Bytes transparency;             // tRNS alpha values for palette entries
};
// exif, when not empty, is written as an eXIf chunk (a TIFF-structured EXIF block).
Bytes EncodePng(const PngFixture& png, const Bytes& exif = {});

struct JpegFixture {
    int width = 0;
    int height = 0;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK
    Bytes samples;       // interleaved, top row first
    int quality = 100;
    bool progressive = false;
    int extraRefinementScans = 0;  // >0: a custom progressive script with many scans
};
// exif, when not empty, is a TIFF-structured EXIF block, written as an APP1 segment. halfChroma
// subsamples colour both ways (4:2:0), as cameras write; otherwise every component is full size.
Bytes EncodeJpeg(const JpegFixture& jpeg, const Bytes& exif = {}, bool halfChroma = false);

// A fresh folder for this test program's files, and a file written into it.
std::string TestFolder();
std::string WriteTestFile(const std::string& name, const Bytes& bytes);

// Position of the first occurrence of a 4-byte chunk type in a PNG, pointing at its length field.
size_t FindPngChunk(const Bytes& png, const char* type);
