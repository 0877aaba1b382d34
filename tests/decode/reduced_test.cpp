// Decoding to what the caller needs: a reduced picture has the size asked for and the colours of the
// full decode reduced by the box filter (exactly for PNG, BMP and TGA, within a named tolerance for
// JPEG's DCT scaling), is turned upright after the reduction, and the full decode stays byte for byte
// what libjpeg's plain RGB output gives.
#include <png.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/fixtures.h"
#include "platform/decode.h"

namespace {

// A picture whose every pixel differs from its neighbours in some channel, with varying alpha where
// the format keeps it, so a box summed from the wrong pixels or rounded the wrong way shows.
uint32_t PatternPixel(int x, int y, bool alpha) {
    const uint32_t a = alpha ? static_cast<uint32_t>((x * 13 + y * 7) % 256) : 255u;
    return (a << 24) | (static_cast<uint32_t>(x * 7 % 256) << 16) | (static_cast<uint32_t>(y * 11 % 256) << 8) |
           static_cast<uint32_t>((x * y + 3 * x) % 256);
}

std::vector<uint32_t> Pattern(int width, int height, bool alpha) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.push_back(PatternPixel(x, y, alpha));
    }
    return pixels;
}

Bytes PatternPng(int width, int height, bool interlaced, const Bytes& exif = {}) {
    PngFixture png{
        static_cast<uint32_t>(width), static_cast<uint32_t>(height), PNG_COLOR_TYPE_RGB_ALPHA, 8, interlaced, {}, {}, {}};
    for (uint32_t p : Pattern(width, height, true)) {
        png.rows.insert(png.rows.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
    return EncodePng(png, exif);
}

Bytes PatternBmp(int width, int height) {
    BmpFixture bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.pixels = Pattern(width, height, false);
    return BuildBmp(bmp);
}

// RLE8 over a six-colour palette, runs of equal indices row by row: decoded whole, then reduced.
Bytes PatternRle8Bmp(int width, int height) {
    BmpFixture bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bitsPerPixel = 8;
    bmp.compression = 1;
    bmp.palette = {0x102030, 0xF0E0D0, 0x00FF00, 0x7F7F7F, 0xFF0000, 0x0000FF};
    bmp.colorsUsed = 6;
    Bytes data;
    for (int row = height - 1; row >= 0; --row) {  // bottom-up
        for (int x = 0; x < width;) {
            const uint8_t index = static_cast<uint8_t>((x / 5 + row / 3) % 6);
            int run = 1;
            while (x + run < width && run < 255 && (x + run) / 5 == x / 5)
                ++run;
            data.insert(data.end(), {static_cast<uint8_t>(run), index});
            x += run;
        }
        data.insert(data.end(), {0, 0});  // end of line
    }
    data.insert(data.end(), {0, 1});  // end of bitmap
    bmp.pixelData = data;
    return BuildBmp(bmp);
}

// RLE8 with deltas that skip within a row and over rows, and an end of bitmap before the top row:
// the pixels no run sets stay opaque black, in the reduced picture too.
Bytes Rle8BmpWithDeltas() {
    BmpFixture bmp;
    bmp.width = 37;
    bmp.height = 23;
    bmp.bitsPerPixel = 8;
    bmp.compression = 1;
    bmp.palette = {0x102030, 0xF0E0D0, 0x00FF00, 0x7F7F7F};
    bmp.colorsUsed = 4;
    Bytes data;
    for (int row = 0; row < bmp.height - 1; ++row) {  // bottom-up; the top row never comes
        if (row == 3) {
            // 10 pixels, then 4 right and 5 rows up: rows 4 to 7 are skipped, row 8 goes on at 14,
            // in another row of boxes.
            data.insert(data.end(), {10, 1, 0, 2, 4, 5});
            continue;
        }
        if (row > 3 && row < 8) continue;
        data.insert(data.end(), {static_cast<uint8_t>(20 + row % 7), static_cast<uint8_t>(row % 4), 9, 2, 0, 0});
    }
    data.insert(data.end(), {0, 1});
    bmp.pixelData = data;
    return BuildBmp(bmp);
}

Bytes PatternTga(int width, int height, uint8_t imageType, uint8_t descriptor) {
    TgaFixture tga;
    tga.imageType = imageType;
    tga.depth = 32;
    tga.descriptor = static_cast<uint8_t>(descriptor | 8);  // 8 alpha bits
    tga.width = static_cast<uint16_t>(width);
    tga.height = static_cast<uint16_t>(height);
    tga.pixels = Pattern(width, height, true);
    return BuildTga(tga);
}

// A smooth picture with some edges, as photos are: JPEG's reduced IDCTs come closest to a box mean
// on such content.
JpegFixture PatternJpegFixture(int width, int height, int components, bool progressive) {
    JpegFixture jpeg{width, height, components, {}, 95, progressive, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = (x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3) < width * width / 16;
            const uint8_t rgb[4] = {static_cast<uint8_t>(inside ? 230 : x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                                    static_cast<uint8_t>(inside ? 40 : 128), static_cast<uint8_t>((x + y) % 64)};
            jpeg.samples.insert(jpeg.samples.end(), rgb, rgb + components);
        }
    }
    return jpeg;
}

Bytes PatternJpeg(int width, int height, int components, bool progressive, bool halfChroma) {
    return EncodeJpeg(PatternJpegFixture(width, height, components, progressive), {}, halfChroma);
}

// The box filter written out plainly: each reduced pixel the rounded mean of its box's pixels.
PixelImage BoxReduced(const PixelImage& full, int factor) {
    PixelImage out;
    out.width = (full.width + factor - 1) / factor;
    out.height = (full.height + factor - 1) / factor;
    out.hasAlpha = full.hasAlpha;
    for (int by = 0; by < out.height; ++by) {
        for (int bx = 0; bx < out.width; ++bx) {
            uint64_t sum[4] = {0, 0, 0, 0}, count = 0;
            for (int y = by * factor; y < std::min(full.height, (by + 1) * factor); ++y) {
                for (int x = bx * factor; x < std::min(full.width, (bx + 1) * factor); ++x) {
                    const uint32_t p = ReadPixelARGB(full, x, y);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (24 - 8 * c)) & 255;
                    ++count;
                }
            }
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= static_cast<uint32_t>((sum[c] + count / 2) / count) << (24 - 8 * c);
            out.pixels.push_back(pixel);
        }
    }
    return out;
}

int LargestChannelDifference(const PixelImage& a, const PixelImage& b) {
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            largest = std::max(largest, std::abs(static_cast<int>((a.pixels[i] >> shift) & 255) -
                                                 static_cast<int>((b.pixels[i] >> shift) & 255)));
        }
    }
    return largest;
}

