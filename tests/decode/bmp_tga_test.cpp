// BMP and TGA pictures in every header version, pixel format and row order the decoders take,
// each a 3 x 2 picture whose six pixels are all checked.
#include <gtest/gtest.h>

#include "decode/fixtures.h"
#include "platform/decode.h"

namespace {

struct GoodCase {
    std::string name;
    Bytes file;
    std::vector<uint32_t> expected;
    bool hasAlpha;
};

void ExpectPicture(const GoodCase& c) {
    SCOPED_TRACE(c.name);
    DecodeResult result = DecodeImageBytes(c.file);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(PixelImageWidth(*result.image), cornerWidth);
    EXPECT_EQ(PixelImageHeight(*result.image), cornerHeight);
    EXPECT_EQ(result.image->hasAlpha, c.hasAlpha);
    for (int y = 0; y < cornerHeight; ++y) {
        for (int x = 0; x < cornerWidth; ++x) {
            EXPECT_EQ(ReadPixelARGB(*result.image, x, y), c.expected[y * cornerWidth + x]) << "at " << x << "," << y;
        }
    }
}

// The corner picture with one transparent and one half-transparent pixel, for formats with alpha.
const std::vector<uint32_t> alphaPicture = {
    0xFFFF0000, 0x00FFFF00, 0xFF00FF00,
    0xFF0000FF, 0x80000000, 0xFFFFFFFF,
};

BmpFixture Bmp(uint32_t headerSize, uint16_t bits, int32_t height = cornerHeight) {
    BmpFixture bmp;
    bmp.headerSize = headerSize;
    bmp.bitsPerPixel = bits;
    bmp.height = height;
    return bmp;
}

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
    if (bits == 1) {
        bmp.palette = {0xFF0000, 0x0000FF};
        bmp.pixels = {0, 1, 1, 0, 0, 1};
    } else {
        for (uint32_t colour : cornerPicture) bmp.palette.push_back(colour & 0xFFFFFF);
        bmp.pixels = {0, 1, 2, 3, 4, 5};
        bmp.colorsUsed = headerSize == 12 ? 0 : 6;
    }
    return bmp;
}

const std::vector<uint32_t> twoColourPicture = {
    0xFFFF0000, 0xFF0000FF, 0xFF0000FF,
    0xFFFF0000, 0xFFFF0000, 0xFF0000FF,
};

TEST(BmpDecoder, DecodesEveryHeaderVersionPixelFormatAndRowOrder) {
    BmpFixture bitFieldsAlpha = WithMasks(Bmp(56, 32), 3, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    bitFieldsAlpha.pixels = alphaPicture;
    BmpFixture v4Alpha = WithMasks(Bmp(108, 32, -cornerHeight), 3, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF);
    v4Alpha.pixels = alphaPicture;
    BmpFixture alphaAfterHeader = WithMasks(Bmp(40, 32), 6, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    alphaAfterHeader.pixels = alphaPicture;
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
        {"8-bit palette, top-down", [] { BmpFixture b = Paletted(40, 8); b.height = -cornerHeight; return BuildBmp(b); }(),
         cornerPicture, false},
        {"16 bits, default 5-5-5", BuildBmp(Bmp(40, 16)), cornerPicture, false},
        {"16 bits, 5-6-5 masks after the header", BuildBmp(WithMasks(Bmp(40, 16), 3, 0xF800, 0x07E0, 0x001F)),
         cornerPicture, false},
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
    for (const GoodCase& c : cases) ExpectPicture(c);
}

TEST(BmpDecoder, ScalesNarrowAndWideMasksWithRounding) {
    // A 5-bit value of 16 is 16 * 255 / 31 = 131.6; a 10-bit value of 512 is 512 * 255 / 1023 = 127.6.
    BmpFixture narrow = WithMasks(Bmp(40, 16), 3, 0x7C00, 0x03E0, 0x001F);
    narrow.width = narrow.height = 1;
    BmpFixture wide = WithMasks(Bmp(40, 32), 3, 0x3FF00000, 0x000FFC00, 0x000003FF);
    wide.width = wide.height = 1;
    Bytes narrowFile = BuildBmp(narrow);
    Bytes wideFile = BuildBmp(wide);
    uint32_t narrowValue = 16u << 10 | 16u << 5 | 16u;
    narrowFile[narrowFile.size() - 4] = static_cast<uint8_t>(narrowValue);
    narrowFile[narrowFile.size() - 3] = static_cast<uint8_t>(narrowValue >> 8);
    uint32_t wideValue = 512u << 20 | 512u << 10 | 512u;
    for (int i = 0; i < 4; ++i) wideFile[wideFile.size() - 4 + i] = static_cast<uint8_t>(wideValue >> (8 * i));
    DecodeResult a = DecodeImageBytes(narrowFile);
    DecodeResult b = DecodeImageBytes(wideFile);
    ASSERT_TRUE(a) << a.error;
    ASSERT_TRUE(b) << b.error;
    EXPECT_EQ(ReadPixelARGB(*a.image, 0, 0), 0xFF848484u);
    EXPECT_EQ(ReadPixelARGB(*b.image, 0, 0), 0xFF808080u);
}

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
    for (uint8_t type : {2, 10}) {
        for (int origin = 0; origin < 4; ++origin) {
            uint8_t bits = static_cast<uint8_t>((origin & 1 ? 0x10 : 0) | (origin & 2 ? 0x20 : 0));
            std::string name = std::string(type == 2 ? "plain" : "run-length") + " 24 bits, origin " + origins[origin];
            cases.push_back({name, BuildTga(Tga(type, 24, bits)), cornerPicture, false});
            TgaFixture withAlpha = Tga(type, 32, bits | 8);
            withAlpha.pixels = alphaPicture;
            name = std::string(type == 2 ? "plain" : "run-length") + " 32 bits with alpha, origin " + origins[origin];
            cases.push_back({name, BuildTga(withAlpha), alphaPicture, true});
        }
    }
    TgaFixture ignoredAlpha = Tga(2, 32, 0);
    ignoredAlpha.pixels = alphaPicture;  // no alpha bits declared: the fourth byte is not alpha
    TgaFixture oneBitAlpha = Tga(10, 16, 0x21);
    oneBitAlpha.pixels = {0xFFFF0000, 0x00FFFF00, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF};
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
    for (const GoodCase& c : cases) ExpectPicture(c);
}

// TGA has no signature and is tried before BMP and PNG, so its check must never take their files.
TEST(TgaDecoder, StrictHeaderCheckLeavesOtherFormatsAlone) {
    PngFixture png{3, 2, 2 /* RGB */, 8, false, Bytes(18, 0x40), {}, {}};
    DecodeResult bmp = DecodeImageBytes(BuildBmp(Bmp(40, 24)));
    DecodeResult pngResult = DecodeImageBytes(EncodePng(png));
    ASSERT_TRUE(bmp) << bmp.error;
    ASSERT_TRUE(pngResult) << pngResult.error;
    // A BMP that fails must fail as a BMP, not as a TGA or as an unknown file.
    BmpFixture broken = Bmp(40, 24);
    broken.pixelOffset = 1000;
    EXPECT_EQ(DecodeImageBytes(BuildBmp(broken)).error.rfind("BMP:", 0), 0u);
    std::string text = "Dear reader, this is a text file and not a picture.\n";
    EXPECT_NE(DecodeImageBytes(Bytes(text.begin(), text.end())).error.find("not a picture"), std::string::npos);
}

}  // namespace
