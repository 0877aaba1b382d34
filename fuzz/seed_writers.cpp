// The seed variants described to the shared picture writers: the pattern's pixels as each format
// stores them (palette indices, grey levels, packed samples), and the header fields a variant sets.
#include "seed_writers.h"

#include <png.h>

#include <cstdint>

namespace {

// Pixels are 0xAARRGGBB; each helper takes one 8-bit channel, and Alpha needs no mask because the
// shift leaves only the top byte.
uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t Green(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t Blue(uint32_t p) { return p & 0xFF; }
uint32_t Alpha(uint32_t p) { return p >> 24; }
// The weights are 3:6:1 out of 10, so the result stays in 0..255. For example, 0xFFC86432 gives R
// 200, G 100 and B 50, so (600 + 600 + 50) / 10 = 125.
uint32_t Grey(uint32_t p) { return (Red(p) * 3 + Green(p) * 6 + Blue(p)) / 10; }

// The palette of the pattern: its first colours, in order of appearance.
std::vector<uint32_t> PaletteOf(const SeedPicture& picture, size_t largest) {
    // Alpha is forced opaque before comparing, so colours that differ only in alpha share one
    // entry. Once `largest` entries are held, new colours are dropped, and their pixels later map
    // to index 0 through PaletteIndex. A `largest` of 0 yields an empty palette.
    std::vector<uint32_t> palette;
    for (uint32_t p : picture.pixels) {
        uint32_t opaque = p | 0xFF000000u;
        bool known = false;
        for (uint32_t q : palette)
            known = known || q == opaque;
        if (!known && palette.size() < largest) palette.push_back(opaque);
    }
    return palette;
}

// The pixel is matched with its alpha forced opaque, as PaletteOf stored it. A colour missing from
// a capped palette falls back to index 0, the first colour met.
size_t PaletteIndex(const std::vector<uint32_t>& palette, uint32_t pixel) {
    for (size_t i = 0; i < palette.size(); ++i) {
        if (palette[i] == (pixel | 0xFF000000u)) return i;
    }
    return 0;
}

// Gives one index per pixel, in the picture's row-by-row order.
std::vector<uint32_t> PaletteIndices(const SeedPicture& picture, const std::vector<uint32_t>& palette) {
    std::vector<uint32_t> indices;
    for (uint32_t p : picture.pixels)
        indices.push_back(static_cast<uint32_t>(PaletteIndex(palette, p)));
    return indices;
}

// One PNG row of samples at the variant's depth and colour type, before it is packed.
std::vector<uint8_t> PngRow(const SeedPicture& picture, int32_t y, const PngVariant& v, const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> row;
    // This is the top value at sub-16 depths; 8-bit samples are scaled down to it. At depth 2,
    // maxValue is 3, so grey 125 becomes 375 / 255 = 1. At depth 1, only 255 reaches 1.
    int maxValue = (1 << v.bitDepth) - 1;
    auto sample = [&](uint32_t value8) {
        if (v.bitDepth == 16) {
            row.push_back(static_cast<uint8_t>(value8));
            row.push_back(static_cast<uint8_t>(value8 ^ 0x5A));  // a low byte the decoder must drop
        } else {
            row.push_back(static_cast<uint8_t>(value8 * maxValue / 255));
        }
    };
    for (int32_t x = 0; x < picture.width; ++x) {
        uint32_t p = picture.At(x, y);
        switch (v.colourType) {
            case PNG_COLOR_TYPE_PALETTE:
                // The index is stored as-is; WritePng caps the palette at 1 << bitDepth entries,
                // so it fits the row's depth.
                row.push_back(static_cast<uint8_t>(PaletteIndex(palette, p)));
                break;
            case PNG_COLOR_TYPE_GRAY:
                sample(Grey(p));
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                sample(Grey(p));
                sample(Alpha(p));
                break;
            case PNG_COLOR_TYPE_RGB:
                sample(Red(p));
                sample(Green(p));
                sample(Blue(p));
                break;
            // This branch covers RGBA and any colour type not named above.
            default:
                sample(Red(p));
                sample(Green(p));
                sample(Blue(p));
                sample(Alpha(p));
                break;
        }
    }
    return row;
}

// Packs sub-byte samples, as the file stores them.
std::vector<uint8_t> PackSamples(const std::vector<uint8_t>& samples, int bitDepth) {
    // Depths of 8 and 16 are already whole bytes. Smaller samples fill each byte from the high
    // bits down, and the last partial byte is zero-padded on the right. At depth 2, the samples 1,
    // 3, 2 give bits 011110, which are shifted by 2 into 0x78. The depths 1, 2 and 4 divide 8, so
    // `filled` meets 8 exactly.
    if (bitDepth >= 8) return samples;
    std::vector<uint8_t> packed;
    uint32_t bits = 0, filled = 0;
    for (uint8_t s : samples) {
        bits = (bits << bitDepth) | s;
        filled += bitDepth;
        if (filled == 8) {
            packed.push_back(static_cast<uint8_t>(bits));
            bits = filled = 0;
        }
    }
    if (filled != 0) packed.push_back(static_cast<uint8_t>(bits << (8 - filled)));
    return packed;
}

// A TGA colour as the variant stores it: a 15- or 16-bit colour carries its attribute bit only when
// the variant declares alpha bits.
uint32_t TgaColour(uint32_t p, uint8_t depth, uint8_t alphaBits) {
    // An example: at depth 16 with no alpha bits, 0x802080F0 becomes 0x002080F0.
    return (depth == 15 || depth == 16) && alphaBits == 0 ? p & 0x00FFFFFFu : p;
}

}  // namespace

SeedPicture MakePattern(int32_t width, int32_t height) {
    static const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFC86432u, 0x802080F0u,
                                       0xFF10E010u, 0x00FF00FFu, 0xC0FFFF00u, 0xFF808080u};
    // Pixels are pushed row by row, matching At's y * width + x.
    SeedPicture picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A mirror-symmetric pattern of a few colours, so the analysis finds edges and an axis.
            int32_t mirrored = x < width - 1 - x ? x : width - 1 - x;
            picture.pixels.push_back(colours[(mirrored / 2 + y / 3) % 8]);
        }
    }
    return picture;
}

