// TGA decoding: true colour of 15, 16, 24 or 32 bits, 8-bit indices into a colour map of 15, 16, 24
// or 32-bit entries, and greyscale of 8 bits or 8 bits with 8 bits of alpha; each plain or run-length,
// any of the four origins. The ID field, and a colour map that true-colour and grey data do not use,
// are skipped.
//
// The format as Truevision's TGA File Format document, Version 2.0 (1991), describes it. The sizes read:
// - the header, 18 bytes: the ID length, the colour map type, the image type, the colour map's first
//   index and length (16 bits each) and entry size, the x and y origin, the width and height (16 bits
//   each), the pixel depth and the image descriptor (alpha bits and origin);
// - the ID field, 0 to 255 bytes as the header says;
// - colour map entries and pixels of 2 bytes (15 and 16 bits: 5 bits a channel, the top bit the
//   attribute), 3 (blue, green, red) or 4 (and alpha); indices and grey levels of 1 byte, grey with
//   alpha of 2;
// - run-length packets of a 1-byte header (the top bit a repeat, the rest the count less one, up to
//   128 pixels) and one pixel or as many as the count.
// Version 2.0's extension area and 26-byte footer at the end of the file are not needed and not read.
// TGA has no signature: the header alone says whether a file is one, so it is checked strictly (see
// DecodeRecognised in decode_image.cpp for why that makes the order of the tries safe).
#include "platform/decode/tga.h"

#include <string>
#include <vector>

#include "platform/decode/byte_reader.h"
#include "platform/decode/picture_rows.h"
#include "platform/decode/picture_size.h"

