// BMP decoding: the 12-byte core header and the 40/52/56/64/108/124-byte info headers, palettes of
// 1, 4 and 8 bits, 16/32-bit pixels with default or bit-field masks, 24-bit pixels, rows bottom-up or
// top-down; RLE8 and RLE4 run-length data; embedded JPEG and PNG data, handed to those decoders.
// OS/2's Huffman and RLE24 compression are refused.
//
// The format as Microsoft's Windows GDI documentation describes it (wingdi.h: BITMAPFILEHEADER,
// BITMAPCOREHEADER, BITMAPINFOHEADER, BITMAPV4HEADER, BITMAPV5HEADER, RGBQUAD, and "Bitmap
// Compression" for RLE8 and RLE4), and IBM's OS/2 Presentation Manager Programming Reference for
// BITMAPINFOHEADER2. The sizes read:
// - the file header, 14 bytes: "BM", the file size, two reserved 16-bit fields, the pixel offset;
// - the bitmap header, its size the first 4 bytes: 12 (core: 16-bit sides, planes, bits per pixel),
//   40 (info: 32-bit sides, compression, image size, resolution, palette counts), 52 and 56 (the
//   40-byte header with the red, green and blue masks, and then the alpha mask, inside it), 64 (OS/2
//   2.x: the 40-byte fields and OS/2's own, where compression codes 3 and 4 mean Huffman and RLE24),
//   108 (V4: the four masks, the colour space, its end points and gamma) and 124 (V5: and the
//   rendering intent and a profile's place);
// - after a 40-byte header with bit fields, three masks of 4 bytes (four with alpha bit fields);
// - palette entries of 3 bytes (blue, green, red) after a core header, 4 (and a reserved byte) after
//   any other;
// - run-length data in pairs of 2 bytes: a count and an index, or 0 and an escape (end of line, end of
//   bitmap, a delta of 2 more bytes, or an absolute run padded to 16 bits).
#include "platform/decode/bmp.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "platform/decode/byte_reader.h"
#include "platform/decode/declared_size.h"
#include "platform/decode/jpeg.h"
#include "platform/decode/picture_rows.h"
#include "platform/decode/picture_size.h"
#include "platform/decode/png.h"