Bytes WriteBmp(const SeedPicture& picture, const BmpVariant& v) {
    // A negative height is how the header marks a top-down picture.
    BmpFixture bmp{.headerSize = v.headerSize,
                   .width = picture.width,
                   .height = v.topDown ? -picture.height : picture.height,
                   .bitsPerPixel = v.bitsPerPixel,
                   .compression = v.compression,
                   .masks = {v.masks[0], v.masks[1], v.masks[2], v.masks[3]},
                   .imageSize = 0};                    // may be 0 for uncompressed data
    // With compression 0, the masks of plain 16- and 32-bit data are replaced by these fixed
    // layouts, whatever the variant set.
    if (v.compression == 0 && v.bitsPerPixel == 16) {  // the 5-5-5 layout without bit fields
        bmp.masks[0] = 0x7C00, bmp.masks[1] = 0x03E0, bmp.masks[2] = 0x001F, bmp.masks[3] = 0;
    } else if (v.compression == 0 && v.bitsPerPixel == 32) {  // 8-8-8 with an unused top byte
        bmp.masks[0] = 0xFF0000, bmp.masks[1] = 0xFF00, bmp.masks[2] = 0xFF, bmp.masks[3] = 0;
    }
    // Embedded JPEG and PNG data declare 0 bits per pixel and carry no palette.
    size_t largestPalette = v.bitsPerPixel <= 8 && v.bitsPerPixel > 0 ? size_t{1} << v.bitsPerPixel : 0;
    std::vector<uint32_t> palette = PaletteOf(picture, largestPalette);
    // An explicit paletteColours overrides the depth's full size. The resize then pads the palette
    // with opaque black or cuts it short, and the indices are taken against the result.
    uint32_t paletteCount = v.bitsPerPixel > 8      ? 0
                            : v.paletteColours == 0 ? static_cast<uint32_t>(largestPalette)
                                                    : v.paletteColours;
    palette.resize(paletteCount, 0xFF000000u);
    bmp.palette = palette;
    // A colorsUsed of 0 stands for the full palette of the depth.
    bmp.colorsUsed = v.paletteColours == 0 ? 0 : paletteCount;
    bmp.pixels = v.bitsPerPixel <= 8 ? PaletteIndices(picture, palette) : picture.pixels;

    // Compression 2 is RLE4, so its flag selects 4-bit runs. Compressions 4 and 5 replace the
    // pixel data with the whole picture encoded as JPEG or as RGBA PNG (colour type 6).
    if (v.compression == 1 || v.compression == 2) {
        bmp.pixelData = BmpRunLength(bmp.pixels, picture.width, picture.height, v.compression == 2, v.delta);
    } else if (v.compression == 4 || v.compression == 5) {
        bmp.pixelData = v.compression == 4 ? WriteJpeg(picture, {}) : WritePng(picture, {.colourType = 6});
    } else if (v.dropLastRowPadding) {
        Bytes rows = BmpPixelRows(bmp);
        // Rows are padded to a multiple of 4 bytes, and only the final row's padding is cut. For
        // example, width 5 at 24 bits gives 15 bytes padded to 16, so 1 byte is removed from the
        // end.
        uint64_t rowBytes = (static_cast<uint64_t>(picture.width) * v.bitsPerPixel + 7) / 8;
        rows.resize(rows.size() - ((rowBytes + 3) / 4 * 4 - rowBytes));
        bmp.pixelData = rows;
    }
    return BuildBmp(bmp);
}