namespace {

constexpr const char* format = "TGA";
constexpr uint8_t imageTypeColourMapped = 1;
constexpr uint8_t imageTypeTrueColour = 2;
constexpr uint8_t imageTypeGrey = 3;
constexpr uint8_t imageTypeColourMappedRunLength = 9;
constexpr uint8_t imageTypeTrueColourRunLength = 10;
constexpr uint8_t imageTypeGreyRunLength = 11;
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

Problem Malformed(const std::string& text) { return FormatProblem(format, ProblemKind::malformed, text); }

bool ReadHeader(ByteReader& reader, TgaHeader& h) {
    return reader.ReadU8(h.idLength) && reader.ReadU8(h.colourMapType) && reader.ReadU8(h.imageType) &&
           reader.ReadU16LE(h.colourMapFirst) && reader.ReadU16LE(h.colourMapLength) && reader.ReadU8(h.colourMapDepth) &&
           reader.ReadU16LE(h.xOrigin) && reader.ReadU16LE(h.yOrigin) && reader.ReadU16LE(h.width) &&
           reader.ReadU16LE(h.height) && reader.ReadU8(h.depth) && reader.ReadU8(h.descriptor);
}

uint32_t BytesPerPixel(const TgaHeader& h) { return (h.depth + 7u) / 8u; }
uint32_t BytesPerMapEntry(const TgaHeader& h) { return (h.colourMapDepth + 7u) / 8u; }

uint64_t ColourMapBytes(const TgaHeader& h) {
    return h.colourMapType == 1 ? uint64_t{h.colourMapLength} * BytesPerMapEntry(h) : 0;
}

bool IsRunLength(const TgaHeader& h) { return h.imageType >= imageTypeColourMappedRunLength; }
bool IsColourMapped(const TgaHeader& h) {
    return h.imageType == imageTypeColourMapped || h.imageType == imageTypeColourMappedRunLength;
}
bool IsGrey(const TgaHeader& h) { return h.imageType == imageTypeGrey || h.imageType == imageTypeGreyRunLength; }

bool DepthIsTrueColour(uint8_t depth) { return depth == 15 || depth == 16 || depth == 24 || depth == 32; }

// The depth of what the colours are read from: the map's entries, or the pixels themselves.
uint8_t ColourDepth(const TgaHeader& h) { return IsColourMapped(h) ? h.colourMapDepth : h.depth; }

// The alpha bit count must suit the colours: 8 for 32 bits, 8 for grey with alpha, any for 16 bits
// (whose one alpha bit writers often declare as more), or none.
bool AlphaBitsFit(const TgaHeader& h) {
    uint8_t alphaBits = h.descriptor & descriptorAlphaBits;
    if (alphaBits == 0) return true;
    if (IsGrey(h)) return h.depth == 16 && alphaBits == 8;
    uint8_t depth = ColourDepth(h);
    return (depth == 32 && alphaBits == 8) || depth == 16;
}

bool PixelDepthFits(const TgaHeader& h) {
    if (IsColourMapped(h)) return h.depth == 8;
    if (IsGrey(h)) return h.depth == 8 || h.depth == 16;
    return DepthIsTrueColour(h.depth);
}

bool ColourMapIsSane(const TgaHeader& h) {
    if (h.colourMapType == 0) {
        return !IsColourMapped(h) && h.colourMapLength == 0 && h.colourMapDepth == 0 && h.colourMapFirst == 0;
    }
    if (h.colourMapType != 1) return false;
    return h.colourMapLength > 0 && DepthIsTrueColour(h.colourMapDepth);
}

bool FieldsAreSane(const TgaHeader& h) {
    switch (h.imageType) {
        case imageTypeColourMapped:
        case imageTypeTrueColour:
        case imageTypeGrey:
        case imageTypeColourMappedRunLength:
        case imageTypeTrueColourRunLength:
        case imageTypeGreyRunLength:
            break;
        default:
            return false;
    }
    if (!PixelDepthFits(h) || !ColourMapIsSane(h) || !AlphaBitsFit(h)) return false;
    if ((h.descriptor & descriptorInterleave) != 0) return false;
    return h.width != 0 && h.height != 0;
}

// The fewest bytes the pixel data can take: all of them for plain data; for run-length data one
// packet of a header and one pixel per 128 pixels.
uint64_t SmallestPixelDataBytes(const TgaHeader& h) {
    uint64_t pixels = uint64_t{h.width} * h.height;
    if (!IsRunLength(h)) return pixels * BytesPerPixel(h);
    uint64_t packets = (pixels + largestRunLengthPacket - 1) / largestRunLengthPacket;
    return packets * (1 + BytesPerPixel(h));
}

constexpr uint64_t headerBytes = 18;

uint64_t PixelDataStart(const TgaHeader& h) { return headerBytes + h.idLength + ColourMapBytes(h); }

bool HeaderFits(const TgaHeader& h, uint64_t fileSize) {
    uint64_t dataStart = PixelDataStart(h);
    return dataStart <= fileSize && SmallestPixelDataBytes(h) <= fileSize - dataStart;
}

// Where a file too short for what its header declares ends: in the ID, in the colour map, or
// before the fewest pixel data bytes the picture can take.
Problem CutShort(const TgaHeader& h, uint64_t fileSize) {
    if (headerBytes + h.idLength > fileSize) return Malformed("file ends inside the image ID");
    if (PixelDataStart(h) > fileSize) return Malformed("file ends inside the colour map");
    return Malformed("file ends before the pixel data it declares: it holds " + std::to_string(fileSize - PixelDataStart(h)) +
                     " bytes of pixel data, the picture needs at least " + std::to_string(SmallestPixelDataBytes(h)));
}

bool HasAlpha(const TgaHeader& h) { return (h.descriptor & descriptorAlphaBits) != 0; }

// A colour of 15, 16, 24 or 32 bits, as pixels and map entries store it.
uint32_t ReadColour(std::span<const uint8_t> at, uint8_t depth, bool alpha) {
    if (depth == 24) return PackARGB(255, at[2], at[1], at[0]);
    if (depth == 32) return PackARGB(alpha ? at[3] : 255u, at[2], at[1], at[0]);
    // 15 and 16 bits: A RRRRR GGGGG BBBBB, little-endian; 5-bit values scaled with rounding.
    uint32_t value = static_cast<uint32_t>(at[0] | (at[1] << 8));
    auto scale = [](uint32_t five) { return (five * 255 + 15) / 31; };
    uint32_t alphaValue = alpha && depth == 16 ? ((value & 0x8000u) ? 255u : 0u) : 255u;
    return PackARGB(alphaValue, scale((value >> 10) & 31), scale((value >> 5) & 31), scale(value & 31));
}

// How one stored pixel becomes a colour: directly, as grey, or through the colour map.
class PixelReader {
public:
    explicit PixelReader(const TgaHeader& h) : h_(h) {}

    // The map's entries, which stand for the indices first .. first + length - 1.
    Result<void> ReadMap(ByteReader& reader) {
        if (!IsColourMapped(h_)) {
            if (!reader.Skip(ColourMapBytes(h_))) return Malformed("file ends inside the colour map");
            return {};
        }
        map_.resize(h_.colourMapLength);
        for (uint32_t& entry : map_) {
            std::span<const uint8_t> at;
            if (!reader.ReadSpan(BytesPerMapEntry(h_), at)) return Malformed("file ends inside the colour map");
            entry = ReadColour(at, h_.colourMapDepth, HasAlpha(h_));
        }
        return {};
    }