struct ReducedCase {
    std::string name;
    Bytes file;
    int32_t leastLongerSide;
    int32_t reduction;  // expected
    int32_t width;      // of the picture held
    int32_t height;
    int tolerance;  // 0: the box filter exactly
};

// JPEG's 1/2, 1/4 and 1/8 IDCTs against the mean of the full decode's boxes: they work from the
// coefficients, not the rounded pixels, and halved chroma is upsampled differently. Measured at most
// 9 on these pictures (1/4 with halved chroma, at a sharp circle's rim; 1 to 4 otherwise); a wrong
// box or a shifted row differs by far more.
constexpr int jpegScalingTolerance = 12;

std::vector<ReducedCase> Cases() {
    // 37 x 23: no side a whole number of boxes. (37 - 1) / (10 - 1) = 4: the largest factor that
    // keeps 10 pixels; JPEG's reductions are 1/2, 1/4 and 1/8 only.
    std::vector<ReducedCase> cases = {
        {"PNG, a reduction by 4", PatternPng(37, 23, false), 10, 4, 10, 6, 0},
        {"PNG, one pixel asked for", PatternPng(37, 23, false), 1, 37, 1, 1, 0},
        {"PNG, no reduction asked", PatternPng(37, 23, false), 0, 1, 37, 23, 0},
        {"PNG, more asked than it has", PatternPng(37, 23, false), 100, 1, 37, 23, 0},
        {"PNG interlaced, its passes into the box sums", PatternPng(37, 23, true), 7, 6, 7, 4, 0},
        // Passes with no columns or no rows (libpng skips them).
        {"PNG interlaced, narrow", PatternPng(2, 19, true), 5, 4, 1, 5, 0},
        {"PNG interlaced, flat", PatternPng(21, 3, true), 4, 6, 4, 1, 0},
        {"PNG taller than wide", PatternPng(9, 40, false), 13, 3, 3, 14, 0},
        {"BMP", PatternBmp(37, 23), 10, 4, 10, 6, 0},
        {"BMP RLE8, row by row into the box sums", PatternRle8Bmp(37, 23), 5, 9, 5, 3, 0},
        {"BMP RLE8 with deltas and no top row", Rle8BmpWithDeltas(), 10, 4, 10, 6, 0},
        {"TGA, bottom-up", PatternTga(37, 23, 2, 0), 10, 4, 10, 6, 0},
        {"TGA run-length, top-down and right to left", PatternTga(37, 23, 10, 0x30), 19, 2, 19, 12, 0},
        {"JPEG to 1/8", PatternJpeg(200, 120, 3, false, true), 25, 8, 25, 15, jpegScalingTolerance},
        {"JPEG to 1/4", PatternJpeg(200, 120, 3, false, true), 26, 4, 50, 30, jpegScalingTolerance},
        {"JPEG to 1/2, full-size chroma", PatternJpeg(200, 120, 3, false, false), 51, 2, 100, 60, jpegScalingTolerance},
        {"JPEG too small to reduce", PatternJpeg(200, 120, 3, false, true), 101, 1, 200, 120, 0},
        {"JPEG progressive grey, odd sides", PatternJpeg(203, 121, 1, true, false), 26, 8, 26, 16, jpegScalingTolerance},
    };
    return cases;
}

