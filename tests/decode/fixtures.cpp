// Fixture builders for the decoder tests; each header field is written on its own line.
#include "decode/fixtures.h"

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
        for (int x = 0; x < width; ++x) PutBmpPixel(row, bmp, bmp.pixels[y * width + x]);
    }
    while (row.size() % 4 != 0) PutU8(row, 0);  // rows padded to whole 32-bit words
    return row;
}

}  // namespace

Bytes BuildBmp(const BmpFixture& bmp) {
    bool core = bmp.headerSize == 12;
    bool masksAfterHeader = bmp.headerSize == 40 && (bmp.compression == 3 || bmp.compression == 6);
    uint32_t maskBytes = masksAfterHeader ? (bmp.compression == 6 ? 16 : 12) : 0;
    uint32_t paletteBytes = static_cast<uint32_t>(bmp.palette.size()) * (core ? 3 : 4);
    uint32_t dataOffset = 14 + bmp.headerSize + maskBytes + paletteBytes;
    Bytes data;
    if (bmp.pixelData) {
        data = *bmp.pixelData;
    } else if (!bmp.pixels.empty()) {
        int rows = bmp.height < 0 ? -bmp.height : bmp.height;  // pictures with pixels are small
        for (int i = 0; i < rows; ++i) {
            bool topDown = bmp.height < 0;
            Bytes row = BmpRow(bmp, topDown ? i : rows - 1 - i);  // bottom-up unless height is negative
            data.insert(data.end(), row.begin(), row.end());
        }
    }
    Bytes out;
    PutU8(out, 'B');                                    // signature
    PutU8(out, 'M');
    PutU32LE(out, dataOffset + data.size());            // file size
    PutU16LE(out, 0);                                   // reserved
    PutU16LE(out, 0);                                   // reserved
    PutU32LE(out, bmp.pixelOffset.value_or(dataOffset));  // pixel data offset
    PutU32LE(out, bmp.headerSize);                      // header size
    if (core) {
        PutU16LE(out, bmp.width);                       // width
        PutU16LE(out, bmp.height);                      // height
        PutU16LE(out, 1);                               // planes
        PutU16LE(out, bmp.bitsPerPixel);                // bits per pixel
    } else {
        PutU32LE(out, static_cast<uint32_t>(bmp.width));   // width
        PutU32LE(out, static_cast<uint32_t>(bmp.height));  // height, negative for top-down
        PutU16LE(out, 1);                               // planes
        PutU16LE(out, bmp.bitsPerPixel);                // bits per pixel
        PutU32LE(out, bmp.compression);                 // compression
        PutU32LE(out, data.size());                     // image size
        PutU32LE(out, 2835);                            // horizontal pixels per metre
        PutU32LE(out, 2835);                            // vertical pixels per metre
        PutU32LE(out, bmp.colorsUsed);                  // palette entries used
        PutU32LE(out, 0);                               // important colours
        if (bmp.headerSize >= 52) {
            for (int i = 0; i < (bmp.headerSize >= 56 ? 4 : 3); ++i) PutU32LE(out, bmp.masks[i]);  // bit masks
        }
        while (out.size() < 14 + bmp.headerSize) PutU8(out, 0);  // colour space, end points, gamma, intent...
        for (uint32_t i = 0; i < maskBytes / 4; ++i) PutU32LE(out, bmp.masks[i]);  // masks after a 40-byte header
    }
    for (uint32_t entry : bmp.palette) {
        PutU8(out, entry);        // blue
        PutU8(out, entry >> 8);   // green
        PutU8(out, entry >> 16);  // red
        if (!core) PutU8(out, 0);  // reserved
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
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
        while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
        if (run > 1) {
            PutU8(out, 0x80 | (run - 1));
            PutTgaPixel(out, tga, stream[i]);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < stream.size() && raw < 128 &&
               !(i + raw + 1 < stream.size() && stream[i + raw] == stream[i + raw + 1])) {
            ++raw;
        }
        PutU8(out, raw - 1);
        for (size_t k = 0; k < raw; ++k) PutTgaPixel(out, tga, stream[i + k]);
        i += raw;
    }
    return out;
}

}  // namespace

