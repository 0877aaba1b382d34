// The software canvas on its pixels: drawing state, text cells, pictures (offset, clipping, tint,
// transparency) and lines (width, end pixel, degenerate and absurd coordinates).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/canvas.h"
#include "platform/font.h"
#include "surface_helpers.h"

namespace {

// Not-a-number, the infinities and the largest finite float serve as absurd coordinates below.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

// GlyphRows gives one byte per row for a code in the font, with bit 7 as the leftmost column, so
// column 2 tests mask 0x20; the code must be in the font and the row inside the glyph.
bool GlyphInk(char character, int32_t column, int32_t row) {
    return ((*GlyphRows(static_cast<unsigned char>(character)))[static_cast<size_t>(row)] & (0x80u >> column)) != 0;
}

// Whether the surface shows exactly `text` with its first cell's top-left at (left, top), in `colour`,
// and nothing else.
bool ShowsOnly(const Canvas& canvas, const std::string& text, int32_t left, int32_t top, uint32_t colour) {
    // Counts pixels that differ from what the text predicts; the guard on x - left matters because
    // integer division truncates toward zero, so x - left = -3 would otherwise give cell 0 and
    // count as inside.
    const int32_t mismatches = CountPixels(canvas, [&](int32_t x, int32_t y, uint32_t pixel) {
        const int32_t cell = x - left >= 0 ? (x - left) / glyphWidth : -1;
        const bool inside = cell >= 0 && cell < static_cast<int32_t>(text.size()) && y >= top && y < top + glyphHeight;
        const bool ink = inside && GlyphInk(text[static_cast<size_t>(cell)], (x - left) % glyphWidth, y - top);
        // Every pixel outside the glyph ink must be black, so stray drawing anywhere on the buffer
        // fails.
        return pixel != (ink ? colour : black);
    });
    return mismatches == 0;
}

class CanvasTest : public ::testing::Test {
protected:
    // Each test starts from a fresh 40×30 buffer, so colour, width and pixels from another test
    // cannot leak in.
    void SetUp() override { ResetCanvas(canvas, 40, 30); }
    Canvas canvas;
};

// ---- state ----------------------------------------------------------------------------------------

TEST_F(CanvasTest, ResetGivesABlackBufferWhiteColourAndWidthOne) {
    // Colour and width are changed before the reset so the test shows that the reset restores
    // them.
    SetDrawColour(canvas, 1, 2, 3);
    SetLineWidth(canvas, 5.0f);
    ResetCanvas(canvas, 7, 5);
    ASSERT_EQ(BackBuffer(canvas).width, 7);
    ASSERT_EQ(BackBuffer(canvas).height, 5);
    EXPECT_EQ(CountLit(canvas), 0);
    DrawLineSegment(canvas, 0.0f, 2.0f, 7.0f, 2.0f, false);
    // A width-1 white row at y = 2 lights x 0 to 6, and the other 28 pixels stay black, so all 35
    // pixels of the 7×5 buffer match; a width of 5 would light other rows too.
    EXPECT_EQ(CountPixels(canvas, [](int32_t, int32_t y, uint32_t p) { return p == (y == 2 ? white : black); }), 35);
}

TEST_F(CanvasTest, ClearBlackensButKeepsColourAndWidth) {
    SetDrawColour(canvas, 10, 20, 30);
    SetLineWidth(canvas, 2.0f);
    DrawLineSegment(canvas, 0.0f, 10.0f, 40.0f, 10.0f, false);
    ClearSurface(canvas);
    EXPECT_EQ(CountLit(canvas), 0);
    DrawLineSegment(canvas, 0.0f, 10.0f, 40.0f, 10.0f, false);
    // Width 2 at y = 10, a pixel edge, covers rows 9 and 10: 2 × 40 = 80 pixels in the kept
    // colour.
    EXPECT_EQ(CountPixels(canvas, [](int32_t, int32_t, uint32_t p) { return p == Rgb(10, 20, 30); }), 80);
}

TEST_F(CanvasTest, ColourChannelsAreClampedToAByte) {
    SetDrawColour(canvas, 300, -5, 128);
    DrawLineSegment(canvas, 0.0f, 0.0f, 1.0f, 0.0f, false);
    // 300 clamps to 255 and -5 to 0; the channels do not wrap.
    EXPECT_EQ(BackBuffer(canvas).At(0, 0), Rgb(255, 0, 128));
}

TEST_F(CanvasTest, NegativeSizesGiveAnEmptyBufferThatIgnoresDrawing) {
    ResetCanvas(canvas, -3, 10);
    EXPECT_EQ(BackBuffer(canvas).width, 0);
    EXPECT_TRUE(BackBuffer(canvas).pixels.empty());
    // On an empty buffer these calls only have to return without touching memory.
    DrawTextAt(canvas, "A", 0.0f, 0.0f);
    DrawLineSegment(canvas, 0.0f, 0.0f, 5.0f, 5.0f, true);
    ClearSurface(canvas);
}

// ---- text -----------------------------------------------------------------------------------------

TEST_F(CanvasTest, TextCellsStartAtTheFlooredPointAndAdvanceEight) {
    struct Case {
        float x, y;
        int32_t left, top;
    };
    // Positions are floored, not truncated: 3.9 gives 3 and -0.5 gives -1, so the last case starts
    // a pixel beyond the top-left corner.
    for (const Case& c : {Case{3.0f, 4.0f, 3, 4}, Case{3.9f, 4.99f, 3, 4}, Case{-0.5f, -0.5f, -1, -1}}) {
        ClearSurface(canvas);
        DrawTextAt(canvas, "Hi!", c.x, c.y);
        EXPECT_TRUE(ShowsOnly(canvas, "Hi!", c.left, c.top, white)) << c.x << ", " << c.y;
    }
}

TEST_F(CanvasTest, TextIsInTheCurrentColour) {
    SetDrawColour(canvas, 0, 200, 9);
    DrawTextAt(canvas, "#", 0.0f, 0.0f);
    EXPECT_TRUE(ShowsOnly(canvas, "#", 0, 0, Rgb(0, 200, 9)));
}

TEST_F(CanvasTest, CodesOutsideTheFontAreSkippedWithoutTakingACell) {
    // Control codes, tab, newline, 0x80 and 0xff take no cell, so B lands at x = 10, directly
    // after A at 2.
    DrawTextAt(canvas, std::string("A\x01\x1f\x80\xff") + "\tB\n", 2.0f, 3.0f);
    EXPECT_TRUE(ShowsOnly(canvas, "AB", 2, 3, white));
    ClearSurface(canvas);
    DrawTextAt(canvas, "\x7f", 2.0f, 3.0f);  // the last code of the font is drawn
    EXPECT_TRUE(ShowsOnly(canvas, "\x7f", 2, 3, white));
}

TEST_F(CanvasTest, TextPastAnEdgeIsCutOffNotWrapped) {
    // Cells at 30 and 38 of a 40-wide buffer: the second shows its two left columns only.
    DrawTextAt(canvas, "MMM", 30.0f, 20.0f);
    // Nothing may appear to the left of the first cell or above its row, which a wrap would cause.
    EXPECT_EQ(CountPixels(canvas, [](int32_t x, int32_t y, uint32_t p) { return p != black && (x < 30 || y < 20); }), 0);
    const int32_t secondCellInk = CountPixels(canvas, [](int32_t x, int32_t, uint32_t p) { return p != black && x >= 38; });
    int32_t expected = 0;
    for (int32_t row = 0; row < 10; ++row) {  // rows 20..29 of the buffer are rows 0..9 of the cell
        expected += (GlyphInk('M', 0, row) ? 1 : 0) + (GlyphInk('M', 1, row) ? 1 : 0);
    }
    // The ink at x 38 and 39 must equal M's ink in its two left columns over the ten visible rows.
    EXPECT_EQ(secondCellInk, expected);
}

TEST_F(CanvasTest, TextAtAbsurdPositionsDrawsNothing) {
    // 1e12 is finite but far off; text there must be dropped rather than turned into an
    // out-of-range integer.
    for (float x : {nan, infinity, -infinity, largest, -largest, 1e12f}) {
        DrawTextAt(canvas, "Text", x, 5.0f);
        DrawTextAt(canvas, "Text", 5.0f, x);
    }
    EXPECT_EQ(CountLit(canvas), 0);
}

// ---- pictures -------------------------------------------------------------------------------------

// An opaque picture whose every pixel tells its own position.
DrawableImage PositionPicture(int32_t width, int32_t height) {
    DrawableImage image{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // x + 1 sits from bit 12 and y + 1 in the low bits, with full alpha; the +1 keeps
            // pixel (0, 0) at 0xFF001001, not black, which would match the unlit background, and
            // sides up to 300 keep both fields apart.
            image.pixels.push_back(0xFF000000u | static_cast<uint32_t>(x + 1) << 12 | static_cast<uint32_t>(y + 1));
        }
    }
    return image;
}

