// Key translation: SDL key events to Windows virtual-key codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/desktop_helpers.h"

namespace {

// The symbol is what the layout produces, the scancode is the key's physical position, and keyCode
// is the expected virtual-key value.
struct KeyCase {
    const char* what;
    SDL_Keycode symbol;
    SDL_Scancode scancode;
    int32_t keyCode;
};

// Latin letters and digits are chosen by symbol, and other keys by position. Keypad Enter shares
// Return's 13, while left and right modifiers keep their own sided codes from 160 to 165. Unknown
// keys and keys without a code give 0.
const KeyCase keyCases[] = {
    {"a", SDLK_a, SDL_SCANCODE_A, 65},
    {"z", SDLK_z, SDL_SCANCODE_Z, 90},
    // A German layout: the key at the Y position gives z, and the letter wins over the position.
    {"z at the Y position", SDLK_z, SDL_SCANCODE_Y, 90},
    // A Cyrillic letter has no Latin symbol: the position decides.
    {"non-Latin letter", 0x0444, SDL_SCANCODE_A, 65},
    {"0", SDLK_0, SDL_SCANCODE_0, 48},
    {"9", SDLK_9, SDL_SCANCODE_9, 57},
    // A French layout: the digit row gives punctuation symbols, the digits come from the positions.
    {"digit row without digits", SDLK_AMPERSAND, SDL_SCANCODE_1, 49},
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
    {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
    {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
    {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
    {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 9},
    {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
    {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
    {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 45},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, 38},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
    {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 36},
    {"End", SDLK_END, SDL_SCANCODE_END, 35},
    {"Page Up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33},
    {"Page Down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, 112},
    {"F4", SDLK_F4, SDL_SCANCODE_F4, 115},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, 123},
    {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 160},
    {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 161},
    {"left Ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, 162},
    {"right Alt", SDLK_RALT, SDL_SCANCODE_RALT, 165},
    {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
    {"keypad 9", SDLK_KP_9, SDL_SCANCODE_KP_9, 105},
    {"keypad *", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 106},
    {"keypad +", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107},
    {"keypad -", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109},
    {"keypad .", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 110},
    {"keypad /", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111},
    {";", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 186},
    {"=", SDLK_EQUALS, SDL_SCANCODE_EQUALS, 187},
    {",", SDLK_COMMA, SDL_SCANCODE_COMMA, 188},
    {"-", SDLK_MINUS, SDL_SCANCODE_MINUS, 189},
    {".", SDLK_PERIOD, SDL_SCANCODE_PERIOD, 190},
    {"/", SDLK_SLASH, SDL_SCANCODE_SLASH, 191},
    {"`", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 192},
    {"[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 219},
    {"\\", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 220},
    {"]", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 221},
    {"'", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 222},
    {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 20},
    {"Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, 19},
    {"Print Screen", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 44},
    {"Scroll Lock", SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, 145},
    {"Num Lock", SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {"unknown key", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
    {"key without a code", SDLK_AC_SEARCH, SDL_SCANCODE_AC_SEARCH, 0},
};

}  // namespace

// The symbol and the scancode are passed together because some cases differ only in which of the
// two must decide.
TEST(KeyTranslation, SdlKeysGiveTheirVirtualKeyCodes) {
    for (const KeyCase& key : keyCases) {
        EXPECT_EQ(VirtualKeyFromSdl(key.symbol, key.scancode), key.keyCode) << key.what;
    }
}

// A scancode of -1 or SDL_NUM_SCANCODES lies outside the range of valid positions and gives 0
// instead of a key.
TEST(KeyTranslation, ScancodesOutsideTheTableGiveNoCode) {
    EXPECT_EQ(VirtualKeyFromSdl(SDLK_UNKNOWN, -1), 0);
    EXPECT_EQ(VirtualKeyFromSdl(SDLK_UNKNOWN, SDL_NUM_SCANCODES), 0);
}

// With no symbol to go by, every scancode from 0 up to SDL_NUM_SCANCODES minus one must give a
// value in [0, keyCodeCount). That way any result can index a key-state table of keyCodeCount
// entries.
TEST(KeyTranslation, EveryCodeFitsTheKeyStateTable) {
    for (int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const int32_t keyCode = VirtualKeyFromSdl(SDLK_UNKNOWN, scancode);
        EXPECT_TRUE(keyCode >= 0 && keyCode < keyCodeCount) << "scancode " << scancode;
    }
}

// SharedModifierKey maps 160 and 161 to 16, 162 and 163 to 17, and 164 and 165 to 18. Anything
// else gives 0, including the neighbours 159 and 166, the shared code 16 itself and a letter like
// 65.
TEST(KeyTranslation, SidedModifiersShareTheirCommonCode) {
    const int32_t expected[][2] = {{160, 16}, {161, 16}, {162, 17}, {163, 17}, {164, 18},
                                   {165, 18}, {159, 0},  {166, 0},  {16, 0},   {65, 0}};
    for (const auto& [sided, shared] : expected) {
        EXPECT_EQ(SharedModifierKey(sided), shared) << sided;
    }
}
