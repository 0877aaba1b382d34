// The BMP and TGA writers: each header field is written on its own line, with what it means.
#include "support/picture_writers.h"

#include <cstdint>
#include <vector>

const std::vector<uint32_t> cornerPicture = {
    0xFFFF0000, 0xFFFFFF00, 0xFF00FF00,  // red, yellow, green
    0xFF0000FF, 0xFF000000, 0xFFFFFFFF,  // blue, black, white
};

void PutU8(Bytes& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }
void PutU16LE(Bytes& out, uint32_t value) {
    PutU8(out, value);
    PutU8(out, value >> 8);
}
void PutU32LE(Bytes& out, uint32_t value) {
    PutU16LE(out, value);
    PutU16LE(out, value >> 16);
}
void PutU32BE(Bytes& out, uint32_t value) {
    PutU8(out, value >> 24);
    PutU8(out, value >> 16);
    PutU8(out, value >> 8);
    PutU8(out, value);
}

namespace {

// An 8-bit channel placed under a mask, scaled to the mask's width.
uint32_t UnderMask(uint32_t channel, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    uint64_t largest = mask >> shift;
    return static_cast<uint32_t>((channel * largest + 127) / 255) << shift;
}

void PutBmpPixel(Bytes& row, const BmpFixture& bmp, uint32_t colour) {
    uint32_t a = colour >> 24, r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
    if (bmp.bitsPerPixel == 24) {
        PutU8(row, b);
        PutU8(row, g);
        PutU8(row, r);
        return;
    }
    bool bitFields = bmp.compression == 3 || bmp.compression == 6;
    uint32_t defaults16[4] = {0x7C00, 0x03E0, 0x001F, 0};
    uint32_t defaults32[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    const uint32_t* masks = bitFields ? bmp.masks : (bmp.bitsPerPixel == 16 ? defaults16 : defaults32);
    uint32_t value = UnderMask(r, masks[0]) | UnderMask(g, masks[1]) | UnderMask(b, masks[2]) | UnderMask(a, masks[3]);
    if (bmp.bitsPerPixel == 16) {
        PutU16LE(row, value);
    } else {
        PutU32LE(row, value);
    }
}

Bytes BmpRow(const BmpFixture& bmp, int y) {
    int width = bmp.width < 0 ? -bmp.width : bmp.width;
    Bytes row;
    if (bmp.bitsPerPixel <= 8) {
        uint32_t accumulated = 0;
        int bitsHeld = 0;
        for (int x = 0; x < width; ++x) {
            accumulated = (accumulated << bmp.bitsPerPixel) | bmp.pixels[y * width + x];
            bitsHeld += bmp.bitsPerPixel;
            if (bitsHeld == 8) {
                PutU8(row, accumulated);
                accumulated = 0;
                bitsHeld = 0;
            }
        }
        if (bitsHeld > 0) PutU8(row, accumulated << (8 - bitsHeld));
    } else {
        for (int x = 0; x < width; ++x)
            PutBmpPixel(row, bmp, bmp.pixels[y * width + x]);
    }
    while (row.size() % 4 != 0)
        PutU8(row, 0);  // rows padded to whole 32-bit words
    return row;
}

// One row of palette indices as RLE8 or RLE4 pairs: runs where an index repeats, absolute runs of
// three and more between them (padded to 16 bits), single runs for shorter stretches.
void PutRunLengthRow(Bytes& out, const std::vector<uint32_t>& row, bool fourBits) {
    size_t x = 0;
    while (x < row.size()) {
        size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x])
            ++run;
        size_t raw = 1;
        while (x + raw < row.size() && raw < 255 && row[x + raw] != row[x + raw - 1])
            ++raw;
        if (run >= 2 || raw < 3) {
            PutU8(out, static_cast<uint32_t>(run));
            PutU8(out, fourBits ? (row[x] << 4 | row[x]) : row[x]);
            x += run;
            continue;
        }
        PutU8(out, 0);
        PutU8(out, static_cast<uint32_t>(raw));
        size_t start = out.size();
        for (size_t i = 0; i < raw; i += fourBits ? 2 : 1) {
            if (!fourBits)
                PutU8(out, row[x + i]);
            else
                PutU8(out, row[x + i] << 4 | (i + 1 < raw ? row[x + i + 1] : 0));
        }
        if ((out.size() - start) % 2 != 0) PutU8(out, 0);
        x += raw;
    }
}

}  // namespace