TEST(CanvasPicture, PicturesAreClippedAtTheirOffsetOnTheWindow) {
    struct Case {
        int32_t side;
        float offset;  // 100 - side / 2, as the result screen places them
    };
    Canvas canvas;
    // 200 fills the width exactly, 101 at 50 ends at 151, 201 loses its last column to the
    // 200-wide window, and 300 at -50 is cut on all four sides.
    for (const Case& c : {Case{200, 0.0f}, Case{101, 50.0f}, Case{201, 0.0f}, Case{300, -50.0f}}) {
        ResetCanvas(canvas, 200, 240);
        const DrawableImage picture = PositionPicture(c.side, c.side);
        DrawImageAt(canvas, picture, c.offset, c.offset, 0);
        // The offsets here are whole, so the cast gives the same pixel as a floor.
        const auto offset = static_cast<int32_t>(c.offset);
        const int32_t wrong = CountPixels(canvas, [&](int32_t x, int32_t y, uint32_t pixel) {
            const int32_t px = x - offset;
            const int32_t py = y - offset;
            const bool inside = px >= 0 && py >= 0 && px < c.side && py < c.side;
            // The buffer keeps colour only, so the picture's alpha byte is masked off before
            // comparing.
            return pixel != (inside ? picture.pixels[static_cast<size_t>(py * c.side + px)] & 0xFFFFFFu : black);
        });
        EXPECT_EQ(wrong, 0) << "side " << c.side;
    }
}

