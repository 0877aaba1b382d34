// BMP and TGA pictures in every header version, pixel format and row order the decoders take,
// each a 3 x 2 picture whose six pixels are all checked.
#include <gtest/gtest.h>

#include "decode/fixtures.h"
#include "platform/decode.h"

namespace {

// One decoding case: a name shown through SCOPED_TRACE, the encoded file, the six expected ARGB
// pixels indexed y * cornerWidth + x, and whether the result must report alpha.
struct GoodCase {
    std::string name;
    Bytes file;
    std::vector<uint32_t> expected;
    bool hasAlpha;
};

void ExpectPicture(const GoodCase& c) {
    SCOPED_TRACE(c.name);
    // ASSERT on the result keeps *result from being read after a failed decode, while the pixel
    // checks use EXPECT so every differing pixel is reported.
    DecodeResult result = DecodeImageBytes(c.file);
    ASSERT_TRUE(result) << result.Error().phrase;
    EXPECT_EQ(PixelImageWidth(*result), cornerWidth);
    EXPECT_EQ(PixelImageHeight(*result), cornerHeight);
    EXPECT_EQ(result->hasAlpha, c.hasAlpha);
    for (int y = 0; y < cornerHeight; ++y) {
        for (int x = 0; x < cornerWidth; ++x) {
            EXPECT_EQ(ReadPixelARGB(*result, x, y), c.expected[y * cornerWidth + x]) << "at " << x << "," << y;
        }
    }
}

// The corner picture with one transparent and one half-transparent pixel, for formats with alpha.
const std::vector<uint32_t> alphaPicture = {
    0xFFFF0000, 0x00FFFF00, 0xFF00FF00, 0xFF0000FF, 0x80000000, 0xFFFFFFFF,
};

// Only header size, bit depth and height are set over the fixture defaults; a negative height
// gives the cases named top-down.
BmpFixture Bmp(uint32_t headerSize, uint16_t bits, int32_t height = cornerHeight) {
    BmpFixture bmp;
    bmp.headerSize = headerSize;
    bmp.bitsPerPixel = bits;
    bmp.height = height;
    return bmp;
}

// Masks are stored in red, green, blue, alpha order; the cases use compression 3, and once 6, and
// the 16-bit and 24-bit cases that leave alpha at 0 expect no alpha.
BmpFixture WithMasks(BmpFixture bmp, uint32_t compression, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
    bmp.compression = compression;
    bmp.masks[0] = r;
    bmp.masks[1] = g;
    bmp.masks[2] = b;
    bmp.masks[3] = a;
    return bmp;
}

// Palette pictures: the six corner colours as entries 0..5 (or two of them for 1 bit).
BmpFixture Paletted(uint32_t headerSize, uint16_t bits) {
    BmpFixture bmp = Bmp(headerSize, bits);
    // One bit allows only two palette entries, so the picture uses red and blue in the pattern 0,
    // 1, 1, 0, 0, 1 that twoColourPicture spells out.
    if (bits == 1) {
        bmp.palette = {0xFF0000, 0x0000FF};
        bmp.pixels = {0, 1, 1, 0, 0, 1};
    } else {
        // The top byte is masked off because these palette entries carry only the 24-bit colour.
        for (uint32_t colour : cornerPicture)
            bmp.palette.push_back(colour & 0xFFFFFF);
        bmp.pixels = {0, 1, 2, 3, 4, 5};
        // The 12-byte core header case leaves colorsUsed at 0, while the larger headers declare
        // six entries.
        bmp.colorsUsed = headerSize == 12 ? 0 : 6;
    }
    return bmp;
}

const std::vector<uint32_t> twoColourPicture = {
    0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF,
};

TEST(BmpDecoder, DecodesEveryHeaderVersionPixelFormatAndRowOrder) {
    // With an alpha mask in the top byte, alphaPicture's transparent yellow and half-transparent
    // black must survive, so this case expects alpha.
    BmpFixture bitFieldsAlpha = WithMasks(Bmp(56, 32), 3, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    bitFieldsAlpha.pixels = alphaPicture;
    // Here red is 0x0000FF00, green 0x00FF0000, blue 0xFF000000 and alpha 0x000000FF, yet the same
    // alphaPicture is expected, so each channel must be read from its mask's position, not from a
    // fixed byte.
    BmpFixture v4Alpha = WithMasks(Bmp(108, 32, -cornerHeight), 3, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF);
    v4Alpha.pixels = alphaPicture;
    // Compression 6 with four masks following a 40-byte header is the third way the alpha mask
    // reaches the decoder.
    BmpFixture alphaAfterHeader = WithMasks(Bmp(40, 32), 6, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    alphaAfterHeader.pixels = alphaPicture;
    // The same alphaPicture bytes without masks must come out as cornerPicture with no alpha:
    // yellow turns opaque and 0x80000000 becomes opaque black.
    BmpFixture unusedAlphaByte = Bmp(40, 32);
    unusedAlphaByte.pixels = alphaPicture;  // BI_RGB: the top byte is not alpha
    BmpFixture onePaletteBit = Paletted(40, 1);

    std::vector<GoodCase> cases = {
        {"core header, 24 bits", BuildBmp(Bmp(12, 24)), cornerPicture, false},
        {"core header, 8-bit palette", BuildBmp(Paletted(12, 8)), cornerPicture, false},
        {"info header, 24 bits, bottom-up", BuildBmp(Bmp(40, 24)), cornerPicture, false},
        {"info header, 24 bits, top-down", BuildBmp(Bmp(40, 24, -cornerHeight)), cornerPicture, false},
        {"1-bit palette", BuildBmp(onePaletteBit), twoColourPicture, false},
        {"4-bit palette", BuildBmp(Paletted(40, 4)), cornerPicture, false},
        {"8-bit palette, top-down",
         [] {
             BmpFixture b = Paletted(40, 8);
             b.height = -cornerHeight;
             return BuildBmp(b);
         }(),
         cornerPicture, false},
        {"16 bits, default 5-5-5", BuildBmp(Bmp(40, 16)), cornerPicture, false},
        {"16 bits, 5-6-5 masks after the header", BuildBmp(WithMasks(Bmp(40, 16), 3, 0xF800, 0x07E0, 0x001F)), cornerPicture,
         false},
        {"16 bits, masks in a 52-byte header", BuildBmp(WithMasks(Bmp(52, 16, -cornerHeight), 3, 0x7C00, 0x03E0, 0x001F)),
         cornerPicture, false},
        {"32 bits without masks", BuildBmp(unusedAlphaByte), cornerPicture, false},
        {"32 bits, alpha mask in a 56-byte header", BuildBmp(bitFieldsAlpha), alphaPicture, true},
        {"32 bits, unusual mask order in a 108-byte header, top-down", BuildBmp(v4Alpha), alphaPicture, true},
        {"32 bits, four masks after a 40-byte header", BuildBmp(alphaAfterHeader), alphaPicture, true},
        {"32 bits, 10-bit masks scaled to 8 bits", BuildBmp(WithMasks(Bmp(124, 32), 3, 0x3FF00000, 0x000FFC00, 0x000003FF)),
         cornerPicture, false},
        {"124-byte header, 24 bits", BuildBmp(Bmp(124, 24)), cornerPicture, false},
    };
    // Each case runs under its own trace, so a failure names the header, depth or row order that
    // broke.
    for (const GoodCase& c : cases)
        ExpectPicture(c);
}

TEST(BmpDecoder, ScalesNarrowAndWideMasksWithRounding) {
    // A 5-bit value of 16 is 16 * 255 / 31 = 131.6; a 10-bit value of 512 is 512 * 255 / 1023 = 127.6.
    BmpFixture narrow = WithMasks(Bmp(40, 16), 3, 0x7C00, 0x03E0, 0x001F);
    // With one pixel, a 16-bit row is two bytes padded to four, so its pixel sits at size - 4 and
    // size - 3, while a 32-bit pixel fills its whole last four bytes.
    narrow.width = narrow.height = 1;
    BmpFixture wide = WithMasks(Bmp(40, 32), 3, 0x3FF00000, 0x000FFC00, 0x000003FF);
    wide.width = wide.height = 1;
    Bytes narrowFile = BuildBmp(narrow);
    Bytes wideFile = BuildBmp(wide);
    // The value 16 in each 5-bit field of the 5-5-5 layout, written little-endian into the two
    // pixel bytes.
    uint32_t narrowValue = 16u << 10 | 16u << 5 | 16u;
    narrowFile[narrowFile.size() - 4] = static_cast<uint8_t>(narrowValue);
    narrowFile[narrowFile.size() - 3] = static_cast<uint8_t>(narrowValue >> 8);
    // The value 512 in each 10-bit field, written as four little-endian bytes.
    uint32_t wideValue = 512u << 20 | 512u << 10 | 512u;
    for (int i = 0; i < 4; ++i)
        wideFile[wideFile.size() - 4 + i] = static_cast<uint8_t>(wideValue >> (8 * i));
    DecodeResult a = DecodeImageBytes(narrowFile);
    DecodeResult b = DecodeImageBytes(wideFile);
    ASSERT_TRUE(a) << a.Error().phrase;
    ASSERT_TRUE(b) << b.Error().phrase;
    // 131.6 must round to 132 = 0x84 and 127.6 to 128 = 0x80; truncation would give 0x83 and 0x7F.
    EXPECT_EQ(ReadPixelARGB(*a, 0, 0), 0xFF848484u);
    EXPECT_EQ(ReadPixelARGB(*b, 0, 0), 0xFF808080u);
}

// The corner picture's six colours as palette entries 0..5, for run-length data written by hand.
BmpFixture RunLength(uint32_t compression, Bytes data) {
    // Compression 1 takes the 8-bit palette and anything else the 4-bit one, and pixelData
    // replaces the fixture's own pixel bytes with the hand-written stream.
    BmpFixture bmp = Paletted(40, compression == 1 ? 8 : 4);
    bmp.compression = compression;
    bmp.pixelData = std::move(data);
    return bmp;
}

// Unset pixels of run-length data are black and opaque, never palette entry 0 (red here).
constexpr uint32_t unset = 0xFF000000;

TEST(BmpDecoder, DecodesRunLengthDataWithEveryEscape) {
    // Rows bottom-up: blue, black, white (indices 3, 4, 5), then red, yellow, green (0, 1, 2).
    // Pairs: (count, index) runs; (0, 0) end of line; (0, 1) end of bitmap; (0, 2, right, up) delta;
    // (0, n, n indices, padding to 16 bits) an absolute run.
    BmpFixture os2 = RunLength(2, {0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x02, 0x01, 0x01, 0x20, 0x00, 0x01});
    // The same RLE4 stream as the plain case: 00 03 with 34 50 is an absolute run of blue, black
    // and white, 00 00 ends the line, 02 01 alternates red and yellow, 01 20 adds one green, and
    // 00 01 ends the bitmap.
    os2.headerSize = 64;
    // Traced delta case: 1 3 puts blue at the bottom row's first pixel, and 0 2 1 1 moves right
    // one and up one. Then 1 2 puts green at column 2 of the top row, giving unset, unset, green
    // over blue, unset, unset. In the clipped case, 5 3 fills the three-wide bottom row, the
    // following 1 5 is dropped too, and only 0 0 moves up.
    std::vector<GoodCase> cases = {
        {"RLE8 runs of one, end of line, end of bitmap", BuildBmp(RunLength(1, {1, 3, 1, 4, 1, 5, 0, 0, 1, 0, 1, 1, 1, 2, 0, 1})),
         cornerPicture, false},
        {"RLE8 absolute runs of odd length, padded", BuildBmp(RunLength(1, {0, 3, 3, 4, 5, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1})),
         cornerPicture, false},
        {"RLE4 absolute run, then runs alternating two nibbles",
         BuildBmp(RunLength(2, {0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x02, 0x01, 0x01, 0x20, 0x00, 0x01})), cornerPicture, false},
        {"RLE4 in an OS/2 header", BuildBmp(os2), cornerPicture, false},
        {"RLE8 delta: skipped pixels stay black",
         BuildBmp(RunLength(1, {1, 3, 0, 2, 1, 1, 1, 2, 0, 1})),
         {unset, unset, 0xFF00FF00, 0xFF0000FF, unset, unset},
         false},
        {"RLE8 runs past the row end are clipped",
         BuildBmp(RunLength(1, {5, 3, 1, 5, 0, 0, 0, 4, 0, 1, 2, 1, 0, 1})),
         {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF},
         false},
        {"RLE4 absolute run past the row end, padded, is clipped",
         BuildBmp(RunLength(2, {0x00, 0x05, 0x34, 0x55, 0x55, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x20, 0x00, 0x01})),
         {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF},
         false},
        {"RLE8 runs past the picture end are dropped, no end of bitmap needed",
         BuildBmp(RunLength(1, {1, 3, 1, 4, 1, 5, 0, 0, 1, 0, 1, 1, 1, 2, 0, 0, 3, 5, 0, 0})), cornerPicture, false},
        {"RLE8 data ending with the last row, without end of bitmap",
         BuildBmp(RunLength(1, {1, 3, 1, 4, 1, 5, 0, 0, 3, 0})),
         {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF},
         false},
        {"RLE8 delta past the picture end ends the picture",
         BuildBmp(RunLength(1, {1, 3, 1, 4, 1, 5, 0, 0, 1, 0, 0, 2, 0, 5, 1, 1})),
         {0xFFFF0000, unset, unset, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF},
         false},
    };
    // The delta-past-the-end case stops after red at the top row's first pixel, because 0 2 0 5
    // moves up five rows and the trailing 1 1 is never drawn.
    for (const GoodCase& c : cases)
        ExpectPicture(c);
}

// A BMP whose pixel data is a whole JPEG or PNG file decodes as that file does on its own.
TEST(BmpDecoder, HandsEmbeddedJpegAndPngToTheirDecoders) {
    // The corner picture is packed as three RGB bytes per pixel to feed the PNG and colour JPEG
    // encoders.
    Bytes rgb;
    for (uint32_t colour : cornerPicture)
        rgb.insert(rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
    // Six grey levels, one byte each, for the one-channel JPEG.
    Bytes grey = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x20};
    // Compression 5 carries a PNG and 4 a JPEG; the grey-and-alpha PNG, 6 pixels of two 0x90
    // bytes, checks that alpha is carried through as well.
    const std::pair<uint32_t, Bytes> embedded[] = {
        {5, EncodePng({cornerWidth, cornerHeight, 2 /* RGB */, 8, false, rgb, {}, {}})},
        {5, EncodePng({cornerWidth, cornerHeight, 4 /* grey and alpha */, 8, false, Bytes(12, 0x90), {}, {}})},
        {4, EncodeJpeg({cornerWidth, cornerHeight, 1, grey, 100, false, 0})},
        {4, EncodeJpeg({cornerWidth, cornerHeight, 3, rgb, 90, true, 0})},
    };
    for (const auto& [compression, file] : embedded) {
        // Bit depth is 0 because the embedded file defines the pixels; the PNG goes in a 124-byte
        // top-down header, the JPEG in a 40-byte bottom-up one.
        BmpFixture bmp = Bmp(compression == 5 ? 124 : 40, 0, compression == 5 ? -cornerHeight : cornerHeight);
        bmp.compression = compression;
        bmp.pixelData = file;
        DecodeResult alone = DecodeImageBytes(file);
        DecodeResult inside = DecodeImageBytes(BuildBmp(bmp));
        ASSERT_TRUE(alone) << alone.Error().phrase;
        ASSERT_TRUE(inside) << inside.Error().phrase;
        // Pixels are compared with the standalone decode rather than fixed colours, because JPEG
        // is lossy and its exact values depend on the encoder.
        EXPECT_EQ(inside->pixels, alone->pixels);
        EXPECT_EQ(inside->hasAlpha, alone->hasAlpha);
        EXPECT_EQ(inside->width, cornerWidth);
    }
}

// Only image type, depth and descriptor are set; ID, colour map and pixels keep the fixture
// defaults unless a case changes them.
TgaFixture Tga(uint8_t type, uint8_t depth, uint8_t descriptor) {
    TgaFixture tga;
    tga.imageType = type;
    tga.depth = depth;
    tga.descriptor = descriptor;
    return tga;
}

TEST(TgaDecoder, DecodesEveryDepthOriginAndEncoding) {
    std::vector<GoodCase> cases;
    const char* origins[4] = {"bottom-left", "bottom-right", "top-left", "top-right"};
    // Type 2 is the plain and 10 the run-length true-colour encoding, as the case names built
    // below show.
    for (uint8_t type : {2, 10}) {
        for (int origin = 0; origin < 4; ++origin) {
            // Descriptor bit 0x10 flips columns and 0x20 rows, so origin 0 gives 0x00, 1 gives
            // 0x10, 2 gives 0x20 and 3 gives 0x30, matching the names in origins.
            uint8_t bits = static_cast<uint8_t>((origin & 1 ? 0x10 : 0) | (origin & 2 ? 0x20 : 0));
            std::string name = std::string(type == 2 ? "plain" : "run-length") + " 24 bits, origin " + origins[origin];
            cases.push_back({name, BuildTga(Tga(type, 24, bits)), cornerPicture, false});
            // Adding 8 declares eight alpha bits, so the 32-bit case keeps alphaPicture's
            // transparent and half-transparent pixels.
            TgaFixture withAlpha = Tga(type, 32, bits | 8);
            withAlpha.pixels = alphaPicture;
            name = std::string(type == 2 ? "plain" : "run-length") + " 32 bits with alpha, origin " + origins[origin];
            cases.push_back({name, BuildTga(withAlpha), alphaPicture, true});
        }
    }
    // With no alpha bits declared, the fourth byte is ignored, and cornerPicture is expected.
    TgaFixture ignoredAlpha = Tga(2, 32, 0);
    ignoredAlpha.pixels = alphaPicture;  // no alpha bits declared: the fourth byte is not alpha
    // 0x21 is the top-left origin with one alpha bit; the pixels use alpha 0 or 0xFF only, since
    // one bit can hold no half value.
    TgaFixture oneBitAlpha = Tga(10, 16, 0x21);
    oneBitAlpha.pixels = {0xFFFF0000, 0x00FFFF00, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF};
    // An ID string and a five-entry 24-bit colour map in a true-colour picture must both be
    // skipped to reach the pixel data.
    TgaFixture idAndMap = Tga(2, 24, 0);
    idAndMap.id = "made by the decoder tests";
    idAndMap.colourMapType = 1;
    idAndMap.colourMapLength = 5;
    idAndMap.colourMapDepth = 24;
    // Six equal pixels: one run of six crosses from the first row into the second.
    TgaFixture crossingRun = Tga(10, 24, 0x20);
    crossingRun.pixels.assign(6, 0xFF123456);
    cases.push_back({"32 bits without alpha bits", BuildTga(ignoredAlpha), cornerPicture, false});
    cases.push_back({"15 bits", BuildTga(Tga(2, 15, 0x20)), cornerPicture, false});
    cases.push_back({"16 bits with an alpha bit, run-length", BuildTga(oneBitAlpha), oneBitAlpha.pixels, true});
    cases.push_back({"ID field and unused colour map skipped", BuildTga(idAndMap), cornerPicture, false});
    cases.push_back({"a run crossing rows", BuildTga(crossingRun), crossingRun.pixels, false});
    // Packets cut as simpler writers cut them: the raw packet takes the first pixel of the repeat
    // after it (red, yellow, green | green, green | white), where the tight cut leaves it to the run.
    TgaFixture looseRuns = Tga(10, 24, 0x20);
    looseRuns.pixels = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF};
    // False asks the fixture for the looser packet cut, which the decoder must read the same as
    // the tight one.
    looseRuns.rawStopsBeforeRepeat = false;
    cases.push_back({"raw packets ending on the first pixel of a run", BuildTga(looseRuns), looseRuns.pixels, false});
    for (const GoodCase& c : cases)
        ExpectPicture(c);
}

// Colour-mapped and grey pictures of every encoding and origin, and the 16-bit pixels whose
// descriptor claims more than their one alpha bit.
TEST(TgaDecoder, DecodesColourMappedAndGreyPictures) {
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5};
    const std::vector<uint32_t> greyLevels = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x20};
    const std::vector<uint32_t> greyPicture = {0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF202020};
    const std::vector<uint32_t> greyAlphaLevels = {0xFF000000, 0x00000040, 0x80000080, 0xFF0000C0, 0x100000FF, 0xFF000020};
    const std::vector<uint32_t> greyAlphaPicture = {0xFF000000, 0x00404040, 0x80808080, 0xFFC0C0C0, 0x10FFFFFF, 0xFF202020};
    std::vector<GoodCase> cases;
    // Types 1 and 9 are colour-mapped and 3 and 11 grey; types below 9 are plain and the rest
    // run-length.
    for (uint8_t type : {1, 9, 3, 11}) {
        bool mapped = type == 1 || type == 9;
        std::string kind = std::string(type < 9 ? "plain" : "run-length") + (mapped ? " colour-mapped" : " grey");
        for (int origin = 0; origin < 4; ++origin) {
            uint8_t bits = static_cast<uint8_t>((origin & 1 ? 0x10 : 0) | (origin & 2 ? 0x20 : 0));
            std::string where = ", origin " + std::to_string(origin);
            if (mapped) {
                for (uint8_t mapDepth : {15, 16, 24, 32}) {
                    // The descriptor's alpha bits follow the map entry depth: 8 for 32-bit
                    // entries, 1 for 16-bit, and 0 for 15 and 24.
                    TgaFixture tga = Tga(type, 8, bits | (mapDepth == 32 ? 8 : mapDepth == 16 ? 1 : 0));
                    tga.colourMapType = 1;
                    tga.colourMapDepth = mapDepth;
                    // The 24-bit and 32-bit maps start from alphaPicture and the narrower ones
                    // from cornerPicture; entry 1 is then set to transparent yellow in every map.
                    tga.colourMap = mapDepth >= 24 ? alphaPicture : cornerPicture;
                    tga.colourMap[1] = 0x00FFFF00;  // transparent where the map has alpha
                    tga.colourMapLength = static_cast<uint16_t>(tga.colourMap.size());
                    tga.pixels = indices;
                    // Only 32-bit entries keep alphaPicture's alpha, and 16-bit entries keep entry
                    // 1 transparent through their alpha bit. The 15-bit and 24-bit entries come
                    // out opaque, so the 24-bit map expects cornerPicture though built from
                    // alphaPicture.
                    std::vector<uint32_t> expected = mapDepth == 32 ? alphaPicture : cornerPicture;
                    if (mapDepth == 16) expected[1] = 0x00FFFF00;
                    cases.push_back({kind + ", " + std::to_string(mapDepth) + "-bit map" + where, BuildTga(tga), expected,
                                     mapDepth == 32 || mapDepth == 16});
                }
            } else {
                TgaFixture tga = Tga(type, 8, bits);
                tga.pixels = greyLevels;
                // Grey level L becomes 0xFFLLLLLL, for example 0x40 becomes 0xFF404040.
                cases.push_back({kind + " 8 bits" + where, BuildTga(tga), greyPicture, false});
                // For 16-bit grey with eight alpha bits, each entry holds alpha in its top byte
                // and grey in its low byte, so 0x80000080 becomes 0x80808080 and 0x100000FF
                // becomes 0x10FFFFFF.
                TgaFixture withAlpha = Tga(type, 16, bits | 8);
                withAlpha.pixels = greyAlphaLevels;
                cases.push_back({kind + " with alpha" + where, BuildTga(withAlpha), greyAlphaPicture, true});
            }
        }
    }
    // Indices 10..15 name the map's six entries when its first index is 10.
    TgaFixture firstIndex = Tga(9, 8, 0x20);
    firstIndex.colourMapType = 1;
    // The first index of 10 is subtracted from each pixel, so 10..15 pick map entries 0..5.
    firstIndex.colourMapFirst = 10;
    firstIndex.colourMapDepth = 24;
    firstIndex.colourMap = cornerPicture;
    firstIndex.colourMapLength = 6;
    firstIndex.pixels = {10, 11, 12, 13, 14, 15};
    cases.push_back({"map whose first index is 10", BuildTga(firstIndex), cornerPicture, false});
    // A grey picture with a declared colour map must skip the map and read the grey levels as
    // usual.
    TgaFixture greyWithMap = Tga(3, 8, 0);
    greyWithMap.colourMapType = 1;
    greyWithMap.colourMapLength = 3;
    greyWithMap.colourMapDepth = 24;
    greyWithMap.pixels = greyLevels;
    cases.push_back({"grey with an unused colour map", BuildTga(greyWithMap), greyPicture, false});
    // Descriptor 0x08 claims eight alpha bits for 16-bit pixels; the expected alpha is still only
    // 0 or 0xFF, and alpha is reported.
    TgaFixture manyAlphaBits = Tga(2, 16, 0x08);
    manyAlphaBits.pixels = {0xFFFF0000, 0x00FFFF00, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF};
    cases.push_back({"16 bits claiming 8 alpha bits", BuildTga(manyAlphaBits), manyAlphaBits.pixels, true});
    for (const GoodCase& c : cases)
        ExpectPicture(c);
}