Bytes BmpPixelRows(const BmpFixture& bmp) {
    Bytes data;
    if (bmp.pixels.empty()) return data;
    int rows = bmp.height < 0 ? -bmp.height : bmp.height;  // pictures with pixels are small
    for (int i = 0; i < rows; ++i) {
        bool topDown = bmp.height < 0;
        Bytes row = BmpRow(bmp, topDown ? i : rows - 1 - i);  // bottom-up unless height is negative
        data.insert(data.end(), row.begin(), row.end());
    }
    return data;
}

Bytes BuildBmp(const BmpFixture& bmp) {
    bool core = bmp.headerSize == 12;
    bool masksAfterHeader = bmp.headerSize == 40 && (bmp.compression == 3 || bmp.compression == 6);
    uint32_t maskBytes = masksAfterHeader ? (bmp.compression == 6 ? 16 : 12) : 0;
    uint32_t paletteBytes = static_cast<uint32_t>(bmp.palette.size()) * (core ? 3 : 4);
    uint32_t dataOffset = 14 + bmp.headerSize + maskBytes + paletteBytes;
    const Bytes data = bmp.pixelData ? *bmp.pixelData : BmpPixelRows(bmp);
    Bytes out;
    PutU8(out, 'B');  // signature
    PutU8(out, 'M');
    PutU32LE(out, dataOffset + data.size());              // file size
    PutU16LE(out, 0);                                     // reserved
    PutU16LE(out, 0);                                     // reserved
    PutU32LE(out, bmp.pixelOffset.value_or(dataOffset));  // pixel data offset
    PutU32LE(out, bmp.headerSize);                        // header size
    if (core) {
        PutU16LE(out, bmp.width);         // width
        PutU16LE(out, bmp.height);        // height
        PutU16LE(out, 1);                 // planes
        PutU16LE(out, bmp.bitsPerPixel);  // bits per pixel
    } else {
        PutU32LE(out, static_cast<uint32_t>(bmp.width));     // width
        PutU32LE(out, static_cast<uint32_t>(bmp.height));    // height, negative for top-down
        PutU16LE(out, 1);                                    // planes
        PutU16LE(out, bmp.bitsPerPixel);                     // bits per pixel
        PutU32LE(out, bmp.compression);                      // compression
        PutU32LE(out, bmp.imageSize.value_or(data.size()));  // image size
        PutU32LE(out, 2835);                                 // horizontal pixels per metre
        PutU32LE(out, 2835);                                 // vertical pixels per metre
        PutU32LE(out, bmp.colorsUsed);                       // palette entries used
        PutU32LE(out, 0);                                    // important colours
        if (bmp.headerSize >= 52) {
            for (int i = 0; i < (bmp.headerSize >= 56 ? 4 : 3); ++i)
                PutU32LE(out, bmp.masks[i]);  // bit masks
        }
        while (out.size() < 14 + bmp.headerSize)
            PutU8(out, 0);  // colour space, end points, gamma, intent...
        for (uint32_t i = 0; i < maskBytes / 4; ++i)
            PutU32LE(out, bmp.masks[i]);  // masks after a 40-byte header
    }
    for (uint32_t entry : bmp.palette) {
        PutU8(out, entry);         // blue
        PutU8(out, entry >> 8);    // green
        PutU8(out, entry >> 16);   // red
        if (!core) PutU8(out, 0);  // reserved
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes BmpRunLength(const std::vector<uint32_t>& indices, int32_t width, int32_t height, bool fourBits, bool deltaFirstRow) {
    Bytes out;
    for (int32_t row = 0; row < height; ++row) {
        int32_t y = height - 1 - row;  // bottom-up
        int32_t first = deltaFirstRow && row == 0 && width > 2 ? 2 : 0;
        if (first > 0) {
            PutU8(out, 0);
            PutU8(out, 2);      // delta
            PutU8(out, first);  // right
            PutU8(out, 0);      // up
        }
        std::vector<uint32_t> rowIndices(indices.begin() + static_cast<size_t>(y) * width + first,
                                         indices.begin() + static_cast<size_t>(y + 1) * width);
        PutRunLengthRow(out, rowIndices, fourBits);
        PutU8(out, 0);
        PutU8(out, row + 1 < height ? 0 : 1);  // end of line, end of bitmap
    }
    return out;
}

Bytes Bmp24(int32_t width, int32_t height, const std::function<uint32_t(int32_t x, int32_t y)>& colourAt) {
    BmpFixture bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.pixels.clear();
    bmp.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            bmp.pixels.push_back(colourAt(x, y));
    }
    return BuildBmp(bmp);
}

namespace {

void PutTgaColour(Bytes& out, uint8_t depth, uint32_t colour) {
    uint32_t a = colour >> 24, r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
    if (depth == 15 || depth == 16) {
        uint32_t value = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | (a >= 128 ? 0x8000u : 0u);
        PutU16LE(out, value);
        return;
    }
    PutU8(out, b);
    PutU8(out, g);
    PutU8(out, r);
    if (depth == 32) PutU8(out, a);
}

void PutTgaPixel(Bytes& out, const TgaFixture& tga, uint32_t pixel) {
    bool mapped = tga.imageType == 1 || tga.imageType == 9;
    bool grey = tga.imageType == 3 || tga.imageType == 11;
    if (mapped) {
        PutU8(out, pixel);  // colour map index
    } else if (grey) {
        PutU8(out, pixel);                             // grey level
        if (tga.depth == 16) PutU8(out, pixel >> 24);  // alpha
    } else {
        PutTgaColour(out, tga.depth, pixel);
    }
}

// Greedy packets: a run where a pixel repeats, raw packets between. They ignore row ends on purpose.
Bytes RunLengthPackets(const std::vector<uint32_t>& stream, const TgaFixture& tga) {
    Bytes out;
    size_t i = 0;
    while (i < stream.size()) {
        size_t run = 1;
        while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i])
            ++run;
        if (run > 1) {
            PutU8(out, 0x80 | (run - 1));
            PutTgaPixel(out, tga, stream[i]);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < stream.size() && raw < 128) {
            const bool repeatStarts = tga.rawStopsBeforeRepeat
                                          ? i + raw + 1 < stream.size() && stream[i + raw] == stream[i + raw + 1]
                                          : stream[i + raw] == stream[i + raw - 1];
            if (repeatStarts) break;
            ++raw;
        }
        PutU8(out, raw - 1);
        for (size_t k = 0; k < raw; ++k)
            PutTgaPixel(out, tga, stream[i + k]);
        i += raw;
    }
    return out;
}

}  // namespace