Bytes WriteTga(const SeedPicture& picture, const TgaVariant& v) {
    // Types 1 and 9 are colour-mapped; types 3 and 11 are grey.
    bool mapped = v.imageType == 1 || v.imageType == 9;
    bool grey = v.imageType == 3 || v.imageType == 11;
    std::vector<uint32_t> map = mapped ? PaletteOf(picture, 256) : std::vector<uint32_t>{};
    if (mapped) {  // PaletteOf keeps colours opaque; the map takes the pattern's own alpha
        for (uint32_t& entry : map) {
            for (uint32_t p : picture.pixels) {
                // When one RGB colour appears with several alphas, the last pixel in row order
                // sets the entry's alpha.
                if ((p | 0xFF000000u) == entry) entry = p;
            }
        }
    }
    // A mapped picture's map length is the number of its distinct colours; other types use the
    // variant's length for an unused map.
    uint16_t mapLength = mapped ? static_cast<uint16_t>(map.size()) : v.colourMapLength;
    TgaFixture tga{.imageType = v.imageType,
                   .depth = v.depth,
                   .descriptor = static_cast<uint8_t>(v.alphaBits | (v.rightToLeft ? 0x10 : 0) | (v.topDown ? 0x20 : 0)),
                   .colourMapType = static_cast<uint8_t>(mapLength > 0 ? 1 : 0),
                   .colourMapFirst = mapped ? v.colourMapFirst : uint16_t{0},
                   .colourMapLength = mapLength,
                   .colourMapDepth = mapLength > 0 ? v.colourMapDepth : uint8_t{0},
                   .width = static_cast<uint16_t>(picture.width),
                   .height = static_cast<uint16_t>(picture.height),
                   .rawStopsBeforeRepeat = false};
    // The ID field is filled with a to z, repeating.
    for (int i = 0; i < v.idLength; ++i)
        tga.id.push_back(static_cast<char>('a' + i % 26));
    if (mapped) {
        for (uint32_t entry : map)
            tga.colourMap.push_back(TgaColour(entry, v.colourMapDepth, v.alphaBits));
    } else {
        Bytes unused;  // a colour map the data does not use
        // Each entry takes its depth rounded up to whole bytes; for example, 16 entries at 15 bits
        // fill 32 bytes.
        for (int i = 0; i < v.colourMapLength * ((v.colourMapDepth + 7) / 8); ++i)
            PutU8(unused, i * 7);
        tga.colourMapData = unused;
    }
    tga.pixels.clear();
    for (uint32_t p : picture.pixels) {
        if (mapped) {
            size_t index = 0;
            // The search stops at the last entry, so a colour not held in the map (the map is
            // capped at 256) gets the last index. Indices are offset by the map's first index.
            while (index + 1 < map.size() && map[index] != p)
                ++index;
            tga.pixels.push_back(static_cast<uint32_t>(index + v.colourMapFirst));
        } else if (grey) {
            // Grey pixels keep their alpha in the top byte beside the grey level.
            tga.pixels.push_back(Alpha(p) << 24 | Grey(p));
        } else {
            tga.pixels.push_back(TgaColour(p, v.depth, v.alphaBits));
        }
    }
    return BuildTga(tga);
}