TEST(ReducedDecode, HasTheSizeAskedForAndTheBoxFilteredColours) {
    for (const ReducedCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const DecodeResult full = DecodeImageBytes(c.file);
        ASSERT_TRUE(full) << full.Error().phrase;
        const Result<DecodedPicture> reduced = DecodeImageBytesFor(c.file, {c.leastLongerSide});
        ASSERT_TRUE(reduced) << reduced.Error().phrase;
        EXPECT_EQ(reduced->reduction, c.reduction);
        EXPECT_EQ(reduced->picture.width, c.width);
        EXPECT_EQ(reduced->picture.height, c.height);
        EXPECT_EQ(reduced->fullWidth, full->width);
        EXPECT_EQ(reduced->fullHeight, full->height);
        EXPECT_EQ(reduced->picture.hasAlpha, full->hasAlpha);
        ASSERT_EQ(reduced->picture.pixels.size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
        const PixelImage expected = BoxReduced(*full, c.reduction);
        if (c.tolerance == 0) {
            EXPECT_EQ(reduced->picture.pixels, expected.pixels);
        } else {
            EXPECT_LE(LargestChannelDifference(reduced->picture, expected), c.tolerance);
        }
    }
}

// A JPEG or a PNG is read from its file a piece at a time: whole or reduced, the picture is the one
// its bytes give, also for a file of several of the reader's pieces and one cut short inside its data.
TEST(ReducedDecode, AJpegOrPngReadFromItsFileIsTheOneItsBytesGive) {
    Bytes noise;
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t{700} * 500 * 3; ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<uint8_t>(state >> 24));
    }
    PngFixture noisy{700, 500, PNG_COLOR_TYPE_RGB, 8, false, noise, {}, {}};
    const Bytes large = EncodePng(noisy);
    const Bytes largeJpeg = EncodeJpeg({.width = 700, .height = 500, .samples = noise, .quality = 95});
    ASSERT_GT(large.size(), size_t{3} << 18);      // several pieces of the PNG reader
    ASSERT_GT(largeJpeg.size(), size_t{3} << 16);  // and of the JPEG one
    const Bytes cut(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(large.size() / 2));
    const Bytes cutJpeg(largeJpeg.begin(), largeJpeg.begin() + static_cast<std::ptrdiff_t>(largeJpeg.size() / 2));
    for (const Bytes& file : {PatternPng(37, 23, false), PatternPng(37, 23, true), large, PatternJpeg(37, 23, 3, false, true),
                              PatternJpeg(37, 23, 1, true, false), largeJpeg}) {
        const std::string path = WriteTestFile("from-file.picture", file);
        for (int32_t side : {0, 10}) {
            SCOPED_TRACE(std::to_string(file.size()) + " bytes, side " + std::to_string(side));
            const Result<DecodedPicture> fromFile = DecodeImageFileFor(path, {side});
            const Result<DecodedPicture> fromBytes = DecodeImageBytesFor(file, {side});
            ASSERT_TRUE(fromFile) << fromFile.Error().phrase;
            ASSERT_TRUE(fromBytes);
            EXPECT_EQ(fromFile->picture.pixels, fromBytes->picture.pixels);
            EXPECT_EQ(fromFile->picture.width, fromBytes->picture.width);
            EXPECT_EQ(fromFile->reduction, fromBytes->reduction);
        }
    }
    const Result<DecodedPicture> shortFile = DecodeImageFileFor(WriteTestFile("cut.png", cut), {10});
    ASSERT_FALSE(shortFile);
    EXPECT_EQ(shortFile.Error().phrase, "PNG: file ends before the picture is complete");
    const Result<DecodedPicture> shortJpeg = DecodeImageFileFor(WriteTestFile("cut.jpg", cutJpeg), {10});
    ASSERT_FALSE(shortJpeg);
    EXPECT_EQ(shortJpeg.Error().phrase, DecodeImageBytesFor(cutJpeg, {10}).Error().phrase);
}