Bytes BuildTga(const TgaFixture& tga) {
    Bytes out;
    PutU8(out, tga.id.size());                            // ID length
    PutU8(out, tga.colourMapType);                        // colour map type
    PutU8(out, tga.imageType);                            // image type
    PutU16LE(out, tga.colourMapFirst);                    // index of the first colour map entry
    PutU16LE(out, tga.colourMapLength);                   // colour map length
    PutU8(out, tga.colourMapDepth);                       // colour map entry depth
    PutU16LE(out, 0);                                     // x origin
    PutU16LE(out, 0);                                     // y origin
    PutU16LE(out, tga.width);                             // width
    PutU16LE(out, tga.height);                            // height
    PutU8(out, tga.depth);                                // bits per pixel
    PutU8(out, tga.descriptor);                           // alpha bits and origin
    out.insert(out.end(), tga.id.begin(), tga.id.end());  // ID field
    if (tga.colourMapData) {
        out.insert(out.end(), tga.colourMapData->begin(), tga.colourMapData->end());  // colour map
    } else if (tga.colourMap.empty()) {
        uint32_t mapBytes = tga.colourMapLength * ((tga.colourMapDepth + 7u) / 8u);
        for (uint32_t i = 0; i < mapBytes; ++i)
            PutU8(out, 0x5A);  // unused colour map
    }
    for (uint32_t entry : tga.colourMap)
        PutTgaColour(out, tga.colourMapDepth, entry);  // colour map
    if (tga.pixelData) {
        out.insert(out.end(), tga.pixelData->begin(), tga.pixelData->end());
        return out;
    }
    // The file order: bottom row first unless top-down, right to left when that bit is set.
    std::vector<uint32_t> stream;
    for (int i = 0; i < tga.height; ++i) {
        int y = (tga.descriptor & 0x20) ? i : tga.height - 1 - i;
        for (int j = 0; j < tga.width; ++j) {
            int x = (tga.descriptor & 0x10) ? tga.width - 1 - j : j;
            stream.push_back(tga.pixels[y * tga.width + x]);
        }
    }
    if (tga.imageType >= 9) {
        Bytes packets = RunLengthPackets(stream, tga);
        out.insert(out.end(), packets.begin(), packets.end());
    } else {
        for (uint32_t pixel : stream)
            PutTgaPixel(out, tga, pixel);
    }
    return out;
}
