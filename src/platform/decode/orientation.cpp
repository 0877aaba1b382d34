// The orientation tag is read with the one bounds-checked reader: the byte order, the offset of the
// first directory, and its entries, nothing else of the TIFF structure.
//
// The structure as TIFF Revision 6.0 (Adobe, 1992) describes it, and the tag as the Exif standard
// (CIPA DC-008) defines it: Orientation, tag 0x0112, one SHORT from 1 to 8. The sizes read: a JPEG
// APP1 segment's 6-byte "Exif\0\0" identifier (a PNG's eXIf chunk holds the TIFF structure without
// it); the TIFF header, 8 bytes ("II" or "MM", 42, the first directory's 4-byte offset); the
// directory's 2-byte entry count; its entries of 12 bytes (tag and type of 2 bytes, count of 4, and a
// value of up to 4 bytes held in the entry).
#include "platform/decode/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/decode/byte_reader.h"

namespace {

constexpr uint16_t tiffMagic = 42;
constexpr uint16_t orientationTag = 0x0112;
constexpr uint16_t typeShort = 3;
constexpr size_t directoryEntryBytes = 12;

// TIFF's fields in the block's own byte order.
struct TiffReader {
    ByteReader bytes;
    bool bigEndian = false;

    bool U16(uint16_t& out) {
        uint8_t a = 0, b = 0;
        if (!bytes.ReadU8(a) || !bytes.ReadU8(b)) return false;
        out = static_cast<uint16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        return true;
    }
    bool U32(uint32_t& out) {
        if (bigEndian) return bytes.ReadU32BE(out);
        return bytes.ReadU32LE(out);
    }
};

}  // namespace

int ReadExifOrientation(std::span<const uint8_t> tiff) {
    TiffReader reader{ByteReader(tiff)};
    uint8_t order[2] = {};
    if (!reader.bytes.ReadU8(order[0]) || !reader.bytes.ReadU8(order[1]) || order[0] != order[1]) return uprightOrientation;
    if (order[0] != 'I' && order[0] != 'M') return uprightOrientation;
    reader.bigEndian = order[0] == 'M';
    uint16_t magic = 0;
    uint32_t directory = 0;
    uint16_t entries = 0;
    if (!reader.U16(magic) || magic != tiffMagic || !reader.U32(directory) || !reader.bytes.Seek(directory) ||
        !reader.U16(entries)) {
        return uprightOrientation;
    }
    for (uint16_t i = 0; i < entries; ++i) {
        uint16_t tag = 0, type = 0, value = 0;
        uint32_t count = 0;
        if (!reader.U16(tag) || !reader.U16(type) || !reader.U32(count) || !reader.U16(value) || !reader.bytes.Skip(2)) {
            return uprightOrientation;
        }
        if (tag != orientationTag) continue;
        // One SHORT, held in the entry itself.
        if (type != typeShort || count != 1 || value < 1 || value > 8) return uprightOrientation;
        return value;
    }
    static_assert(directoryEntryBytes == 2 + 2 + 4 + 2 + 2);
    return uprightOrientation;
}

int ReadJpegExifOrientation(std::span<const uint8_t> app1) {
    static constexpr uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < sizeof exifHeader || std::memcmp(app1.data(), exifHeader, sizeof exifHeader) != 0) {
        return uprightOrientation;
    }
    return ReadExifOrientation(app1.subspan(sizeof exifHeader));
}

namespace {

// Where the stored pixel of shown pixel (x, y) lies: start + x * alongRow + y * alongColumn, for the
// orientation's turn.
struct StoredWalk {
    ptrdiff_t start, alongRow, alongColumn;
};

StoredWalk WalkFor(int orientation, ptrdiff_t width, ptrdiff_t height) {
    const ptrdiff_t last = width - 1, lastRow = (height - 1) * width;
    switch (orientation) {
        case 2:
            return {last, -1, width};  // x from the right
        case 3:
            return {lastRow + last, -1, -width};  // from the bottom right
        case 4:
            return {lastRow, 1, -width};  // rows from the bottom
        case 5:
            return {0, width, 1};  // stored (y, x)
        case 6:
            return {lastRow, -width, 1};  // stored (y, height - 1 - x)
        case 7:
            return {lastRow + last, -width, -1};  // stored (width - 1 - y, height - 1 - x)
        case 8:
            return {last, width, -1};  // stored (width - 1 - y, x)
        default:
            return {0, 1, width};
    }
}

}  // namespace

void TurnUpright(PixelImage& picture, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const ptrdiff_t width = picture.width, height = picture.height;
    const bool swaps = OrientationSwapsSides(orientation);
    const ptrdiff_t shownWidth = swaps ? height : width, shownHeight = swaps ? width : height;
    const StoredWalk walk = WalkFor(orientation, width, height);
    PixelStore shown(picture.pixels.size());  // every pixel written below
    const uint32_t* stored = picture.pixels.data();
    // In tiles, so that the turns that read stored columns stay within the cache.
    constexpr ptrdiff_t tile = 64;
    for (ptrdiff_t y0 = 0; y0 < shownHeight; y0 += tile) {
        for (ptrdiff_t x0 = 0; x0 < shownWidth; x0 += tile) {
            const ptrdiff_t y1 = std::min(y0 + tile, shownHeight), x1 = std::min(x0 + tile, shownWidth);
            for (ptrdiff_t y = y0; y < y1; ++y) {
                uint32_t* out = shown.data() + y * shownWidth;
                const ptrdiff_t rowStart = walk.start + y * walk.alongColumn;
                for (ptrdiff_t x = x0; x < x1; ++x)
                    out[x] = stored[rowStart + x * walk.alongRow];
            }
        }
    }
    picture.pixels = std::move(shown);
    picture.width = static_cast<int32_t>(shownWidth);
    picture.height = static_cast<int32_t>(shownHeight);
}