namespace {

constexpr const char* format = "BMP";
constexpr uint32_t fileHeaderBytes = 14;
constexpr uint32_t coreHeaderBytes = 12;
constexpr uint32_t infoHeaderBytes = 40;
constexpr uint32_t os2HeaderBytes = 64;

// Compression codes of the info header.
constexpr uint32_t compressionNone = 0;
constexpr uint32_t compressionRle8 = 1;
constexpr uint32_t compressionRle4 = 2;
constexpr uint32_t compressionBitFields = 3;
constexpr uint32_t compressionJpeg = 4;
constexpr uint32_t compressionPng = 5;
constexpr uint32_t compressionAlphaBitFields = 6;
// The OS/2 2.x header gives codes 3 and 4 other meanings.
constexpr uint32_t compressionOs2Huffman = 3;
constexpr uint32_t compressionOs2Rle24 = 4;

struct BmpLayout {
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // always positive; topDown says the row order
    bool topDown = false;
    uint32_t bitsPerPixel = 0;
    uint32_t compression = compressionNone;
    uint32_t imageSize = 0;  // bytes of pixel data; 0 when the writer left it out
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool masksGiven = false;
    uint64_t headerEnd = 0;  // file header + info header + separate masks
};

// One colour channel taken from a pixel by a contiguous bit mask.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

Problem Malformed(const std::string& text) { return FormatProblem(format, ProblemKind::malformed, text); }
Problem Unsupported(const std::string& text) { return FormatProblem(format, ProblemKind::unsupported, text); }

Result<void> ReadFileHeader(ByteReader& reader, BmpLayout& layout) {
    uint8_t b = 0, m = 0;
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0, reserved2 = 0;
    if (!reader.ReadU8(b) || !reader.ReadU8(m) || !reader.ReadU32LE(fileSize) || !reader.ReadU16LE(reserved1) ||
        !reader.ReadU16LE(reserved2) || !reader.ReadU32LE(layout.pixelOffset)) {
        return Malformed("file ends inside the file header");
    }
    return {};
}

Result<void> ReadCoreHeader(ByteReader& reader, BmpLayout& layout) {
    uint16_t width = 0, height = 0, planes = 0, bits = 0;
    if (!reader.ReadU16LE(width) || !reader.ReadU16LE(height) || !reader.ReadU16LE(planes) || !reader.ReadU16LE(bits)) {
        return Malformed("file ends inside the bitmap header");
    }
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    return {};
}

Result<void> ReadInfoHeader(ByteReader& reader, BmpLayout& layout) {
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t xPerMetre = 0, yPerMetre = 0, colorsImportant = 0;
    if (!reader.ReadI32LE(width) || !reader.ReadI32LE(height) || !reader.ReadU16LE(planes) || !reader.ReadU16LE(bits) ||
        !reader.ReadU32LE(layout.compression) || !reader.ReadU32LE(layout.imageSize) || !reader.ReadU32LE(xPerMetre) ||
        !reader.ReadU32LE(yPerMetre) || !reader.ReadU32LE(layout.colorsUsed) || !reader.ReadU32LE(colorsImportant)) {
        return Malformed("file ends inside the bitmap header");
    }
    layout.width = width;
    // A negative height marks rows stored top-down; widened first so that -2^31 negates safely.
    int64_t signedHeight = height;
    layout.topDown = signedHeight < 0;
    layout.height = signedHeight < 0 ? -signedHeight : signedHeight;
    layout.bitsPerPixel = bits;
    // The OS/2 2.x header shares codes 1 and 2 (RLE8, RLE4) and has its own 3 and 4.
    if (layout.headerSize == os2HeaderBytes) {
        if (layout.compression == compressionOs2Huffman) {
            return Unsupported("OS/2 Huffman-compressed bitmaps are not supported");
        }
        if (layout.compression == compressionOs2Rle24) {
            return Unsupported("OS/2 RLE24-compressed bitmaps are not supported");
        }
        if (layout.compression > compressionRle4) {
            return Unsupported("unknown OS/2 compression " + std::to_string(layout.compression));
        }
    }
    return {};
}

// Bit masks live inside headers of 52 bytes and more, and right after a 40-byte header otherwise.
Result<void> ReadMasks(ByteReader& reader, BmpLayout& layout) {
    bool bitFields = layout.compression == compressionBitFields || layout.compression == compressionAlphaBitFields;
    if (layout.headerSize >= 52 && layout.headerSize != os2HeaderBytes) {
        int count = layout.headerSize >= 56 ? 4 : 3;
        for (int i = 0; i < count; ++i) {
            if (!reader.ReadU32LE(layout.masks[i])) return Malformed("file ends inside the bitmap header");
        }
    } else if (bitFields) {
        int count = layout.compression == compressionAlphaBitFields ? 4 : 3;
        for (int i = 0; i < count; ++i) {
            if (!reader.ReadU32LE(layout.masks[i])) return Malformed("file ends inside the bit masks");
        }
        layout.headerEnd = reader.Position();
    }
    layout.masksGiven = bitFields;
    return {};
}

Result<void> ReadHeaders(ByteReader& reader, BmpLayout& layout) {
    if (Result<void> read = ReadFileHeader(reader, layout); !read) return read;
    if (!reader.ReadU32LE(layout.headerSize)) return Malformed("file ends inside the bitmap header");
    uint32_t size = layout.headerSize;
    if (size != coreHeaderBytes && size != infoHeaderBytes && size != 52 && size != 56 && size != os2HeaderBytes && size != 108 &&
        size != 124) {
        return Unsupported("unknown bitmap header size " + std::to_string(size));
    }
    layout.headerEnd = uint64_t{fileHeaderBytes} + size;
    Result<void> read = size == coreHeaderBytes ? ReadCoreHeader(reader, layout) : ReadInfoHeader(reader, layout);
    if (!read) return read;
    if (size != coreHeaderBytes) {
        if (Result<void> masks = ReadMasks(reader, layout); !masks) return masks;
    }
    if (layout.headerEnd > reader.Size()) return Malformed("file ends inside the bitmap header");
    return {};
}

Result<void> CheckCompression(const BmpLayout& layout) {
    switch (layout.compression) {
        case compressionNone:
            return {};
        case compressionRle8:
        case compressionRle4: {
            uint32_t needed = layout.compression == compressionRle8 ? 8 : 4;
            if (layout.bitsPerPixel != needed) {
                return Malformed(std::string(layout.compression == compressionRle8 ? "RLE8" : "RLE4") + " compression needs " +
                                 std::to_string(needed) + " bits per pixel, not " + std::to_string(layout.bitsPerPixel));
            }
            return {};
        }
        case compressionJpeg:
        case compressionPng:
            return {};
        case compressionBitFields:
        case compressionAlphaBitFields:
            if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32) {
                return Malformed("bit-field masks need 16 or 32 bits per pixel, not " + std::to_string(layout.bitsPerPixel));
            }
            return {};
        default:
            return Unsupported("unknown compression " + std::to_string(layout.compression));
    }
}

