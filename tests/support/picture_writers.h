// The one set of picture writers every test program and the fuzz seed corpora use: BMP and TGA files
// written field by field, PNG and JPEG files encoded in memory with libpng and libjpeg (the libraries
// the decoders read with). Each writer takes a description of the file with a default for every field,
// so a test names only what it is about, and fields that replace what would be written (an offset,
// the pixel data) make the broken files the decoders must refuse.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes& out, uint32_t value);
void PutU16LE(Bytes& out, uint32_t value);
void PutU32LE(Bytes& out, uint32_t value);
void PutU32BE(Bytes& out, uint32_t value);

// The bytes as a string (for the writers of files and the tools' tests, which hold files as strings).
inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A 3 x 2 picture whose six pixels all differ, so any flip, turn or row mix-up shows:
// red, yellow, green on top; blue, black, white below.
extern const std::vector<uint32_t> cornerPicture;
constexpr int cornerWidth = 3;
constexpr int cornerHeight = 2;

// --- BMP ---------------------------------------------------------------------------------------------

struct BmpFixture {
    uint32_t headerSize = 40;  // 12 (core), 40, 52, 56, 64 (OS/2 2.x), 108 or 124
    int32_t width = cornerWidth;
    int32_t height = cornerHeight;  // written as given: negative means rows stored top-down
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    // Red, green, blue, alpha: written in the header from 52 bytes on, after a 40-byte header with bit
    // fields (compression 3 or 6), and used to pack 16- and 32-bit pixels with bit fields.
    uint32_t masks[4] = {0, 0, 0, 0};
    std::vector<uint32_t> palette;  // 0xRRGGBB entries (a top byte is ignored)
    uint32_t colorsUsed = 0;
    // Top row first: palette indices for 1/4/8 bits, 0xAARRGGBB colours otherwise.
    std::vector<uint32_t> pixels = cornerPicture;
    std::optional<uint32_t> pixelOffset;  // replaces the offset of the data actually written
    std::optional<uint32_t> imageSize;    // replaces the image size field (the size of the data written)
    std::optional<Bytes> pixelData;       // replaces the encoded pixels: run-length data, a JPEG or PNG file
};
Bytes BuildBmp(const BmpFixture& bmp);

// The pixel data BuildBmp writes for the fixture's pixels: its rows in file order, each padded to
// whole 32-bit words.
Bytes BmpPixelRows(const BmpFixture& bmp);

// RLE8 or RLE4 data for a bottom-up picture of palette indices (given top row first): runs where an
// index repeats, absolute runs of three and more between them (padded to 16 bits), single runs for
// shorter stretches, an end of line after each row and an end of bitmap after the last. With
// deltaFirstRow, the first row stored (the bottom one) starts with a delta that skips its first two
// pixels, when it has more than two.
Bytes BmpRunLength(const std::vector<uint32_t>& indices, int32_t width, int32_t height, bool fourBits,
                   bool deltaFirstRow = false);

// An uncompressed bottom-up 24-bit BMP with a 40-byte header, the simplest file every decoder build
// takes; colourAt(x, y) gives each pixel as 0xRRGGBB, y from the top.
Bytes Bmp24(int32_t width, int32_t height, const std::function<uint32_t(int32_t x, int32_t y)>& colourAt);

// --- TGA ---------------------------------------------------------------------------------------------

struct TgaFixture {
    uint8_t imageType = 2;  // 1/9 colour-mapped, 2/10 true colour, 3/11 grey; plain/run-length
    uint8_t depth = 24;
    uint8_t descriptor = 0;  // alpha bits 0-3, right-to-left bit 4, top-down bit 5
    std::string id;
    uint8_t colourMapType = 0;
    uint16_t colourMapFirst = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapDepth = 0;
    // 0xAARRGGBB entries. A 15- or 16-bit colour (entry or pixel) sets its attribute bit when its
    // alpha is 128 or more.
    std::vector<uint32_t> colourMap;
    // Replaces the colour map written; without it and without entries, colourMapLength filler entries.
    std::optional<Bytes> colourMapData;
    uint16_t width = cornerWidth;
    uint16_t height = cornerHeight;
    // The picture as seen, top row first: 0xAARRGGBB colours for true colour, indices for colour-mapped
    // types, and for grey types the grey level in the low byte and the alpha in the top byte.
    std::vector<uint32_t> pixels = cornerPicture;
    std::optional<Bytes> pixelData;  // replaces the encoded pixel data
    // How the run-length packets are cut (they ignore row ends either way, as real writers do): a raw
    // packet ends just before a pixel that starts a repeat, or, as simpler writers do, only after
    // taking that pixel too, so the repeat packet starts one pixel later. Both decode alike.
    bool rawStopsBeforeRepeat = true;
};
Bytes BuildTga(const TgaFixture& tga);

// --- PNG and JPEG ------------------------------------------------------------------------------------

struct PngFixture {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows;                     // packed rows as the file stores them, without filter bytes
    std::vector<uint32_t> palette;  // 0xRRGGBB (a top byte is ignored)
    Bytes transparency;             // tRNS alpha values for palette entries
    bool blackTransparent = false;  // a tRNS chunk naming black as the transparent grey or RGB colour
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
    bool arithmetic = false;       // arithmetic coding instead of Huffman tables
    int restartRows = 0;           // a restart marker every this many MCU rows (0: none)
};
// exif, when not empty, is a TIFF-structured EXIF block, written as an APP1 segment. halfChroma
// subsamples colour both ways (4:2:0), as cameras write; otherwise every component is full size.
Bytes EncodeJpeg(const JpegFixture& jpeg, const Bytes& exif = {}, bool halfChroma = false);

// A little-endian TIFF-structured EXIF block whose one directory holds only the orientation (1 to 8).
Bytes ExifOrientationBlock(int orientation);

// Position of the first occurrence of a 4-byte chunk type in a PNG, pointing at its length field.
size_t FindPngChunk(const Bytes& png, const char* type);