// TGA has no signature and is tried before BMP and PNG, so its check must never take their files.
TEST(TgaDecoder, StrictHeaderCheckLeavesOtherFormatsAlone) {
    // A 3 x 2 RGB PNG of uniform 0x40 bytes and a plain BMP must both decode, showing that neither
    // was claimed by the TGA check.
    PngFixture png{3, 2, 2 /* RGB */, 8, false, Bytes(18, 0x40), {}, {}};
    DecodeResult bmp = DecodeImageBytes(BuildBmp(Bmp(40, 24)));
    DecodeResult pngResult = DecodeImageBytes(EncodePng(png));
    ASSERT_TRUE(bmp) << bmp.Error().phrase;
    ASSERT_TRUE(pngResult) << pngResult.Error().phrase;
    // A BMP that fails must fail as a BMP, not as a TGA or as an unknown file.
    BmpFixture broken = Bmp(40, 24);
    // A pixel offset of 1000 points past the end of this small file, so the BMP decoder fails, and
    // its phrase must begin with BMP:.
    broken.pixelOffset = 1000;
    EXPECT_EQ(DecodeImageBytes(BuildBmp(broken)).Error().phrase.rfind("BMP:", 0), 0u);
    // Plain text matches no format and must be reported with the words not a picture.
    std::string text = "Dear reader, this is a text file and not a picture.\n";
    EXPECT_NE(DecodeImageBytes(Bytes(text.begin(), text.end())).Error().phrase.find("not a picture"), std::string::npos);
}

}  // namespace