Result<void> CheckBitsPerPixel(const BmpLayout& layout) {
    switch (layout.bitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return {};
        default:
            return Unsupported(std::to_string(layout.bitsPerPixel) + " bits per pixel is not supported");
    }
}

// Masks must be contiguous, must not overlap and must fit in the pixel. Masks wider than 8 bits are
// accepted and their values scaled down to 8 bits.
Result<void> MakeChannel(uint32_t mask, const char* name, uint32_t bitsPerPixel, bool optional, Channel& channel) {
    if (mask == 0) {
        if (optional) return {};
        return Malformed(std::string(name) + " bit mask is empty");
    }
    if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) {
        return Malformed(std::string(name) + " bit mask has bits beyond the " + std::to_string(bitsPerPixel) + "-bit pixel");
    }
    channel.mask = mask;
    channel.shift = std::countr_zero(mask);
    uint32_t shifted = mask >> channel.shift;
    if ((shifted & (shifted + 1)) != 0) return Malformed(std::string(name) + " bit mask is not contiguous");
    channel.bits = std::popcount(mask);
    return {};
}

Result<void> MakeChannels(const BmpLayout& layout, Channel channels[4]) {
    uint32_t masks[4] = {layout.masks[0], layout.masks[1], layout.masks[2], layout.masks[3]};
    if (!layout.masksGiven) {
        // Without bit fields a 16-bit pixel is 5-5-5 and a 32-bit pixel 8-8-8 with an unused top byte.
        bool sixteen = layout.bitsPerPixel == 16;
        masks[0] = sixteen ? 0x7C00u : 0x00FF0000u;
        masks[1] = sixteen ? 0x03E0u : 0x0000FF00u;
        masks[2] = sixteen ? 0x001Fu : 0x000000FFu;
        masks[3] = 0;
    }
    const char* names[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        if (Result<void> made = MakeChannel(masks[i], names[i], layout.bitsPerPixel, i == 3, channels[i]); !made) {
            return made;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if ((masks[i] & masks[j]) != 0) {
                return Malformed(std::string(names[i]) + " and " + names[j] + " bit masks overlap");
            }
        }
    }
    return {};
}

uint32_t ChannelValue(uint32_t pixel, const Channel& channel) {
    uint64_t value = (pixel & channel.mask) >> channel.shift;
    uint64_t largest = (uint64_t{1} << channel.bits) - 1;
    if (channel.bits == 8) return static_cast<uint32_t>(value);
    // Rounded scaling to 0..255, for narrow (5-bit) and wide (10-bit and up) masks alike.
    return static_cast<uint32_t>((value * 255 + largest / 2) / largest);
}