// The turn comes after the reduction, so the picture held is the reduced stored one, turned.
// The stored pixels of `upright` for an EXIF orientation: what a camera holding it so would store,
// which turning upright gives back.
std::vector<uint32_t> StoredFor(const std::vector<uint32_t>& upright, int width, int height, int orientation) {
    const bool swaps = orientation >= 5;
    const int storedWidth = swaps ? height : width, storedHeight = swaps ? width : height;
    std::vector<uint32_t> stored(upright.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Where shown pixel (x, y) lies in the stored picture (mirror, turn, or both).
            int sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = storedWidth - 1 - x;
                    break;
                case 3:
                    sx = storedWidth - 1 - x;
                    sy = storedHeight - 1 - y;
                    break;
                case 4:
                    sy = storedHeight - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = storedHeight - 1 - x;
                    break;
                case 7:
                    sx = storedWidth - 1 - y;
                    sy = storedHeight - 1 - x;
                    break;
                case 8:
                    sx = storedWidth - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            stored[static_cast<size_t>(sy) * storedWidth + sx] = upright[static_cast<size_t>(y) * width + x];
        }
    }
    return stored;
}

Bytes RgbaPng(const std::vector<uint32_t>& pixels, int width, int height, bool interlaced, const Bytes& exif) {
    PngFixture png{
        static_cast<uint32_t>(width), static_cast<uint32_t>(height), PNG_COLOR_TYPE_RGB_ALPHA, 8, interlaced, {}, {}, {}};
    for (uint32_t p : pixels) {
        png.rows.insert(png.rows.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
    return EncodePng(png, exif);
}

TEST(ReducedDecode, APngStoredInAnyOrientationReducesAsTheUprightOne) {
    // 37 x 23 by boxes of 4: a partial box on the right and at the bottom of the upright picture,
    // which a turned picture must have there too, not where its stored right or bottom went.
    constexpr int width = 37, height = 23;
    const std::vector<uint32_t> upright = Pattern(width, height, true);
    for (const bool interlaced : {false, true}) {
        const Result<DecodedPicture> expected = DecodeImageBytesFor(RgbaPng(upright, width, height, interlaced, {}), {10});
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->reduction, 4);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + (interlaced ? ", interlaced" : ""));
            const bool swaps = orientation >= 5;
            const Bytes png = RgbaPng(StoredFor(upright, width, height, orientation), swaps ? height : width,
                                      swaps ? width : height, interlaced, ExifOrientationBlock(orientation));
            const Result<DecodedPicture> shown = DecodeImageBytesFor(png, {10});
            ASSERT_TRUE(shown) << shown.Error().phrase;
            EXPECT_EQ(shown->fullWidth, width);
            EXPECT_EQ(shown->fullHeight, height);
            EXPECT_EQ(shown->reduction, 4);
            EXPECT_EQ(shown->picture.width, expected->picture.width);
            EXPECT_EQ(shown->picture.height, expected->picture.height);
            EXPECT_TRUE(shown->picture.pixels ==
                        std::vector<uint32_t>(expected->picture.pixels.begin(), expected->picture.pixels.end()));
            // And every pixel, whole: the stored picture is the upright one turned.
            const Result<DecodedPicture> whole = DecodeImageBytesFor(png, {});
            ASSERT_TRUE(whole);
            EXPECT_TRUE(whole->picture.pixels == upright);
        }
    }
}