Bytes WritePng(const SeedPicture& picture, const PngVariant& v) {
    PngFixture png{.width = static_cast<uint32_t>(picture.width),
                   .height = static_cast<uint32_t>(picture.height),
                   .colourType = v.colourType,
                   .bitDepth = v.bitDepth,
                   .interlaced = v.interlaced};
    // The palette is capped at 2^bitDepth entries (at most 256), so every index fits in a sample.
    // Only palette rows read it.
    std::vector<uint32_t> palette = PaletteOf(picture, size_t{1} << (v.bitDepth < 8 ? v.bitDepth : 8));
    if (v.colourType == PNG_COLOR_TYPE_PALETTE) {
        png.palette = palette;
        if (v.transparency) {
            for (size_t i = 0; i < palette.size(); ++i)
                png.transparency.push_back(static_cast<uint8_t>(i == 0 ? 0 : 255 - 40 * (i % 4)));
        }
    } else {
        png.blackTransparent = v.transparency;  // black is the transparent colour of grey and RGB pictures
    }
    for (int32_t y = 0; y < picture.height; ++y) {
        // Each row is packed on its own, so every row starts on a byte boundary before the rows
        // are joined.
        const std::vector<uint8_t> row = PackSamples(PngRow(picture, y, v, palette), v.bitDepth);
        png.rows.insert(png.rows.end(), row.begin(), row.end());
    }
    // An orientation of 0 means no EXIF block is added.
    return EncodePng(png, v.orientation != 0 ? ExifOrientationBlock(v.orientation) : Bytes{});
}

Bytes WriteJpeg(const SeedPicture& picture, const JpegVariant& v) {
    // Grey takes precedence when both grey and cmyk are set.
    JpegFixture jpeg{.width = picture.width,
                     .height = picture.height,
                     .components = v.grey   ? 1
                                   : v.cmyk ? 4
                                            : 3,
                     .quality = v.quality,
                     .progressive = v.progressive,
                     .arithmetic = v.arithmetic,
                     .restartRows = v.restartRows};
    for (uint32_t p : picture.pixels) {
        if (v.grey) {
            // A grey JPEG takes the green channel alone, not the weighted Grey level.
            jpeg.samples.push_back(static_cast<uint8_t>(Green(p)));
        } else {
            jpeg.samples.push_back(static_cast<uint8_t>(Red(p)));
            jpeg.samples.push_back(static_cast<uint8_t>(Green(p)));
            jpeg.samples.push_back(static_cast<uint8_t>(Blue(p)));
            // The fourth CMYK component carries the pixel's alpha byte.
            if (v.cmyk) jpeg.samples.push_back(static_cast<uint8_t>(Alpha(p)));
        }
    }
    // Grey and CMYK have no chroma to subsample: every component is full size either way.
    return EncodeJpeg(jpeg, v.orientation != 0 ? ExifOrientationBlock(v.orientation) : Bytes{}, v.subsampled);
}
