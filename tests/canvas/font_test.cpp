// The built-in font: every code from 32 to 127 has its own glyph, nothing outside that range has one.
#include <gtest/gtest.h>

#include <map>

#include "platform/font.h"

namespace {

// True only when every row byte is zero, so a glyph counts as blank exactly when it has no set bit
// in any row.
bool IsBlank(const std::array<uint8_t, glyphHeight>& rows) {
    for (uint8_t row : rows) {
        if (row != 0) {
            return false;
        }
    }
    return true;
}

TEST(Font, EveryCodeHasAGlyphAndOnlySpaceIsBlank) {
    for (int32_t code = firstGlyphCode; code <= lastGlyphCode; ++code) {
        const auto* rows = GlyphRows(code);
        // ASSERT rather than EXPECT stops at the first missing glyph, because the next line
        // dereferences the pointer for IsBlank.
        ASSERT_NE(rows, nullptr) << "code " << code;
        EXPECT_EQ(IsBlank(*rows), code == ' ') << "code " << code;
    }
}

TEST(Font, NoTwoCodesShareAGlyph) {
    std::map<std::array<uint8_t, glyphHeight>, int32_t> seen;
    for (int32_t code = firstGlyphCode; code <= lastGlyphCode; ++code) {
        // Keying the map by the whole row array makes emplace refuse a repeated shape, and
        // where->second then names the earlier code that owns it.
        const auto [where, added] = seen.emplace(*GlyphRows(code), code);
        EXPECT_TRUE(added) << "code " << code << " looks like code " << where->second;
    }
}

TEST(Font, CodesOutsideTheFontHaveNoGlyph) {
    for (int32_t code : {-1, 0, 10, 31, 128, 200, 255, 256}) {
        EXPECT_EQ(GlyphRows(code), nullptr) << "code " << code;
    }
}

}  // namespace