TEST_F(CanvasTest, PicturesAreTintedByTheColourRoundedToNearest) {
    const DrawableImage picture{2, 1, {0xFF03FFC8u, 0xFFFFFFFFu}};
    SetDrawColour(canvas, 128, 128, 0);
    DrawImageAt(canvas, picture, 0.0f, 0.0f, 0);
    EXPECT_EQ(BackBuffer(canvas).At(0, 0), Rgb(2, 128, 0));  // 3 * 128 / 255 = 1.51
    EXPECT_EQ(BackBuffer(canvas).At(1, 0), Rgb(128, 128, 0));
    SetDrawColour(canvas, 255, 255, 255);
    DrawImageAt(canvas, picture, 0.0f, 1.0f, 0);
    // Tinting by white leaves every channel as it was: 3, 255, 200.
    EXPECT_EQ(BackBuffer(canvas).At(0, 1), Rgb(3, 255, 200));
}

TEST_F(CanvasTest, PixelsBelowHalfAlphaAreLeftOutTheRestSetOpaque) {
    SetDrawColour(canvas, 255, 255, 255);
    DrawLineSegment(canvas, 0.0f, 0.0f, 40.0f, 0.0f, false);  // a white background row
    // Alpha 0x7F is below half and is skipped, 0x80 is drawn opaque, and alpha 0 is skipped.
    const DrawableImage picture{3, 1, {0x7F102030u, 0x80102030u, 0x00000000u}};
    DrawImageAt(canvas, picture, 0.0f, 0.0f, 0);
    EXPECT_EQ(BackBuffer(canvas).At(0, 0), white);
    EXPECT_EQ(BackBuffer(canvas).At(1, 0), Rgb(0x10, 0x20, 0x30));
    EXPECT_EQ(BackBuffer(canvas).At(2, 0), white);
}