Bytes BuildTga(const TgaFixture& tga) {
    Bytes out;
    PutU8(out, tga.id.size());          // ID length
    PutU8(out, tga.colourMapType);      // colour map type
    PutU8(out, tga.imageType);          // image type
    PutU16LE(out, tga.colourMapFirst);  // index of the first colour map entry
    PutU16LE(out, tga.colourMapLength);  // colour map length
    PutU8(out, tga.colourMapDepth);     // colour map entry depth
    PutU16LE(out, 0);                   // x origin
    PutU16LE(out, 0);                   // y origin
    PutU16LE(out, tga.width);           // width
    PutU16LE(out, tga.height);          // height
    PutU8(out, tga.depth);              // bits per pixel
    PutU8(out, tga.descriptor);         // alpha bits and origin
    out.insert(out.end(), tga.id.begin(), tga.id.end());  // ID field
    if (tga.colourMap.empty()) {
        uint32_t mapBytes = tga.colourMapLength * ((tga.colourMapDepth + 7u) / 8u);
        for (uint32_t i = 0; i < mapBytes; ++i) PutU8(out, 0x5A);  // unused colour map
    }
    for (uint32_t entry : tga.colourMap) PutTgaColour(out, tga.colourMapDepth, entry);  // colour map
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
        for (uint32_t pixel : stream) PutTgaPixel(out, tga, pixel);
    }
    return out;
}

namespace {

void AppendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

}  // namespace

Bytes EncodePng(const PngFixture& fixture, const Bytes& exif) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not encode the fixture");
    }
    png_set_write_fn(png, &out, AppendToBytes, NoFlush);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colourType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (uint32_t entry : fixture.palette) {
        palette.push_back({static_cast<png_byte>(entry >> 16), static_cast<png_byte>(entry >> 8),
                           static_cast<png_byte>(entry)});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!fixture.transparency.empty()) {
        png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()), nullptr);
    }
    if (!exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
    png_write_info(png, info);
    size_t rowBytes = fixture.rows.size() / fixture.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < fixture.height; ++y) rows.push_back(const_cast<png_bytep>(fixture.rows.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodeJpeg(const JpegFixture& fixture, const Bytes& exif, bool halfChroma) {
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = fixture.width;
    info.image_height = fixture.height;
    info.input_components = fixture.components;
    info.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : fixture.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, fixture.quality, TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        // No chroma subsampling unless asked: flat colours stay exact.
        const int factor = halfChroma && c == 0 && fixture.components == 3 ? 2 : 1;
        info.comp_info[c].h_samp_factor = factor;
        info.comp_info[c].v_samp_factor = factor;
    }
    std::vector<jpeg_scan_info> script;
    if (fixture.extraRefinementScans > 0) {
        // DC first, then for every component and coefficient one first scan at a coarse bit
        // position and refinement scans down to bit 0: a valid script with very many scans.
        script.push_back({info.num_components, {0, 1, 2, 3}, 0, 0, 0, 0});
        int coarsest = fixture.extraRefinementScans;
        for (int c = 0; c < info.num_components; ++c) {
            for (int k = 1; k < 64; ++k) {
                script.push_back({1, {c}, k, k, 0, coarsest});
                for (int al = coarsest - 1; al >= 0; --al) script.push_back({1, {c}, k, k, al + 1, al});
            }
        }
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (fixture.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    if (!exif.empty()) {
        Bytes app1{'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(fixture.samples.data() +
                                            static_cast<size_t>(info.next_scanline) * fixture.width * fixture.components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

// The folder is made on first use and removed with everything in it when the test program ends.
struct OwnedFolder {
    std::string path;
    OwnedFolder() : path("/tmp/zorva-decode-tests-XXXXXX") {
        if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a test folder");
    }
    ~OwnedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string TestFolder() {
    static const OwnedFolder folder;
    return folder.path;
}

std::string WriteTestFile(const std::string& name, const Bytes& bytes) {
    std::string path = TestFolder() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

size_t FindPngChunk(const Bytes& png, const char* type) {
    size_t at = 8;
    while (at + 8 <= png.size()) {
        uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
        at += 12 + length;
    }
    throw std::runtime_error(std::string("no chunk ") + type);
}
