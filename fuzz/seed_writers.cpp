// The seed picture writers. BMP and TGA fields are written one by one with what each means; PNG and
// JPEG go through the same libraries the decoders use, in memory.
#include "seed_writers.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <png.h>
#include <jpeglib.h>

namespace {

void PutU8(Bytes& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value & 0xFF)); }
void PutU16(Bytes& out, uint32_t value) {
    PutU8(out, value);
    PutU8(out, value >> 8);
}
void PutU32(Bytes& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}
void SetU32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t Green(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t Blue(uint32_t p) { return p & 0xFF; }
uint32_t Alpha(uint32_t p) { return p >> 24; }

// Value of an 8-bit channel placed under a contiguous mask of any width.
uint32_t UnderMask(uint32_t value8, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    uint64_t largest = mask >> shift;
    return static_cast<uint32_t>((value8 * largest + 127) / 255) << shift;
}

// The palette of the pattern: its first colours, in order of appearance.
std::vector<uint32_t> PaletteOf(const SeedPicture& picture, size_t largest) {
    std::vector<uint32_t> palette;
    for (uint32_t p : picture.pixels) {
        uint32_t opaque = p | 0xFF000000u;
        bool known = false;
        for (uint32_t q : palette) known = known || q == opaque;
        if (!known && palette.size() < largest) palette.push_back(opaque);
    }
    return palette;
}

size_t PaletteIndex(const std::vector<uint32_t>& palette, uint32_t pixel) {
    for (size_t i = 0; i < palette.size(); ++i) {
        if (palette[i] == (pixel | 0xFF000000u)) return i;
    }
    return 0;
}

void PutBmpPixelRow(Bytes& out, const SeedPicture& picture, int32_t y, const BmpVariant& v,
                    const std::vector<uint32_t>& palette, const uint32_t masks[4]) {
    size_t rowStart = out.size();
    if (v.bitsPerPixel <= 8) {
        uint32_t bits = 0, filled = 0;
        for (int32_t x = 0; x < picture.width; ++x) {
            bits = (bits << v.bitsPerPixel) | static_cast<uint32_t>(PaletteIndex(palette, picture.At(x, y)));
            filled += v.bitsPerPixel;
            if (filled == 8) {
                PutU8(out, bits);
                bits = filled = 0;
            }
        }
        if (filled != 0) PutU8(out, bits << (8 - filled));
    } else {
        for (int32_t x = 0; x < picture.width; ++x) {
            uint32_t p = picture.At(x, y);
            if (v.bitsPerPixel == 24) {
                PutU8(out, Blue(p));
                PutU8(out, Green(p));
                PutU8(out, Red(p));
                continue;
            }
            uint32_t packed = UnderMask(Red(p), masks[0]) | UnderMask(Green(p), masks[1]) | UnderMask(Blue(p), masks[2]) |
                              UnderMask(Alpha(p), masks[3]);
            if (v.bitsPerPixel == 16) PutU16(out, packed);
            else PutU32(out, packed);
        }
    }
    while ((out.size() - rowStart) % 4 != 0) PutU8(out, 0);  // rows pad to whole 32-bit words
}

void PutBmpInfoHeader(Bytes& out, const SeedPicture& picture, const BmpVariant& v, uint32_t paletteCount,
                      const uint32_t masks[4]) {
    PutU32(out, v.headerSize);
    if (v.headerSize == 12) {  // OS/2 1.x core header: 16-bit sides, no compression field
        PutU16(out, static_cast<uint32_t>(picture.width));
        PutU16(out, static_cast<uint32_t>(picture.height));
        PutU16(out, 1);  // planes
        PutU16(out, v.bitsPerPixel);
        return;
    }
    size_t start = out.size() - 4;
    PutU32(out, static_cast<uint32_t>(picture.width));
    PutU32(out, static_cast<uint32_t>(v.topDown ? -picture.height : picture.height));  // negative: top row first
    PutU16(out, 1);  // planes
    PutU16(out, v.bitsPerPixel);
    PutU32(out, v.compression);
    PutU32(out, 0);     // image size: may be 0 for uncompressed data
    PutU32(out, 2835);  // 72 dpi across
    PutU32(out, 2835);  // and down
    PutU32(out, v.paletteColours == 0 ? 0 : paletteCount);
    PutU32(out, 0);  // important colours
    bool masksInHeader = v.headerSize >= 52 && v.headerSize != 64;
    if (masksInHeader) {
        int count = v.headerSize >= 56 ? 4 : 3;
        for (int i = 0; i < count; ++i) PutU32(out, masks[i]);
    }
    while (out.size() - start < v.headerSize) PutU8(out, 0);  // colour space fields, left empty
    if (!masksInHeader && (v.compression == 3 || v.compression == 6)) {
        int count = v.compression == 6 ? 4 : 3;
        for (int i = 0; i < count; ++i) PutU32(out, masks[i]);
    }
}

// libpng writes through this into memory.
void AppendPngData(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void FlushPngData(png_structp) {}
[[noreturn]] void FailPng(png_structp, png_const_charp message) { throw std::runtime_error(message); }

// One PNG row of samples at the variant's depth and colour type, before libpng packs it.
std::vector<uint8_t> PngRow(const SeedPicture& picture, int32_t y, const PngVariant& v,
                            const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> row;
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
        uint32_t grey = (Red(p) * 3 + Green(p) * 6 + Blue(p)) / 10;
        switch (v.colourType) {
            case PNG_COLOR_TYPE_PALETTE:
                row.push_back(static_cast<uint8_t>(PaletteIndex(palette, p)));
                break;
            case PNG_COLOR_TYPE_GRAY:
                sample(grey);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                sample(grey);
                sample(Alpha(p));
                break;
            case PNG_COLOR_TYPE_RGB:
                sample(Red(p));
                sample(Green(p));
                sample(Blue(p));
                break;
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

void SetPngPalette(png_structp png, png_infop info, const std::vector<uint32_t>& palette, bool transparency) {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (size_t i = 0; i < palette.size(); ++i) {
        colours.push_back({static_cast<png_byte>(Red(palette[i])), static_cast<png_byte>(Green(palette[i])),
                           static_cast<png_byte>(Blue(palette[i]))});
        alphas.push_back(static_cast<png_byte>(i == 0 ? 0 : 255 - 40 * (i % 4)));
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (transparency) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
}

// Packs sub-byte samples (PNG has libpng pack only when asked; here the rows are packed by hand).
std::vector<uint8_t> PackSamples(const std::vector<uint8_t>& samples, int bitDepth) {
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

// One row of palette indices as RLE8 or RLE4 pairs: runs where an index repeats, absolute runs of
// three and more between them (padded to 16 bits), single runs for shorter stretches.
void PutRunLengthRow(Bytes& out, const std::vector<uint32_t>& row, bool fourBits) {
    size_t x = 0;
    while (x < row.size()) {
        size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
        size_t raw = 1;
        while (x + raw < row.size() && raw < 255 && row[x + raw] != row[x + raw - 1]) ++raw;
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
            if (!fourBits) PutU8(out, row[x + i]);
            else PutU8(out, row[x + i] << 4 | (i + 1 < raw ? row[x + i + 1] : 0));
        }
        if ((out.size() - start) % 2 != 0) PutU8(out, 0);
        x += raw;
    }
}

void PutRunLengthPixels(Bytes& out, const SeedPicture& picture, const BmpVariant& v,
                        const std::vector<uint32_t>& palette) {
    for (int32_t row = 0; row < picture.height; ++row) {
        int32_t y = picture.height - 1 - row;  // bottom-up
        std::vector<uint32_t> indices;
        int32_t first = v.delta && row == 0 && picture.width > 2 ? 2 : 0;
        if (first > 0) {
            PutU8(out, 0);
            PutU8(out, 2);      // delta
            PutU8(out, first);  // right
            PutU8(out, 0);      // up
        }
        for (int32_t x = first; x < picture.width; ++x) {
            indices.push_back(static_cast<uint32_t>(PaletteIndex(palette, picture.At(x, y))));
        }
        PutRunLengthRow(out, indices, v.compression == 2);
        PutU8(out, 0);
        PutU8(out, row + 1 < picture.height ? 0 : 1);  // end of line, end of bitmap
    }
}

// A little-endian TIFF-structured EXIF block whose first directory holds only the orientation.
Bytes ExifOrientationBlock(int orientation) {
    Bytes out{'I', 'I'};
    PutU16(out, 42);
    PutU32(out, 8);  // the directory's offset
    PutU16(out, 1);  // one entry
    PutU16(out, 0x0112);  // orientation, one SHORT held in the entry
    PutU16(out, 3);
    PutU32(out, 1);
    PutU16(out, static_cast<uint32_t>(orientation));
    PutU16(out, 0);
    PutU32(out, 0);  // no next directory
    return out;
}

}  // namespace

SeedPicture MakePattern(int32_t width, int32_t height) {
    static const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFC86432u, 0x802080F0u,
                                       0xFF10E010u, 0x00FF00FFu, 0xC0FFFF00u, 0xFF808080u};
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
    uint32_t masks[4] = {v.masks[0], v.masks[1], v.masks[2], v.masks[3]};
    if (v.compression == 0 && v.bitsPerPixel == 16) {  // the 5-5-5 layout without bit fields
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
    } else if (v.compression == 0 && v.bitsPerPixel == 32) {  // 8-8-8 with an unused top byte
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0;
    }
    // Embedded JPEG and PNG data declare 0 bits per pixel and carry no palette.
    size_t largestPalette = v.bitsPerPixel <= 8 && v.bitsPerPixel > 0 ? size_t{1} << v.bitsPerPixel : 0;
    std::vector<uint32_t> palette = PaletteOf(picture, largestPalette);
    uint32_t paletteCount = v.bitsPerPixel > 8 ? 0
                            : v.paletteColours == 0 ? static_cast<uint32_t>(largestPalette)
                                                    : v.paletteColours;
    palette.resize(paletteCount, 0xFF000000u);

    Bytes out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, 0);  // file size, filled in below
    PutU32(out, 0);  // reserved
    PutU32(out, 0);  // offset of the pixels, filled in below
    PutBmpInfoHeader(out, picture, v, paletteCount, masks);
    for (uint32_t colour : palette) {
        PutU8(out, Blue(colour));
        PutU8(out, Green(colour));
        PutU8(out, Red(colour));
        if (v.headerSize != 12) PutU8(out, 0);  // core palettes have 3-byte entries
    }
    SetU32(out, 10, static_cast<uint32_t>(out.size()));
    if (v.compression == 1 || v.compression == 2) {
        PutRunLengthPixels(out, picture, v, palette);
        SetU32(out, 2, static_cast<uint32_t>(out.size()));
        return out;
    }
    if (v.compression == 4 || v.compression == 5) {
        Bytes embedded = v.compression == 4 ? WriteJpeg(picture, {}) : WritePng(picture, {.colourType = 6});
        out.insert(out.end(), embedded.begin(), embedded.end());
        SetU32(out, 2, static_cast<uint32_t>(out.size()));
        return out;
    }
    for (int32_t row = 0; row < picture.height; ++row) {
        PutBmpPixelRow(out, picture, v.topDown ? row : picture.height - 1 - row, v, palette, masks);
    }
    if (v.dropLastRowPadding) {
        uint64_t rowBytes = (static_cast<uint64_t>(picture.width) * v.bitsPerPixel + 7) / 8;
        out.resize(out.size() - ((rowBytes + 3) / 4 * 4 - rowBytes));
    }
    SetU32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

// A colour of 15, 16, 24 or 32 bits, as TGA pixels and colour map entries store it.
void PutTgaColour(Bytes& out, uint32_t p, uint8_t depth, uint8_t alphaBits) {
    if (depth == 15 || depth == 16) {
        uint32_t value = (Red(p) >> 3) << 10 | (Green(p) >> 3) << 5 | (Blue(p) >> 3);
        if (alphaBits != 0 && Alpha(p) >= 128) value |= 0x8000;
        PutU16(out, value);
        return;
    }
    PutU8(out, Blue(p));
    PutU8(out, Green(p));
    PutU8(out, Red(p));
    if (depth == 32) PutU8(out, Alpha(p));
}

Bytes WriteTga(const SeedPicture& picture, const TgaVariant& v) {
    bool mapped = v.imageType == 1 || v.imageType == 9;
    bool grey = v.imageType == 3 || v.imageType == 11;
    std::vector<uint32_t> map = mapped ? PaletteOf(picture, 256) : std::vector<uint32_t>{};
    if (mapped) {  // PaletteOf keeps colours opaque; the map takes the pattern's own alpha
        for (uint32_t& entry : map) {
            for (uint32_t p : picture.pixels) {
                if ((p | 0xFF000000u) == entry) entry = p;
            }
        }
    }
    uint16_t mapLength = mapped ? static_cast<uint16_t>(map.size()) : v.colourMapLength;
    Bytes out;
    PutU8(out, v.idLength);
    PutU8(out, mapLength > 0 ? 1 : 0);  // colour map type
    PutU8(out, v.imageType);
    PutU16(out, mapped ? v.colourMapFirst : 0);  // index of the first colour map entry
    PutU16(out, mapLength);                      // colour map length
    PutU8(out, mapLength > 0 ? v.colourMapDepth : 0);  // colour map entry bits
    PutU16(out, 0);                  // x origin
    PutU16(out, 0);                  // y origin
    PutU16(out, static_cast<uint32_t>(picture.width));
    PutU16(out, static_cast<uint32_t>(picture.height));
    PutU8(out, v.depth);
    PutU8(out, v.alphaBits | (v.rightToLeft ? 0x10 : 0) | (v.topDown ? 0x20 : 0));
    for (int i = 0; i < v.idLength; ++i) PutU8(out, 'a' + i % 26);
    if (mapped) {
        for (uint32_t entry : map) PutTgaColour(out, entry, v.colourMapDepth, v.alphaBits);
    } else {
        for (int i = 0; i < v.colourMapLength * ((v.colourMapDepth + 7) / 8); ++i) PutU8(out, i * 7);
    }

    std::vector<Bytes> pixels;  // in file order, each already encoded
    for (int32_t row = 0; row < picture.height; ++row) {
        int32_t y = v.topDown ? row : picture.height - 1 - row;
        for (int32_t column = 0; column < picture.width; ++column) {
            int32_t x = v.rightToLeft ? picture.width - 1 - column : column;
            uint32_t p = picture.At(x, y);
            Bytes encoded;
            if (mapped) {
                size_t index = 0;
                while (index + 1 < map.size() && map[index] != p) ++index;
                PutU8(encoded, static_cast<uint32_t>(index + v.colourMapFirst));
            } else if (grey) {
                PutU8(encoded, (Red(p) * 3 + Green(p) * 6 + Blue(p)) / 10);
                if (v.depth == 16) PutU8(encoded, Alpha(p));
            } else {
                PutTgaColour(encoded, p, v.depth, v.alphaBits);
            }
            pixels.push_back(encoded);
        }
    }
    if (v.imageType < 9) {
        for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Run-length packets: runs of equal pixels become repeat packets, the rest raw packets; both may
    // cross row ends, as real writers do.
    size_t n = 0;
    while (n < pixels.size()) {
        size_t run = 1;
        while (n + run < pixels.size() && run < 128 && pixels[n + run] == pixels[n]) ++run;
        if (run >= 2) {
            PutU8(out, 0x80 | static_cast<uint32_t>(run - 1));
            out.insert(out.end(), pixels[n].begin(), pixels[n].end());
            n += run;
            continue;
        }
        size_t raw = 1;
        while (n + raw < pixels.size() && raw < 128 && pixels[n + raw] != pixels[n + raw - 1]) ++raw;
        PutU8(out, static_cast<uint32_t>(raw - 1));
        for (size_t i = 0; i < raw; ++i) out.insert(out.end(), pixels[n + i].begin(), pixels[n + i].end());
        n += raw;
    }
    return out;
}

Bytes WritePng(const SeedPicture& picture, const PngVariant& v) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, nullptr);
    png_infop info = png_create_info_struct(png);
    try {
        png_set_write_fn(png, &out, AppendPngData, FlushPngData);
        png_set_IHDR(png, info, picture.width, picture.height, v.bitDepth, v.colourType,
                     v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        std::vector<uint32_t> palette = PaletteOf(picture, size_t{1} << (v.bitDepth < 8 ? v.bitDepth : 8));
        if (v.colourType == PNG_COLOR_TYPE_PALETTE) SetPngPalette(png, info, palette, v.transparency);
        png_color_16 key{};
        key.gray = 0;  // black is the transparent colour of grey and RGB pictures
        if (v.transparency && v.colourType != PNG_COLOR_TYPE_PALETTE) png_set_tRNS(png, info, nullptr, 0, &key);
        const Bytes exif = ExifOrientationBlock(v.orientation);
        if (v.orientation != 0) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
        png_write_info(png, info);
        std::vector<std::vector<uint8_t>> rows;
        for (int32_t y = 0; y < picture.height; ++y) rows.push_back(PackSamples(PngRow(picture, y, v, palette), v.bitDepth));
        std::vector<png_bytep> rowPointers;
        for (auto& row : rows) rowPointers.push_back(row.data());
        png_write_image(png, rowPointers.data());
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes WriteJpeg(const SeedPicture& picture, const JpegVariant& v) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // the writer's own inputs are fixed: libjpeg's exit is fine here
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = v.grey ? 1 : v.cmyk ? 4 : 3;
    info.in_color_space = v.grey ? JCS_GRAYSCALE : v.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, v.quality, TRUE);
    if (v.progressive) jpeg_simple_progression(&info);
    info.arith_code = v.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = v.restartRows;
    if (!v.grey && !v.cmyk && !v.subsampled) {
        for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    if (v.orientation != 0) {
        Bytes app1{'E', 'x', 'i', 'f', 0, 0};
        const Bytes exif = ExifOrientationBlock(v.orientation);
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    std::vector<uint8_t> row;
    while (info.next_scanline < info.image_height) {
        row.clear();
        for (int32_t x = 0; x < picture.width; ++x) {
            uint32_t p = picture.At(x, static_cast<int32_t>(info.next_scanline));
            if (v.grey) {
                row.push_back(static_cast<uint8_t>(Green(p)));
            } else {
                row.push_back(static_cast<uint8_t>(Red(p)));
                row.push_back(static_cast<uint8_t>(Green(p)));
                row.push_back(static_cast<uint8_t>(Blue(p)));
                if (v.cmyk) row.push_back(static_cast<uint8_t>(Alpha(p)));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}
