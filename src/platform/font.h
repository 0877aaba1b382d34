// The built-in 8 x 16 bitmap font, codes 32 to 127.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int32_t glyphWidth = 8;
inline constexpr int32_t glyphHeight = 16;
inline constexpr int32_t firstGlyphCode = 32;
inline constexpr int32_t lastGlyphCode = 127;

// Sixteen rows of one glyph, top first; bit 7 of a row is the leftmost pixel. Null for codes outside
// the font.
const std::array<uint8_t, glyphHeight>* GlyphRows(int32_t code);