Result<void> ReadPalette(ByteReader& reader, const BmpLayout& layout, std::vector<uint32_t>& palette) {
    if (layout.bitsPerPixel > 8) return {};
    uint64_t largestCount = uint64_t{1} << layout.bitsPerPixel;
    uint64_t entryBytes = layout.headerSize == coreHeaderBytes ? 3 : 4;
    uint64_t count = layout.colorsUsed == 0 ? largestCount : layout.colorsUsed;
    if (layout.headerSize == coreHeaderBytes && layout.pixelOffset > layout.headerEnd) {
        // Core bitmaps carry no entry count; the room before the pixel data says how many there are.
        uint64_t room = (layout.pixelOffset - layout.headerEnd) / entryBytes;
        count = room < largestCount ? room : largestCount;
    }
    if (count > largestCount) {
        return Malformed("palette of " + std::to_string(count) + " entries is too large for " +
                         std::to_string(layout.bitsPerPixel) + " bits per pixel");
    }
    if (!reader.Seek(layout.headerEnd)) return Malformed("file ends inside the palette");
    palette.assign(static_cast<size_t>(count), 0u);
    for (uint32_t& entry : palette) {
        std::span<const uint8_t> bgr;
        if (!reader.ReadSpan(static_cast<size_t>(entryBytes), bgr)) return Malformed("file ends inside the palette");
        entry = PackARGB(255, bgr[2], bgr[1], bgr[0]);
    }
    return {};
}

Result<void> CheckPixelOffset(const BmpLayout& layout, uint64_t paletteEnd, uint64_t fileSize) {
    if (layout.pixelOffset < paletteEnd) {
        return Malformed("pixel data offset " + std::to_string(layout.pixelOffset) + " lies inside the header (which ends at " +
                         std::to_string(paletteEnd) + ")");
    }
    if (layout.pixelOffset >= fileSize) {
        return Malformed("pixel data offset " + std::to_string(layout.pixelOffset) + " is past the end of the file (" +
                         std::to_string(fileSize) + " bytes)");
    }
    return {};
}