// A JPEG is reduced by libjpeg's scaling, over its blocks as stored, then turned.
TEST(ReducedDecode, IsTurnedUprightAfterTheReduction) {
    // A little-endian EXIF block whose one directory entry is orientation 6 (turn clockwise).
    const Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    struct TurnedCase {
        const char* name;
        Bytes stored, turned;
        int32_t reduction;
    };
    const Bytes jpeg = PatternJpeg(203, 121, 3, false, true);
    Bytes turnedJpeg = jpeg;  // the same file with an APP1 segment after its start marker
    Bytes app1 = {0xFF, 0xE1, 0, static_cast<uint8_t>(2 + 6 + exif.size()), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif.begin(), exif.end());
    turnedJpeg.insert(turnedJpeg.begin() + 2, app1.begin(), app1.end());
    const TurnedCase cases[] = {
        {"JPEG, DCT scaling", jpeg, turnedJpeg, 8},
    };
    for (const TurnedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedPicture> stored = DecodeImageBytesFor(c.stored, {10});
        const Result<DecodedPicture> shown = DecodeImageBytesFor(c.turned, {10});
        ASSERT_TRUE(stored);
        ASSERT_TRUE(shown) << shown.Error().phrase;
        EXPECT_EQ(shown->fullWidth, stored->fullHeight);
        EXPECT_EQ(shown->fullHeight, stored->fullWidth);
        EXPECT_EQ(shown->reduction, c.reduction);
        const PixelImage& s = stored->picture;
        ASSERT_EQ(shown->picture.width, s.height);
        ASSERT_EQ(shown->picture.height, s.width);
        for (int y = 0; y < shown->picture.height; ++y) {
            for (int x = 0; x < shown->picture.width; ++x) {
                // Turned clockwise: the shown top row is the stored left column, read bottom to top.
                ASSERT_EQ(ReadPixelARGB(shown->picture, x, y), ReadPixelARGB(s, y, s.height - 1 - x)) << x << "," << y;
            }
        }
    }
}