TEST_F(CanvasTest, PicturesAtAbsurdPositionsOrWithBadSizesDrawNothing) {
    const DrawableImage picture = PositionPicture(4, 4);
    for (float v : {nan, infinity, -infinity, largest, -largest, 1e10f, -1e10f}) {
        DrawImageAt(canvas, picture, v, 0.0f, 0);
        DrawImageAt(canvas, picture, 0.0f, v, 0);
    }
    // One pixel for a 4×4 size, then negative sizes: both must draw nothing rather than read past
    // the pixels.
    DrawImageAt(canvas, DrawableImage{4, 4, {0xFFFFFFFFu}}, 0.0f, 0.0f, 0);
    DrawImageAt(canvas, DrawableImage{-4, -4, {}}, 0.0f, 0.0f, 0);
    EXPECT_EQ(CountLit(canvas), 0);
}

TEST(MakeDrawableImage, WithoutAlphaBlackIsTransparentAndAllElseOpaque) {
    // Without alpha, pure black (0xFF000000) becomes fully transparent 0, and every other pixel
    // gets alpha 0xFF, even 0x00808080 whose alpha byte was 0.
    PixelImage image{3, 1, false, {0xFF000000u, 0xFF000001u, 0x00808080u}};
    const PixelImage before = image;
    const DrawableImage drawable = MakeDrawableImage(image, -1);
    EXPECT_EQ(drawable.width, 3);
    EXPECT_EQ(drawable.height, 1);
    EXPECT_EQ(drawable.pixels, (std::vector<uint32_t>{0x00000000u, 0xFF000001u, 0xFF808080u}));
    // The source image is left as it was.
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST(MakeDrawableImage, WithAlphaEveryPixelIsKept) {
    const PixelImage image{2, 2, true, {0xFF000000u, 0x7F123456u, 0x00FFFFFFu, 0x80000000u}};
    EXPECT_EQ(MakeDrawableImage(image, -1).pixels, image.pixels);
}

TEST(MakeDrawableImage, PixelsNotMatchingTheSizeGiveAnEmptyImage) {
    // Three pixels for a 3×3 size gives a 0-wide image with no pixels.
    const DrawableImage drawable = MakeDrawableImage(PixelImage{3, 3, false, {1, 2, 3}}, -1);
    EXPECT_EQ(drawable.width, 0);
    EXPECT_TRUE(drawable.pixels.empty());
}

// ---- lines ----------------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    float x1, y1, x2, y2;
    bool drawLastPixel;
    float width;
    std::vector<std::pair<int32_t, int32_t>> lit;  // exactly these pixels are set
};

// Both ranges are inclusive, listed row by row.
std::vector<std::pair<int32_t, int32_t>> Block(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    std::vector<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = y1; y <= y2; ++y) {
        for (int32_t x = x1; x <= x2; ++x) {
            pixels.emplace_back(x, y);
        }
    }
    return pixels;
}