uint64_t RowStride(const BmpLayout& layout) {
    // Rows are padded to whole 32-bit words.
    return (static_cast<uint64_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
}

uint64_t RowBytes(const BmpLayout& layout) { return (static_cast<uint64_t>(layout.width) * layout.bitsPerPixel + 7) / 8; }

Result<void> DecodePaletteRow(std::span<const uint8_t> row, const BmpLayout& layout, const std::vector<uint32_t>& palette,
                              uint32_t* out) {
    uint32_t bits = layout.bitsPerPixel;
    uint32_t valueMask = (1u << bits) - 1;
    for (int64_t x = 0; x < layout.width; ++x) {
        uint64_t bitPosition = static_cast<uint64_t>(x) * bits;
        uint32_t shift = 8 - bits - static_cast<uint32_t>(bitPosition % 8);
        uint32_t index = (row[static_cast<size_t>(bitPosition / 8)] >> shift) & valueMask;
        if (index >= palette.size()) {
            return Malformed("palette index " + std::to_string(index) + " out of range (palette has " +
                             std::to_string(palette.size()) + " entries)");
        }
        out[x] = palette[index];
    }
    return {};
}

void DecodeTrueColourRow(std::span<const uint8_t> row, const BmpLayout& layout, const Channel channels[4], uint32_t* out) {
    for (int64_t x = 0; x < layout.width; ++x) {
        size_t at = static_cast<size_t>(x);
        if (layout.bitsPerPixel == 24) {
            out[x] = PackARGB(255, row[at * 3 + 2], row[at * 3 + 1], row[at * 3]);
            continue;
        }
        uint32_t pixel = layout.bitsPerPixel == 16
                             ? static_cast<uint32_t>(row[at * 2] | (row[at * 2 + 1] << 8))
                             : static_cast<uint32_t>(row[at * 4]) | (static_cast<uint32_t>(row[at * 4 + 1]) << 8) |
                                   (static_cast<uint32_t>(row[at * 4 + 2]) << 16) |
                                   (static_cast<uint32_t>(row[at * 4 + 3]) << 24);
        uint32_t alpha = channels[3].mask != 0 ? ChannelValue(pixel, channels[3]) : 255;
        out[x] =
            PackARGB(alpha, ChannelValue(pixel, channels[0]), ChannelValue(pixel, channels[1]), ChannelValue(pixel, channels[2]));
    }
}

// Where run-length data draws: the next pixel's column and its row in file order (row 0 is the
// bottom one unless the rows are stored top-down). Pixels outside the picture are dropped, as the
// common decoders do: runs and deltas may run past the row end or the picture end. The data only
// ever moves on to later rows, so each row is handed to the picture (or its box filter) once it is
// left, and rows a delta skips are never written.
class RunLengthCanvas {
public:
    RunLengthCanvas(const BmpLayout& layout, const std::vector<uint32_t>& palette, PictureRows& picture)
        : layout_(layout), palette_(palette), picture_(picture) {}

    // `count` pixels of the given indices, taken in turn (RLE4 runs alternate two nibbles).
    Result<void> PutRun(uint64_t count, uint32_t first, uint32_t second) {
        if (Result<void> checked = CheckIndex(first); !checked) return checked;
        if (count > 1) {
            if (Result<void> checked = CheckIndex(second); !checked) return checked;
        }
        if (RowInside()) {
            uint32_t* row = RowStart();
            int64_t end = std::min<int64_t>(layout_.width, x_ + static_cast<int64_t>(count));
            for (int64_t x = x_; x < end; ++x)
                row[x] = palette_[((x - x_) % 2 == 0) ? first : second];
        }
        x_ += static_cast<int64_t>(count);
        return {};
    }
    Result<void> PutPixel(uint32_t index) { return PutRun(1, index, index); }
    void EndLine() {
        LeaveRow();
        x_ = 0;
        ++y_;
    }
    void Move(uint32_t right, uint32_t up) {
        if (up > 0) LeaveRow();
        x_ += right;
        y_ += up;
    }
    // Hands over the row being drawn, if it is one of the picture's.
    void LeaveRow() {
        if (y_ < layout_.height) picture_.AddRow(PictureRow());
    }
    bool PastLastRow() const { return y_ >= layout_.height; }
    // Every row reached: the data may end here without its end-of-bitmap marker.
    bool Complete() const { return PastLastRow() || (y_ == layout_.height - 1 && x_ >= layout_.width); }

private:
    Result<void> CheckIndex(uint32_t index) const {
        if (index < palette_.size()) return {};
        return Malformed("palette index " + std::to_string(index) + " out of range (palette has " +
                         std::to_string(palette_.size()) + " entries)");
    }
    bool RowInside() const { return y_ < layout_.height && x_ < layout_.width; }
    int32_t PictureRow() const { return static_cast<int32_t>(layout_.topDown ? y_ : layout_.height - 1 - y_); }
    uint32_t* RowStart() { return picture_.Row(PictureRow()); }

    const BmpLayout& layout_;
    const std::vector<uint32_t>& palette_;
    PictureRows& picture_;
    int64_t x_ = 0;  // grows by at most 255 per two bytes read, so it cannot overflow
    int64_t y_ = 0;
};

// An absolute run: `count` indices stored as they are (two to a byte in RLE4), padded to 16 bits.
Result<void> PutAbsoluteRun(ByteReader& reader, uint32_t count, bool fourBits, RunLengthCanvas& canvas) {
    size_t byteCount = fourBits ? (count + 1) / 2 : count;
    std::span<const uint8_t> data;
    if (!reader.ReadSpan(byteCount, data)) return Malformed("run-length data ends before the picture is complete");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = fourBits ? (i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0Fu) : data[i];
        if (Result<void> put = canvas.PutPixel(index); !put) return put;
    }
    if (byteCount % 2 != 0) reader.ReadUpTo(1);
    return {};
}