    // The colour of one stored pixel; a problem when its index lies outside the map.
    Result<uint32_t> Read(std::span<const uint8_t> at) const {
        if (IsGrey(h_)) {
            uint32_t alpha = h_.depth == 16 && HasAlpha(h_) ? at[1] : 255u;
            return PackARGB(alpha, at[0], at[0], at[0]);
        }
        if (!IsColourMapped(h_)) return ReadColour(at, h_.depth, HasAlpha(h_));
        uint32_t index = at[0];
        if (index < h_.colourMapFirst || index - h_.colourMapFirst >= map_.size()) {
            return Malformed("colour map index " + std::to_string(index) + " is outside the map (indices " +
                             std::to_string(h_.colourMapFirst) + " to " + std::to_string(h_.colourMapFirst + map_.size() - 1) +
                             ")");
        }
        return map_[index - h_.colourMapFirst];
    }

private:
    const TgaHeader& h_;
    std::vector<uint32_t> map_;
};

// Takes the file's pixels in order into their rows: rows run bottom-up and left-to-right unless the
// descriptor's origin bits say otherwise. Each row is handed on once complete.
class RowWriter {
public:
    RowWriter(const TgaHeader& h, PictureRows& rows)
        : rows_(rows),
          width_(h.width),
          height_(h.height),
          topDown_((h.descriptor & descriptorTopDown) != 0),
          rightToLeft_((h.descriptor & descriptorRightToLeft) != 0) {}

    void Put(uint32_t colour) {
        if (x_ == 0) row_ = rows_.Row(Y());
        row_[rightToLeft_ ? width_ - 1 - x_ : x_] = colour;
        if (++x_ == width_) {
            rows_.AddRow(Y());
            x_ = 0;
            ++fileRow_;
        }
    }

private:
    int32_t Y() const { return topDown_ ? fileRow_ : height_ - 1 - fileRow_; }

    PictureRows& rows_;
    int32_t width_, height_;
    bool topDown_, rightToLeft_;
    int32_t x_ = 0, fileRow_ = 0;
    uint32_t* row_ = nullptr;
};

Result<void> DecodePlain(ByteReader& reader, const TgaHeader& h, const PixelReader& pixels, RowWriter& out) {
    uint64_t count = uint64_t{h.width} * h.height;
    size_t size = BytesPerPixel(h);
    for (uint64_t n = 0; n < count; ++n) {
        std::span<const uint8_t> at;
        if (!reader.ReadSpan(size, at)) return Malformed("file ends inside the pixel data");
        Result<uint32_t> colour = pixels.Read(at);
        if (!colour) return colour.Error();
        out.Put(*colour);
    }
    return {};
}

// Packets may run on from one row into the next; they may not run past the last pixel.
Result<void> DecodeRunLength(ByteReader& reader, const TgaHeader& h, const PixelReader& pixels, RowWriter& out) {
    uint64_t total = uint64_t{h.width} * h.height;
    size_t size = BytesPerPixel(h);
    uint64_t n = 0;
    while (n < total) {
        uint8_t packet = 0;
        if (!reader.ReadU8(packet)) return Malformed("run-length data ends before the picture is complete");
        uint64_t count = (packet & 0x7Fu) + 1u;
        if (count > total - n) {
            return Malformed("run-length packet of " + std::to_string(count) + " pixels runs past the end of the picture");
        }
        bool repeated = (packet & 0x80u) != 0;
        uint32_t colour = 0;
        for (uint64_t i = 0; i < count; ++i, ++n) {
            if (i == 0 || !repeated) {
                std::span<const uint8_t> at;
                if (!reader.ReadSpan(size, at)) return Malformed("run-length data ends before the picture is complete");
                Result<uint32_t> read = pixels.Read(at);
                if (!read) return read.Error();
                colour = *read;
            }
            out.Put(colour);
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

bool LooksLikeTgaHeader(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    TgaHeader header;
    return ReadHeader(reader, header) && FieldsAreSane(header);
}

Result<DecodedPicture> DecodeTga(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    ByteReader reader(bytes);
    TgaHeader h;
    if (!ReadHeader(reader, h) || !FieldsAreSane(h)) return Malformed("header is not valid");
    if (Result<void> size = CheckPictureSize(format, h.width, h.height); !size) return size.Error();
    if (!HeaderFits(h, bytes.size()) || !reader.Skip(h.idLength)) return CutShort(h, bytes.size());
    PixelReader pixels(h);
    if (Result<void> map = pixels.ReadMap(reader); !map) return map.Error();
    const int32_t factor = BoxReduction(h.width, h.height, options.leastLongerSide);
    PictureRows picture(h.width, h.height, HasAlpha(h), factor);
    RowWriter out(h, picture);
    Result<void> decoded = IsRunLength(h) ? DecodeRunLength(reader, h, pixels, out) : DecodePlain(reader, h, pixels, out);
    if (!decoded) return decoded.Error();
    DecodedPicture result{picture.Finish(), h.width, h.height, factor};
    return result;
}

DecodeResult DecodeTga(std::span<const uint8_t> bytes) {
    Result<DecodedPicture> decoded = DecodeTga(bytes, DecodeOptions{});
    if (!decoded) return decoded.Error();
    return std::move(decoded->picture);
}