// libjpeg's plain output (JCS_RGB for colour, JCS_GRAYSCALE, JCS_CMYK), each pixel packed by hand:
// what the decoder gave before it wrote 0xAARRGGBB straight into the picture.
PixelImage PlainLibjpegDecode(const Bytes& file) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = info.saw_Adobe_marker;
    if (info.jpeg_color_space != JCS_GRAYSCALE && !cmyk) info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    PixelImage out;
    out.width = static_cast<int32_t>(info.output_width);
    out.height = static_cast<int32_t>(info.output_height);
    std::vector<uint8_t> row(static_cast<size_t>(out.width) * static_cast<size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* in = row.data() + static_cast<size_t>(x) * info.output_components;
            uint32_t r = in[0], g = in[0], b = in[0];
            if (cmyk) {
                auto ink = [&](int i) { return inverted ? in[i] : 255u - in[i]; };
                r = (ink(0) * ink(3) + 127) / 255;
                g = (ink(1) * ink(3) + 127) / 255;
                b = (ink(2) * ink(3) + 127) / 255;
            } else if (info.output_components == 3) {
                g = in[1];
                b = in[2];
            }
            out.pixels.push_back(0xFF000000u | r << 16 | g << 8 | b);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

TEST(FullDecode, JpegIsByteForByteLibjpegsPlainOutput) {
    struct FullCase {
        const char* name;
        Bytes file;
    };
    const FullCase cases[] = {
        {"colour, chroma halved both ways", PatternJpeg(203, 121, 3, false, true)},
        {"colour, full-size chroma", PatternJpeg(64, 40, 3, false, false)},
        {"colour, progressive", PatternJpeg(203, 121, 3, true, true)},
        {"grey", PatternJpeg(33, 17, 1, false, false)},
        {"CMYK", PatternJpeg(33, 17, 4, false, false)},
        // Over 8 MB: held in huge pages mapped in by several threads, each row stored from an odd
        // offset.
        {"large, odd width", PatternJpeg(2049, 1100, 3, false, true)},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult decoded = DecodeImageBytes(c.file);
        ASSERT_TRUE(decoded) << decoded.Error().phrase;
        const PixelImage plain = PlainLibjpegDecode(c.file);
        EXPECT_EQ(decoded->width, plain.width);
        EXPECT_EQ(decoded->height, plain.height);
        EXPECT_TRUE(decoded->pixels == plain.pixels);
    }
}

// A large JPEG in one scan is decoded in parts on several threads when the caller gives it threads.
// Every part count gives the picture decoding in order gives, for each sampling and coding, for
// heights that end inside a row group, reduced, and read from the file; and a file damaged inside
// its data, or cut short, is refused for the same reason.
TEST(FullDecode, AJpegDecodedInPartsIsTheOneDecodedInOrder) {
    const auto withRestarts = [] {
        JpegFixture jpeg = PatternJpegFixture(2049, 1100, 3, false);
        jpeg.restartRows = 3;
        return EncodeJpeg(jpeg, {}, true);
    };
    const auto arithmetic = [] {
        JpegFixture jpeg = PatternJpegFixture(2049, 1100, 3, false);
        jpeg.arithmetic = true;
        return EncodeJpeg(jpeg, {}, true);
    };
    struct PartedCase {
        const char* name;
        Bytes file;
        int32_t leastLongerSide;
    };
    const PartedCase cases[] = {
        {"colour, chroma halved both ways, height inside a row group", PatternJpeg(2049, 1100, 3, false, true), 0},
        {"colour, full-size chroma", PatternJpeg(1500, 1403, 3, false, false), 0},
        {"grey", PatternJpeg(2100, 1030, 1, false, false), 0},
        {"CMYK", PatternJpeg(1500, 1400, 4, false, false), 0},
        {"restart markers", withRestarts(), 0},
        {"arithmetic coding", arithmetic(), 0},
        {"reduced to a half", PatternJpeg(4100, 2203, 3, false, true), 2100},
        {"reduced to a quarter", PatternJpeg(2049, 1100, 3, false, true), 500},
    };
    for (const PartedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedPicture> inOrder = DecodeImageBytesFor(c.file, {c.leastLongerSide, 1});
        ASSERT_TRUE(inOrder) << inOrder.Error().phrase;
        ASSERT_GE(int64_t{inOrder->fullWidth} * inOrder->fullHeight, int64_t{1} << 21);  // large enough for parts
        for (int32_t threads : {2, 3, 4, 8}) {
            SCOPED_TRACE(threads);
            const Result<DecodedPicture> parted = DecodeImageBytesFor(c.file, {c.leastLongerSide, threads});
            ASSERT_TRUE(parted) << parted.Error().phrase;
            EXPECT_EQ(parted->picture.width, inOrder->picture.width);
            EXPECT_EQ(parted->reduction, inOrder->reduction);
            EXPECT_TRUE(parted->picture.pixels == inOrder->picture.pixels);
        }
    }
    const Bytes& photo = cases[0].file;
    const Result<DecodedPicture> fromFile = DecodeImageFileFor(WriteTestFile("parted.jpg", photo), {0, 4});
    ASSERT_TRUE(fromFile) << fromFile.Error().phrase;
    EXPECT_TRUE(fromFile->picture.pixels == DecodeImageBytesFor(photo, {0, 1})->picture.pixels);

    Bytes damaged = photo;
    for (size_t at = damaged.size() * 3 / 5; at < damaged.size() * 3 / 5 + 64; ++at)
        damaged[at] = static_cast<uint8_t>(damaged[at] ^ 0x5A);
    const Bytes cut(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(photo.size() * 2 / 3));
    for (const Bytes& bad : {damaged, cut}) {
        const Result<DecodedPicture> inOrder = DecodeImageBytesFor(bad, {0, 1});
        ASSERT_FALSE(inOrder);
        for (int32_t threads : {2, 4}) {
            const Result<DecodedPicture> parted = DecodeImageBytesFor(bad, {0, threads});
            ASSERT_FALSE(parted);
            EXPECT_EQ(parted.Error().phrase, inOrder.Error().phrase);
            EXPECT_EQ(parted.Error().kind, inOrder.Error().kind);
        }
    }
}

}  // namespace