// RLE8 and RLE4: pairs of a count and a value (a repeated run), or of a zero and an escape: end of
// line, end of bitmap, a delta move, or an absolute run. Pixels no run sets keep the picture's
// opaque black. The row being drawn when the data ends is left to the caller to hand over.
Result<void> DecodeRunLength(ByteReader& reader, const BmpLayout& layout, RunLengthCanvas& canvas) {
    constexpr uint8_t endOfLine = 0, endOfBitmap = 1, delta = 2;
    bool fourBits = layout.compression == compressionRle4;
    while (!canvas.PastLastRow()) {
        uint8_t count = 0, value = 0;
        if (!reader.ReadU8(count) || !reader.ReadU8(value)) {
            if (canvas.Complete()) return {};
            return Malformed("run-length data ends before the picture is complete");
        }
        Result<void> drawn;
        if (count > 0) {
            drawn = fourBits ? canvas.PutRun(count, value >> 4, value & 0x0Fu) : canvas.PutRun(count, value, value);
        } else if (value == endOfLine) {
            canvas.EndLine();
        } else if (value == endOfBitmap) {
            return {};
        } else if (value == delta) {
            uint8_t right = 0, up = 0;
            if (!reader.ReadU8(right) || !reader.ReadU8(up)) return Malformed("run-length data ends inside a delta");
            canvas.Move(right, up);
        } else {
            drawn = PutAbsoluteRun(reader, value, fourBits, canvas);
        }
        if (!drawn) return drawn;
    }
    return {};
}

// BI_JPEG and BI_PNG: the pixel data is a whole JPEG or PNG file, whose sides must be the header's.
DecodeResult DecodeEmbedded(std::span<const uint8_t> bytes, const BmpLayout& layout) {
    if (Result<void> offset = CheckPixelOffset(layout, layout.headerEnd, bytes.size()); !offset) return offset.Error();
    std::span<const uint8_t> data = bytes.subspan(layout.pixelOffset);
    if (layout.imageSize > data.size()) {
        return Malformed("embedded picture of " + std::to_string(layout.imageSize) + " bytes runs past the end of the file (" +
                         std::to_string(data.size()) + " bytes after the data offset)");
    }
    if (layout.imageSize != 0) data = data.first(layout.imageSize);
    const char* embedded = layout.compression == compressionJpeg ? "JPEG" : "PNG";
    // Sides the embedded header declares (and its decoder would take) are checked before it is
    // decoded, so a small bitmap header never lets a large picture be decoded whole.
    const PictureFormat expected = layout.compression == compressionJpeg ? PictureFormat::jpeg : PictureFormat::png;
    if (const std::optional<DeclaredSize> declared = DeclaredSizeOfBytes(data);
        declared && declared->format == expected && !declared->sizeUnknown &&
        (declared->width != layout.width || declared->height != layout.height)) {
        return Malformed("header says " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                         " but the embedded " + embedded + " is " + std::to_string(declared->width) + " x " +
                         std::to_string(declared->height));
    }
    DecodeResult inner = layout.compression == compressionJpeg ? DecodeJpeg(data) : DecodePng(data);
    if (!inner) {
        const Problem& problem = inner.Error();
        return FormatProblem(format, problem.kind, std::string("embedded ") + embedded + ": " + problem.phrase);
    }
    if (inner->width != layout.width || inner->height != layout.height) {
        return Malformed("header says " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                         " but the embedded " + embedded + " is " + std::to_string(inner->width) + " x " +
                         std::to_string(inner->height));
    }
    return inner;
}

// RLE8 and RLE4 data, after the checks every paletted bitmap passes, into the picture or through the
// box filter row by row as it is drawn.
DecodeResult DecodeRunLengthPicture(ByteReader& reader, const BmpLayout& layout, const std::vector<uint32_t>& palette,
                                    int32_t factor) {
    uint64_t available = reader.Size() - layout.pixelOffset;
    if (Result<void> enough = CheckDataForPixels(format, layout.width, layout.height, available); !enough) {
        return enough.Error();
    }
    PictureRows picture(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height), false, factor,
                        PackARGB(255, 0, 0, 0));
    RunLengthCanvas canvas(layout, palette, picture);
    reader.Seek(layout.pixelOffset);
    if (Result<void> decoded = DecodeRunLength(reader, layout, canvas); !decoded) return decoded.Error();
    canvas.LeaveRow();
    return picture.Finish();
}

