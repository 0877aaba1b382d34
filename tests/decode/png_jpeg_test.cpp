// PNG and JPEG pictures encoded by libpng and libjpeg in the test, then decoded: every PNG colour
// type the decoder expands, and JPEG grey and colour at quality 100 within a small tolerance.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "decode/fixtures.h"
#include "platform/decode.h"

namespace {

DecodeResult DecodeOrFail(const Bytes& file) {
    DecodeResult result = DecodeImageBytes(file);
    EXPECT_TRUE(result) << result.Error().phrase;
    return result;
}

TEST(PngDecoder, GreyBecomesEqualChannelsWithOpaqueAlpha) {
    PngFixture grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0x00, 0x7F}, {}, {}};
    DecodeResult result = DecodeOrFail(EncodePng(grey));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->hasAlpha);
    EXPECT_EQ(ReadPixelARGB(*result, 0, 0), 0xFF000000u);
    EXPECT_EQ(ReadPixelARGB(*result, 1, 0), 0xFF7F7F7Fu);
}

TEST(PngDecoder, GreyWithAlphaKeepsAlpha) {
    PngFixture greyAlpha{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {0x20, 0xFF, 0xC0, 0x40}, {}, {}};
    DecodeResult result = DecodeOrFail(EncodePng(greyAlpha));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->hasAlpha);
    EXPECT_EQ(ReadPixelARGB(*result, 0, 0), 0xFF202020u);
    EXPECT_EQ(ReadPixelARGB(*result, 1, 0), 0x40C0C0C0u);
}

TEST(PngDecoder, LowDepthPaletteWithTransparencyBecomesAlpha) {
    // 2-bit indices 0, 1, 2, 3 packed in one byte; entry 1 transparent, entry 2 half, 3 has no tRNS value.
    PngFixture palette{
        4, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {0x1B}, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}, {0xFF, 0x00, 0x80}};
    DecodeResult result = DecodeOrFail(EncodePng(palette));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->hasAlpha);
    EXPECT_EQ(ReadPixelARGB(*result, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(ReadPixelARGB(*result, 1, 0), 0x0000FF00u);
    EXPECT_EQ(ReadPixelARGB(*result, 2, 0), 0x800000FFu);
    EXPECT_EQ(ReadPixelARGB(*result, 3, 0), 0xFF123456u);
}

TEST(PngDecoder, SixteenBitSamplesKeepTheirHighByte) {
    // 0x12FF would round to 0x13; the high byte 0x12 is what is kept.
    PngFixture deep{1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x12, 0xFF, 0xAB, 0x00, 0x00, 0x80}, {}, {}};
    DecodeResult result = DecodeOrFail(EncodePng(deep));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->hasAlpha);
    EXPECT_EQ(ReadPixelARGB(*result, 0, 0), 0xFF12AB00u);
}

TEST(PngDecoder, InterlacedPictureMatchesItsPixels) {
    // 9 x 9 so that all seven Adam7 passes hold pixels; every pixel's colour encodes its place.
    PngFixture interlaced{9, 9, PNG_COLOR_TYPE_RGB, 8, true, {}, {}, {}};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            interlaced.rows.insert(interlaced.rows.end(), {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), 7});
        }
    }
    DecodeResult result = DecodeOrFail(EncodePng(interlaced));
    ASSERT_TRUE(result);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            uint32_t expected = 0xFF000007u | static_cast<uint32_t>(x * 20) << 16 | static_cast<uint32_t>(y * 20) << 8;
            EXPECT_EQ(ReadPixelARGB(*result, x, y), expected) << x << "," << y;
        }
    }
}

// A 16 x 16 picture of four flat 8 x 8 quadrants: with no chroma subsampling each JPEG block is
// flat, so quality 100 brings the colours back within a few levels.
JpegFixture Quadrants(int components, bool progressive) {
    const uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 220}};
    JpegFixture jpeg{16, 16, components, {}, 100, progressive, 0};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t* colour = colours[(y / 8) * 2 + x / 8];
            if (components == 1) {
                jpeg.samples.push_back(colour[0]);
            } else {
                jpeg.samples.insert(jpeg.samples.end(), colour, colour + 3);
            }
        }
    }
    return jpeg;
}

void ExpectNear(uint32_t pixel, int r, int g, int b) {
    constexpr int tolerance = 3;
    EXPECT_EQ(pixel >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 255), r, tolerance);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 255), g, tolerance);
    EXPECT_NEAR(static_cast<int>(pixel & 255), b, tolerance);
}

TEST(JpegDecoder, ColourAndGreyAtQuality100ComeBackNearExact) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        DecodeResult colour = DecodeOrFail(EncodeJpeg(Quadrants(3, progressive)));
        DecodeResult grey = DecodeOrFail(EncodeJpeg(Quadrants(1, progressive)));
        ASSERT_TRUE(colour && grey);
        EXPECT_EQ(PixelImageWidth(*colour), 16);
        EXPECT_FALSE(colour->hasAlpha);
        ExpectNear(ReadPixelARGB(*colour, 3, 3), 200, 30, 30);
        ExpectNear(ReadPixelARGB(*colour, 12, 3), 30, 200, 30);
        ExpectNear(ReadPixelARGB(*colour, 3, 12), 30, 30, 200);
        ExpectNear(ReadPixelARGB(*colour, 12, 12), 220, 220, 220);
        ExpectNear(ReadPixelARGB(*grey, 3, 3), 200, 200, 200);
        ExpectNear(ReadPixelARGB(*grey, 12, 3), 30, 30, 30);
        ExpectNear(ReadPixelARGB(*grey, 12, 12), 220, 220, 220);
        uint32_t greyPixel = ReadPixelARGB(*grey, 5, 6);
        EXPECT_EQ((greyPixel >> 16) & 255, greyPixel & 255);
        EXPECT_EQ((greyPixel >> 8) & 255, greyPixel & 255);
    }
}

TEST(JpegDecoder, AdobeCmykIsConvertedToRgb) {
    // libjpeg writes CMYK with an Adobe marker, and Adobe files hold inverted inks (255 = no ink):
    // C = 255, M = 0, Y = 0, K = 255 mean no cyan, full magenta and yellow, no black: red.
    JpegFixture cmyk{8, 8, 4, {}, 100, false, 0};
    for (int i = 0; i < 64; ++i)
        cmyk.samples.insert(cmyk.samples.end(), {255, 0, 0, 255});
    DecodeResult result = DecodeOrFail(EncodeJpeg(cmyk));
    ASSERT_TRUE(result);
    ExpectNear(ReadPixelARGB(*result, 4, 4), 255, 0, 0);
}

}  // namespace
