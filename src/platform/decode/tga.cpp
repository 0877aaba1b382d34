// TGA decoding: true colour of 15, 16, 24 or 32 bits, plain or run-length, any of the four origins.
// The ID field and a colour map (unused by true-colour pictures) are skipped.
#include "platform/decode/tga.h"

#include <string>

#include "platform/decode/byte_reader.h"
#include "platform/decode/picture_size.h"

namespace {

constexpr const char* format = "TGA";
constexpr uint8_t imageTypeTrueColour = 2;
constexpr uint8_t imageTypeRunLength = 10;
constexpr uint8_t descriptorAlphaBits = 0x0F;
constexpr uint8_t descriptorRightToLeft = 0x10;
constexpr uint8_t descriptorTopDown = 0x20;
constexpr uint8_t descriptorInterleave = 0xC0;  // obsolete; never set by real writers
constexpr int largestRunLengthPacket = 128;

struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t colourMapFirst = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapDepth = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t descriptor = 0;
};

std::string Fail(const std::string& text) { return std::string(format) + ": " + text; }

bool ReadHeader(ByteReader& reader, TgaHeader& h) {
    return reader.ReadU8(h.idLength) && reader.ReadU8(h.colourMapType) && reader.ReadU8(h.imageType) &&
           reader.ReadU16LE(h.colourMapFirst) && reader.ReadU16LE(h.colourMapLength) &&
           reader.ReadU8(h.colourMapDepth) && reader.ReadU16LE(h.xOrigin) && reader.ReadU16LE(h.yOrigin) &&
           reader.ReadU16LE(h.width) && reader.ReadU16LE(h.height) && reader.ReadU8(h.depth) &&
           reader.ReadU8(h.descriptor);
}

uint32_t BytesPerPixel(const TgaHeader& h) { return (h.depth + 7u) / 8u; }

uint64_t ColourMapBytes(const TgaHeader& h) {
    return h.colourMapType == 1 ? uint64_t{h.colourMapLength} * ((h.colourMapDepth + 7u) / 8u) : 0;
}

bool DepthIsTrueColour(uint8_t depth) { return depth == 15 || depth == 16 || depth == 24 || depth == 32; }

// The alpha bit count must suit the depth: 8 for 32 bits, 1 for 16 bits, or none.
bool AlphaBitsFit(const TgaHeader& h) {
    uint8_t alphaBits = h.descriptor & descriptorAlphaBits;
    if (alphaBits == 0) return true;
    return (h.depth == 32 && alphaBits == 8) || (h.depth == 16 && alphaBits == 1);
}

bool FieldsAreSane(const TgaHeader& h) {
    if (h.imageType != imageTypeTrueColour && h.imageType != imageTypeRunLength) return false;
    if (!DepthIsTrueColour(h.depth) || !AlphaBitsFit(h)) return false;
    if ((h.descriptor & descriptorInterleave) != 0) return false;
    if (h.width == 0 || h.height == 0) return false;
    if (h.colourMapType == 0) return h.colourMapLength == 0 && h.colourMapDepth == 0 && h.colourMapFirst == 0;
    if (h.colourMapType != 1) return false;
    return h.colourMapLength > 0 && DepthIsTrueColour(h.colourMapDepth);
}

// The fewest bytes the pixel data can take: all of them for plain data; for run-length data one
// packet of a header and one pixel per 128 pixels.
uint64_t SmallestPixelDataBytes(const TgaHeader& h) {
    uint64_t pixels = uint64_t{h.width} * h.height;
    if (h.imageType == imageTypeTrueColour) return pixels * BytesPerPixel(h);
    uint64_t packets = (pixels + largestRunLengthPacket - 1) / largestRunLengthPacket;
    return packets * (1 + BytesPerPixel(h));
}

bool HeaderFits(const TgaHeader& h, uint64_t fileSize) {
    uint64_t dataStart = 18 + uint64_t{h.idLength} + ColourMapBytes(h);
    return dataStart <= fileSize && SmallestPixelDataBytes(h) <= fileSize - dataStart;
}