// Uncompressed rows, after every check of the headers, each into the picture or through the box
// filter as it is read.
DecodeResult DecodeRows(ByteReader& reader, const BmpLayout& layout, const std::vector<uint32_t>& palette,
                        const Channel channels[4], int32_t factor) {
    uint64_t stride = RowStride(layout);
    uint64_t rowBytes = RowBytes(layout);
    // The last row's padding is often left out by writers, so only its pixel bytes are required.
    uint64_t needed = stride * static_cast<uint64_t>(layout.height - 1) + rowBytes;
    uint64_t available = reader.Size() - layout.pixelOffset;
    if (needed > available) {
        return Malformed("pixel data needs " + std::to_string(needed) + " bytes but the file holds only " +
                         std::to_string(available) + " after the data offset");
    }
    PictureRows picture(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height), channels[3].mask != 0, factor);
    reader.Seek(layout.pixelOffset);
    for (int64_t fileRow = 0; fileRow < layout.height; ++fileRow) {
        std::span<const uint8_t> row = reader.ReadUpTo(static_cast<size_t>(stride));
        int32_t y = static_cast<int32_t>(layout.topDown ? fileRow : layout.height - 1 - fileRow);
        uint32_t* out = picture.Row(y);
        if (layout.bitsPerPixel <= 8) {
            if (Result<void> decoded = DecodePaletteRow(row, layout, palette, out); !decoded) return decoded.Error();
        } else {
            DecodeTrueColourRow(row, layout, channels, out);
        }
        picture.AddRow(y);
    }
    return picture.Finish();
}

}  // namespace

bool LooksLikeBmp(std::span<const uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

Result<DecodedPicture> DecodeBmp(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    ByteReader reader(bytes);
    BmpLayout layout;
    if (Result<void> read = ReadHeaders(reader, layout); !read) return read.Error();
    if (Result<void> known = CheckCompression(layout); !known) return known.Error();
    // Embedded pictures declare no bits per pixel of their own.
    bool embedded = layout.compression == compressionJpeg || layout.compression == compressionPng;
    if (!embedded) {
        if (Result<void> depth = CheckBitsPerPixel(layout); !depth) return depth.Error();
    }
    if (Result<void> size = CheckPictureSize(format, layout.width, layout.height); !size) return size.Error();
    const int32_t width = static_cast<int32_t>(layout.width), height = static_cast<int32_t>(layout.height);
    const int32_t factor = BoxReduction(width, height, options.leastLongerSide);
    // Embedded data is decoded whole by its own decoder, then reduced.
    if (embedded) {
        DecodeResult whole = DecodeEmbedded(bytes, layout);
        if (!whole) return whole.Error();
        DecodedPicture decoded{ReduceWholePicture(std::move(*whole), factor), width, height, factor};
        return decoded;
    }
    Channel channels[4];
    if (layout.bitsPerPixel >= 16 && layout.bitsPerPixel != 24) {
        if (Result<void> made = MakeChannels(layout, channels); !made) return made.Error();
    }
    std::vector<uint32_t> palette;
    if (Result<void> read = ReadPalette(reader, layout, palette); !read) return read.Error();
    uint64_t paletteEnd = layout.bitsPerPixel <= 8 ? reader.Position() : layout.headerEnd;
    if (Result<void> offset = CheckPixelOffset(layout, paletteEnd, bytes.size()); !offset) return offset.Error();
    const bool runLength = layout.compression == compressionRle8 || layout.compression == compressionRle4;
    DecodeResult rows = runLength ? DecodeRunLengthPicture(reader, layout, palette, factor)
                                  : DecodeRows(reader, layout, palette, channels, factor);
    if (!rows) return rows.Error();
    DecodedPicture decoded{std::move(*rows), width, height, factor};
    return decoded;
}

DecodeResult DecodeBmp(std::span<const uint8_t> bytes) {
    Result<DecodedPicture> decoded = DecodeBmp(bytes, DecodeOptions{});
    if (!decoded) return decoded.Error();
    return std::move(decoded->picture);
}
