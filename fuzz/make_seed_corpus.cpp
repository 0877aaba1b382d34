// Writes the fuzz seed corpora: one folder per harness (bmp, tga, png, jpeg, chain) under the folder
// given, each holding tiny pictures of every variant that decoder takes. The chain folder gets all of
// them plus a few larger pictures with edges for the analysis to work on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "seed_writers.h"

namespace {

namespace fs = std::filesystem;

// One seed file. main writes its bytes to root/folder/name, so each name has to be unique within
// its folder.
struct Seed {
    std::string folder;  // the harness it is for
    std::string name;
    Bytes bytes;
};

// Odd sides make every row need padding and every sub-byte row end mid-byte.
const SeedPicture small = MakePattern(7, 5);
// The one-pixel picture gives each format its smallest possible size.
const SeedPicture tiny = MakePattern(1, 1);

// Each listed variant is written from the 7 x 5 pattern and named after its entry plus ".bmp".
// Fields an entry leaves out keep BmpVariant's defaults.
void AddBmpSeeds(std::vector<Seed>& seeds) {
    struct Named {
        const char* name;
        BmpVariant variant;
    };
    const Named variants[] = {
        {"core-24", {.headerSize = 12, .bitsPerPixel = 24}},
        {"core-8-palette", {.headerSize = 12, .bitsPerPixel = 8}},
        {"info-1-palette", {.bitsPerPixel = 1}},
        {"info-4-palette", {.bitsPerPixel = 4}},
        {"info-4-short-palette", {.bitsPerPixel = 4, .paletteColours = 8}},
        {"info-8-palette", {.bitsPerPixel = 8}},
        {"info-8-short-palette", {.bitsPerPixel = 8, .paletteColours = 8}},
        {"info-16-555", {.bitsPerPixel = 16}},
        {"info-16-565", {.bitsPerPixel = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F, 0}}},
        {"info-24", {.bitsPerPixel = 24}},
        {"info-24-top-down", {.bitsPerPixel = 24, .topDown = true}},
        {"info-24-no-last-padding", {.bitsPerPixel = 24, .dropLastRowPadding = true}},
        {"info-32", {.bitsPerPixel = 32}},
        {"info-32-bitfields", {.bitsPerPixel = 32, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000, 0}}},
        {"info-32-alpha-bitfields", {.bitsPerPixel = 32, .compression = 6, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
        {"info-32-10bit-masks", {.bitsPerPixel = 32, .compression = 3, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0}}},
        {"v2-52-16", {.headerSize = 52, .bitsPerPixel = 16, .compression = 3, .masks = {0x7C00, 0x03E0, 0x001F, 0}}},
        {"v3-56-16-alpha", {.headerSize = 56, .bitsPerPixel = 16, .compression = 3, .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}}},
        {"os2-64-24", {.headerSize = 64, .bitsPerPixel = 24}},
        {"v4-108-32-alpha",
         {.headerSize = 108, .bitsPerPixel = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
        {"v5-124-32-alpha-top-down",
         {.headerSize = 124,
          .bitsPerPixel = 32,
          .compression = 3,
          .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          .topDown = true}},
        {"v5-124-8-palette", {.headerSize = 124, .bitsPerPixel = 8}},
        {"info-8-rle8", {.bitsPerPixel = 8, .compression = 1}},
        {"info-8-rle8-delta", {.bitsPerPixel = 8, .compression = 1, .delta = true}},
        {"info-4-rle4", {.bitsPerPixel = 4, .compression = 2}},
        {"info-4-rle4-delta-short-palette", {.bitsPerPixel = 4, .compression = 2, .paletteColours = 8, .delta = true}},
        {"os2-64-8-rle8", {.headerSize = 64, .bitsPerPixel = 8, .compression = 1}},
        {"info-embedded-jpeg", {.bitsPerPixel = 0, .compression = 4}},
        {"v5-124-embedded-png", {.headerSize = 124, .bitsPerPixel = 0, .compression = 5}},
    };
    for (const Named& n : variants)
        seeds.push_back({"bmp", std::string(n.name) + ".bmp", WriteBmp(small, n.variant)});
    // The one-pixel picture, with every variant field at its default.
    seeds.push_back({"bmp", "info-24-1x1.bmp", WriteBmp(tiny, {})});
}

// The TGA seeds come in three looped families: 32 true-colour, 16 colour-mapped and 16 grey. A few
// single cases follow. Each name spells out the type, depth and origin, so no two files clash.
void AddTgaSeeds(std::vector<Seed>& seeds) {
    const uint8_t depths[] = {15, 16, 24, 32};
    for (uint8_t type : {uint8_t{2}, uint8_t{10}}) {
        for (uint8_t depth : depths) {
            // Bit 0 of origin sets right-to-left and bit 1 sets top-down, so 0 to 3 cover all four
            // starting corners. Origin 3, for example, sets both flags.
            for (int origin = 0; origin < 4; ++origin) {
                TgaVariant v{.imageType = type, .depth = depth};
                // The alpha bits follow the depth: 8 for 32, 1 for 16, and none for 15 or 24.
                v.alphaBits = depth == 32 ? 8 : depth == 16 ? 1 : 0;
                v.rightToLeft = (origin & 1) != 0;
                v.topDown = (origin & 2) != 0;
                std::string name = std::string(type == 2 ? "plain-" : "rle-") + std::to_string(depth) + "-origin" +
                                   std::to_string(origin) + ".tga";
                seeds.push_back({"tga", name, WriteTga(small, v)});
            }
        }
    }
    for (uint8_t type : {uint8_t{1}, uint8_t{9}}) {
        for (uint8_t mapDepth : {uint8_t{15}, uint8_t{16}, uint8_t{24}, uint8_t{32}}) {
            // Stepping by 3 visits only origins 0 and 3. Origin 0 sets neither flag. Origin 3 sets
            // both flags and also starts the colour map at entry 7 rather than 0.
            for (int origin = 0; origin < 4; origin += 3) {
                TgaVariant v{.imageType = type, .depth = 8, .colourMapDepth = mapDepth};
                v.alphaBits = mapDepth == 32 ? 8 : mapDepth == 16 ? 1 : 0;
                v.rightToLeft = v.topDown = origin == 3;
                v.colourMapFirst = origin == 3 ? 7 : 0;
                std::string name = std::string(type == 1 ? "mapped-" : "rle-mapped-") + std::to_string(mapDepth) + "-origin" +
                                   std::to_string(origin) + ".tga";
                seeds.push_back({"tga", name, WriteTga(small, v)});
            }
        }
    }
    for (uint8_t type : {uint8_t{3}, uint8_t{11}}) {
        for (int origin = 0; origin < 4; ++origin) {
            for (uint8_t depth : {uint8_t{8}, uint8_t{16}}) {
                // The 16-bit grey seeds carry 8 alpha bits; the 8-bit ones carry none.
                TgaVariant v{.imageType = type, .depth = depth, .alphaBits = uint8_t(depth == 16 ? 8 : 0)};
                v.rightToLeft = (origin & 1) != 0;
                v.topDown = (origin & 2) != 0;
                std::string name = std::string(type == 3 ? "grey-" : "rle-grey-") + std::to_string(depth) + "-origin" +
                                   std::to_string(origin) + ".tga";
                seeds.push_back({"tga", name, WriteTga(small, v)});
            }
        }
    }
    // Single cases outside the loops: 8 alpha bits at depth 16 instead of the loops' 1, depth 32
    // with no alpha bits, an image ID and colour map on a true-colour picture, and a 40-pixel-wide
    // picture whose rows are longer than the 7-pixel ones above.
    seeds.push_back({"tga", "plain-16-eight-alpha-bits.tga", WriteTga(small, {.depth = 16, .alphaBits = 8})});
    seeds.push_back({"tga", "plain-32-no-alpha.tga", WriteTga(small, {.depth = 32})});
    seeds.push_back({"tga", "plain-24-id-and-map.tga", WriteTga(small, {.idLength = 5, .colourMapLength = 4})});
    seeds.push_back({"tga", "rle-24-wide-runs.tga", WriteTga(MakePattern(40, 3), {.imageType = 10})});
    seeds.push_back({"tga", "plain-24-1x1.tga", WriteTga(tiny, {})});
}

// Each colour type is written at every depth listed for it, both plain and interlaced, giving 30
// seeds. Eleven transparency seeds and two single cases are added after the loop.
void AddPngSeeds(std::vector<Seed>& seeds) {
    struct Kind {
        const char* name;
        int colourType;
        std::vector<int> depths;
    };
    const Kind kinds[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
        {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
        {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
    };
    for (const Kind& kind : kinds) {
        for (int depth : kind.depths) {
            for (bool interlaced : {false, true}) {
                std::string name = std::string(kind.name) + "-" + std::to_string(depth) + (interlaced ? "-interlaced" : "");
                seeds.push_back({"png", name + ".png",
                                 WritePng(small, {.colourType = kind.colourType, .bitDepth = depth, .interlaced = interlaced})});
                // A tRNS chunk is only allowed for colour types without an alpha channel, which
                // here are grey, RGB and palette. Those types get a transparency seed, written
                // non-interlaced only.
                bool canHaveTrns = (kind.colourType & PNG_COLOR_MASK_ALPHA) == 0;
                if (canHaveTrns && !interlaced) {
                    seeds.push_back({"png", name + "-trns.png",
                                     WritePng(small, {.colourType = kind.colourType, .bitDepth = depth, .transparency = true})});
                }
            }
        }
    }
    seeds.push_back({"png", "rgb-8-1x1.png", WritePng(tiny, {})});
    seeds.push_back({"png", "rgb-8-orientation-6.png", WritePng(small, {.orientation = 6})});
}

void AddJpegSeeds(std::vector<Seed>& seeds) {
    const SeedPicture picture = MakePattern(17, 9);  // not a whole number of 8x8 or 16x16 blocks
    seeds.push_back({"jpeg", "rgb-420.jpg", WriteJpeg(picture, {})});
    seeds.push_back({"jpeg", "rgb-444.jpg", WriteJpeg(picture, {.subsampled = false})});
    seeds.push_back({"jpeg", "grey.jpg", WriteJpeg(picture, {.grey = true})});
    seeds.push_back({"jpeg", "cmyk.jpg", WriteJpeg(picture, {.cmyk = true})});
    seeds.push_back({"jpeg", "rgb-progressive.jpg", WriteJpeg(picture, {.progressive = true})});
    seeds.push_back({"jpeg", "grey-progressive.jpg", WriteJpeg(picture, {.grey = true, .progressive = true})});
    seeds.push_back({"jpeg", "rgb-arithmetic.jpg", WriteJpeg(picture, {.arithmetic = true})});
    seeds.push_back({"jpeg", "rgb-progressive-arithmetic.jpg", WriteJpeg(picture, {.progressive = true, .arithmetic = true})});
    // The one taller picture, so that a restart after every row gives the stream several restart
    // intervals.
    seeds.push_back({"jpeg", "rgb-restarts.jpg", WriteJpeg(MakePattern(33, 40), {.restartRows = 1})});
    seeds.push_back({"jpeg", "rgb-1x1.jpg", WriteJpeg(tiny, {.quality = 95})});
    seeds.push_back({"jpeg", "rgb-orientation-8.jpg", WriteJpeg(picture, {.orientation = 8})});
}

// Pictures with real edges and a mirror axis, for the analysis part of the chain.
void AddChainSeeds(std::vector<Seed>& seeds) {
    // Sides of 40 to 96 give the analysis edges to work on, and stay well under the 512-pixel
    // width the chain harness still analyses. Each of the four formats gets one shape: square,
    // wide, tall or square.
    seeds.push_back({"chain", "pattern-64.bmp", WriteBmp(MakePattern(64, 64), {})});
    seeds.push_back({"chain", "pattern-96x40.png", WritePng(MakePattern(96, 40), {})});
    seeds.push_back({"chain", "pattern-40x96.tga", WriteTga(MakePattern(40, 96), {.imageType = 10})});
    seeds.push_back({"chain", "pattern-48.jpg", WriteJpeg(MakePattern(48, 48), {})});
}

// Creates the harness folder if it is missing, then writes the bytes. Returns false when the open
// or the write failed. create_directories throws on failure instead of returning.
bool WriteSeed(const fs::path& root, const Seed& seed) {
    fs::create_directories(root / seed.folder);
    std::ofstream file(root / seed.folder / seed.name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

// Takes exactly one argument, the root folder. Any other count prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<Seed> seeds;
    AddBmpSeeds(seeds);
    AddTgaSeeds(seeds);
    AddPngSeeds(seeds);
    AddJpegSeeds(seeds);
    AddChainSeeds(seeds);
    const fs::path root = argv[1];
    // count is read before the loop because the loop appends to seeds. Each seed of the four
    // decoder folders is copied once into chain, and the chain pictures themselves are not copied.
    // The copy's name is prefixed with its folder, so info-24.bmp becomes bmp-info-24.bmp and
    // names from different formats cannot clash.
    size_t count = seeds.size();
    for (size_t i = 0; i < count; ++i) {
        if (seeds[i].folder != "chain") seeds.push_back({"chain", seeds[i].folder + "-" + seeds[i].name, seeds[i].bytes});
    }
    // Stops at the first seed that cannot be written. Seeds written before it stay on disk.
    for (const Seed& seed : seeds) {
        if (!WriteSeed(root, seed)) {
            std::fprintf(stderr, "cannot write %s/%s\n", seed.folder.c_str(), seed.name.c_str());
            return 1;
        }
    }
    // The count covers the format seeds twice (once in their own folder, once in chain) plus the
    // four chain pictures.
    std::printf("wrote %zu seed pictures into %s\n", seeds.size(), root.c_str());
    return 0;
}