uint32_t ReadPixel(std::span<const uint8_t> at, const TgaHeader& h) {
    if (h.depth == 24) return PackARGB(255, at[2], at[1], at[0]);
    if (h.depth == 32) {
        uint32_t alpha = (h.descriptor & descriptorAlphaBits) == 8 ? at[3] : 255;
        return PackARGB(alpha, at[2], at[1], at[0]);
    }
    // 15 and 16 bits: A RRRRR GGGGG BBBBB, little-endian; 5-bit values scaled with rounding.
    uint32_t value = static_cast<uint32_t>(at[0] | (at[1] << 8));
    auto scale = [](uint32_t five) { return (five * 255 + 15) / 31; };
    uint32_t alpha = (h.descriptor & descriptorAlphaBits) == 1 ? ((value & 0x8000u) ? 255u : 0u) : 255u;
    return PackARGB(alpha, scale((value >> 10) & 31), scale((value >> 5) & 31), scale(value & 31));
}

// Where the n-th pixel of the file goes: rows run bottom-up and left-to-right unless the
// descriptor's origin bits say otherwise.
size_t TargetIndex(uint64_t n, const TgaHeader& h) {
    uint64_t fileRow = n / h.width;
    uint64_t fileColumn = n % h.width;
    uint64_t y = (h.descriptor & descriptorTopDown) ? fileRow : h.height - 1 - fileRow;
    uint64_t x = (h.descriptor & descriptorRightToLeft) ? h.width - 1 - fileColumn : fileColumn;
    return static_cast<size_t>(y * h.width + x);
}

std::string DecodePlain(ByteReader& reader, const TgaHeader& h, PixelImage& picture) {
    uint64_t pixels = uint64_t{h.width} * h.height;
    size_t size = BytesPerPixel(h);
    for (uint64_t n = 0; n < pixels; ++n) {
        std::span<const uint8_t> at;
        if (!reader.ReadSpan(size, at)) return Fail("file ends inside the pixel data");
        picture.pixels[TargetIndex(n, h)] = ReadPixel(at, h);
    }
    return {};
}

// Packets may run on from one row into the next; they may not run past the last pixel.
std::string DecodeRunLength(ByteReader& reader, const TgaHeader& h, PixelImage& picture) {
    uint64_t pixels = uint64_t{h.width} * h.height;
    size_t size = BytesPerPixel(h);
    uint64_t n = 0;
    while (n < pixels) {
        uint8_t packet = 0;
        if (!reader.ReadU8(packet)) return Fail("run-length data ends before the picture is complete");
        uint64_t count = (packet & 0x7Fu) + 1u;
        if (count > pixels - n) {
            return Fail("run-length packet of " + std::to_string(count) + " pixels runs past the end of the picture");
        }
        bool repeated = (packet & 0x80u) != 0;
        std::span<const uint8_t> at;
        for (uint64_t i = 0; i < count; ++i, ++n) {
            if ((i == 0 || !repeated) && !reader.ReadSpan(size, at)) {
                return Fail("run-length data ends before the picture is complete");
            }
            picture.pixels[TargetIndex(n, h)] = ReadPixel(at, h);
        }
    }
    return {};
}

}  // namespace

bool LooksLikeTga(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    TgaHeader header;
    return ReadHeader(reader, header) && FieldsAreSane(header) && HeaderFits(header, bytes.size());
}

DecodeResult DecodeTga(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    TgaHeader h;
    if (!ReadHeader(reader, h) || !FieldsAreSane(h)) return DecodeResult::Fail(Fail("header is not valid"));
    if (std::string problem = CheckPictureSize(format, h.width, h.height); !problem.empty()) {
        return DecodeResult::Fail(problem);
    }
    if (!HeaderFits(h, bytes.size()) || !reader.Skip(h.idLength) || !reader.Skip(ColourMapBytes(h))) {
        return DecodeResult::Fail(Fail("file ends before the pixel data it declares"));
    }
    bool hasAlpha = (h.descriptor & descriptorAlphaBits) != 0;
    auto picture = MakeBlankPicture(h.width, h.height, hasAlpha);
    std::string problem = h.imageType == imageTypeTrueColour ? DecodePlain(reader, h, *picture)
                                                              : DecodeRunLength(reader, h, *picture);
    if (!problem.empty()) return DecodeResult::Fail(problem);
    return {std::move(picture), {}};
}