TEST_F(CanvasTest, LinesSetExactlyTheirPixels) {
    // Worked cases: right to left leaves out the end pixel at 3, giving 4 to 8; width 3 at y = 5.5
    // covers rows 4 to 6; the steep line steps to x = 3 only at its last row; the clipped line at
    // y = 29 with width 2 keeps rows 28 and 29 and drops x below 0 and above 39.
    const std::vector<LineCase> cases = {
        {"horizontal, end pixel left out", 3.0f, 5.0f, 8.0f, 5.0f, false, 1.0f, Block(3, 7, 5, 5)},
        {"horizontal, end pixel drawn", 3.0f, 5.0f, 8.0f, 5.0f, true, 1.0f, Block(3, 8, 5, 5)},
        {"right to left", 8.0f, 5.0f, 3.0f, 5.0f, false, 1.0f, Block(4, 8, 5, 5)},
        {"fractions select the pixel holding the point", 3.7f, 5.9f, 5.2f, 5.1f, true, 1.0f, Block(3, 5, 5, 5)},
        {"width 2 on a pixel edge covers both neighbours", 3.0f, 5.0f, 8.0f, 5.0f, true, 2.0f, Block(3, 8, 4, 5)},
        {"width 2 vertical", 10.5f, 2.0f, 10.5f, 6.0f, true, 2.0f, Block(10, 11, 2, 6)},
        {"width 3 centred", 3.0f, 5.5f, 8.0f, 5.5f, false, 3.0f, Block(3, 7, 4, 6)},
        {"diagonal", 1.0f, 1.0f, 4.0f, 4.0f, true, 1.0f, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"diagonal width 2", 1.0f, 1.0f, 3.0f, 3.0f, true, 2.0f, {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}},
        {"steep, walked along y", 2.0f, 1.0f, 3.0f, 5.0f, true, 1.0f, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 5}}},
        {"zero length", 6.0f, 6.0f, 6.0f, 6.0f, false, 1.0f, {}},
        {"zero length with end pixel", 6.0f, 6.0f, 6.0f, 6.0f, true, 1.0f, {{6, 6}}},
        {"zero length width 2", 6.5f, 6.5f, 6.5f, 6.5f, true, 2.0f, {{6, 6}, {6, 7}}},
        {"both ends in one pixel", 6.1f, 6.2f, 6.8f, 6.9f, false, 1.0f, {}},
        {"width below 1 draws 1", 3.0f, 5.0f, 5.0f, 5.0f, false, 0.2f, Block(3, 4, 5, 5)},
        {"NaN width draws 1", 3.0f, 5.0f, 5.0f, 5.0f, false, nan, Block(3, 4, 5, 5)},
        {"clipped at the edges", -5.0f, 29.0f, 50.0f, 29.0f, true, 2.0f, Block(0, 39, 28, 29)},
        {"huge ends across the buffer", -1e30f, 7.0f, 1e30f, 7.0f, true, 1.0f, Block(0, 39, 7, 7)},
        {"largest floats across the buffer", 9.0f, -largest, 9.0f, largest, false, 1.0f, Block(9, 9, 0, 29)},
    };
    for (const LineCase& c : cases) {
        ClearSurface(canvas);
        SetLineWidth(canvas, c.width);
        DrawLineSegment(canvas, c.x1, c.y1, c.x2, c.y2, c.drawLastPixel);
        for (const auto& [x, y] : c.lit) {
            EXPECT_EQ(BackBuffer(canvas).At(x, y), white) << c.name << ": pixel " << x << ", " << y;
        }
        // The count makes the list exact, so a pixel lit outside it fails.
        EXPECT_EQ(CountLit(canvas), static_cast<int32_t>(c.lit.size())) << c.name;
    }
}

TEST_F(CanvasTest, LinesWithNonFiniteOrFarAwayEndsDrawNothingAndReturn) {
    SetLineWidth(canvas, 1e9f);  // the widest line is capped, so this stays quick
    const float bad[] = {nan, infinity, -infinity};
    for (float v : bad) {
        DrawLineSegment(canvas, v, 1.0f, 5.0f, 5.0f, true);
        DrawLineSegment(canvas, 1.0f, v, 5.0f, 5.0f, true);
        DrawLineSegment(canvas, 1.0f, 1.0f, v, 5.0f, true);
        DrawLineSegment(canvas, 1.0f, 1.0f, 5.0f, v, true);
    }
    // A vertical line at x = -largest never reaches the buffer, and the 1e30 line lies far beyond
    // it, so both must draw nothing.
    DrawLineSegment(canvas, -largest, -largest, -largest, largest, true);
    DrawLineSegment(canvas, 1e30f, 1e30f, 2e30f, 1e30f, true);
    EXPECT_EQ(CountLit(canvas), 0);
    // Far-off ends that cross the buffer still draw, and the work stays bounded by the buffer's size.
    DrawLineSegment(canvas, -largest, -largest, largest, largest, true);
    EXPECT_GT(CountLit(canvas), 0);
}

}  // namespace
