// The keyboard service over SDL2 events: a key-state table of Windows virtual-key codes, the wait for a
// new key press and the close-request flag. It also owns the event pump, which the window and dialog
// services call, so that every event is taken in at one place.
#include "platform/keyboard.h"

#include <SDL.h>

#include <array>

#include "platform/desktop_helpers.h"
#include "platform/sdl_window_internal.h"

namespace {

constexpr int32_t noKey = 0;
constexpr int32_t f4Key = 115;
constexpr int32_t altKey = 18;
constexpr int32_t firstSidedModifier = 160;  // left Shift; then right Shift, left/right Ctrl, left/right Alt
constexpr int32_t firstSharedModifier = 16;  // Shift; then Ctrl, Alt
constexpr Uint32 waitRetryMs = 10;

struct KeyCodeOfScancode {
    SDL_Scancode scancode;
    int32_t keyCode;
};

// Every key the tool can name, by position. Letters and digits are also here for layouts whose key
// symbols are not Latin letters or digits there.
constexpr KeyCodeOfScancode keyCodesByScancode[] = {
    {SDL_SCANCODE_A, 65}, {SDL_SCANCODE_B, 66}, {SDL_SCANCODE_C, 67}, {SDL_SCANCODE_D, 68}, {SDL_SCANCODE_E, 69},
    {SDL_SCANCODE_F, 70}, {SDL_SCANCODE_G, 71}, {SDL_SCANCODE_H, 72}, {SDL_SCANCODE_I, 73}, {SDL_SCANCODE_J, 74},
    {SDL_SCANCODE_K, 75}, {SDL_SCANCODE_L, 76}, {SDL_SCANCODE_M, 77}, {SDL_SCANCODE_N, 78}, {SDL_SCANCODE_O, 79},
    {SDL_SCANCODE_P, 80}, {SDL_SCANCODE_Q, 81}, {SDL_SCANCODE_R, 82}, {SDL_SCANCODE_S, 83}, {SDL_SCANCODE_T, 84},
    {SDL_SCANCODE_U, 85}, {SDL_SCANCODE_V, 86}, {SDL_SCANCODE_W, 87}, {SDL_SCANCODE_X, 88}, {SDL_SCANCODE_Y, 89},
    {SDL_SCANCODE_Z, 90},
    {SDL_SCANCODE_1, 49}, {SDL_SCANCODE_2, 50}, {SDL_SCANCODE_3, 51}, {SDL_SCANCODE_4, 52}, {SDL_SCANCODE_5, 53},
    {SDL_SCANCODE_6, 54}, {SDL_SCANCODE_7, 55}, {SDL_SCANCODE_8, 56}, {SDL_SCANCODE_9, 57}, {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33}, {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_END, 35}, {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_LGUI, 91}, {SDL_SCANCODE_RGUI, 92}, {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_KP_0, 96}, {SDL_SCANCODE_KP_1, 97}, {SDL_SCANCODE_KP_2, 98}, {SDL_SCANCODE_KP_3, 99},
    {SDL_SCANCODE_KP_4, 100}, {SDL_SCANCODE_KP_5, 101}, {SDL_SCANCODE_KP_6, 102}, {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104}, {SDL_SCANCODE_KP_9, 105}, {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_MINUS, 109}, {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_F1, 112}, {SDL_SCANCODE_F2, 113}, {SDL_SCANCODE_F3, 114}, {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116}, {SDL_SCANCODE_F6, 117}, {SDL_SCANCODE_F7, 118}, {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120}, {SDL_SCANCODE_F10, 121}, {SDL_SCANCODE_F11, 122}, {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_F13, 124}, {SDL_SCANCODE_F14, 125}, {SDL_SCANCODE_F15, 126}, {SDL_SCANCODE_F16, 127},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_LSHIFT, 160}, {SDL_SCANCODE_RSHIFT, 161}, {SDL_SCANCODE_LCTRL, 162}, {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_LALT, 164}, {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_MUTE, 173}, {SDL_SCANCODE_VOLUMEDOWN, 174}, {SDL_SCANCODE_VOLUMEUP, 175},
    // US layout punctuation, by position
    {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_EQUALS, 187}, {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190}, {SDL_SCANCODE_SLASH, 191}, {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220}, {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_NONUSHASH, 220}, {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

constexpr std::array<int32_t, SDL_NUM_SCANCODES> MakeScancodeTable() {
    std::array<int32_t, SDL_NUM_SCANCODES> table{};
    for (const KeyCodeOfScancode& entry : keyCodesByScancode) {
        table[entry.scancode] = entry.keyCode;
    }
    return table;
}

constexpr std::array<int32_t, SDL_NUM_SCANCODES> keyCodeOfScancode = MakeScancodeTable();

std::array<bool, keyCodeCount> keyDown{};
bool closeRequested = false;

// A sided modifier also sets its shared code, which stays down while either side is.
void SetKeyDown(int32_t keyCode, bool down) {
    keyDown[static_cast<size_t>(keyCode)] = down;
    const int32_t shared = SharedModifierKey(keyCode);
    if (shared != noKey) {
        const int32_t left = firstSidedModifier + 2 * (shared - firstSharedModifier);
        keyDown[static_cast<size_t>(shared)] = keyDown[static_cast<size_t>(left)] || keyDown[static_cast<size_t>(left + 1)];
    }
}

// The code of a new press, or noKey: auto-repeat key-downs keep the key down but are no new press.
int32_t TakeInKeyDown(const SDL_KeyboardEvent& key) {
    const int32_t keyCode = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
    if (keyCode == noKey) {
        return noKey;
    }
    // Alt+F4 is a close request on the desktop the tool comes from; without a window manager nothing
    // else would turn it into one here.
    if (keyCode == f4Key && (key.keysym.mod & KMOD_ALT) != 0) {
        closeRequested = true;
    }
    SetKeyDown(keyCode, true);
    // Alt on its own ends no key wait: Alt+F4 at the key prompt must reach the close test with its F4.
    if (key.repeat != 0 || SharedModifierKey(keyCode) == altKey) {
        return noKey;
    }
    return keyCode;
}

void TakeInKeyUp(const SDL_KeyboardEvent& key) {
    const int32_t keyCode = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
    if (keyCode != noKey) {
        SetKeyDown(keyCode, false);
    }
}

void TakeInWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        closeRequested = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Keys released while another window has the focus send no key-up here.
        ResetKeyStates();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        PresentLastFrame();
        break;
    default:
        break;
    }
}

// Returns the code of a new key press, or noKey.
int32_t TakeInEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        return TakeInKeyDown(event.key);
    case SDL_KEYUP:
        TakeInKeyUp(event.key);
        return noKey;
    case SDL_QUIT:
        closeRequested = true;
        return noKey;
    case SDL_WINDOWEVENT:
        TakeInWindowEvent(event.window);
        return noKey;
    default:
        return noKey;
    }
}

int32_t LowerPress(int32_t lowest, int32_t press) {
    if (press == noKey) {
        return lowest;
    }
    return lowest == noKey || press < lowest ? press : lowest;
}

}  // namespace

int32_t VirtualKeyFromSdl(int32_t keySymbol, int32_t scancode) {
    if (keySymbol >= SDLK_a && keySymbol <= SDLK_z) {
        return 'A' + (keySymbol - SDLK_a);
    }
    if (keySymbol >= SDLK_0 && keySymbol <= SDLK_9) {
        return keySymbol;
    }
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return noKey;
    }
    return keyCodeOfScancode[static_cast<size_t>(scancode)];
}

int32_t SharedModifierKey(int32_t keyCode) {
    constexpr int32_t sidedModifierCount = 6;
    if (keyCode < firstSidedModifier || keyCode >= firstSidedModifier + sidedModifierCount) {
        return noKey;
    }
    return firstSharedModifier + (keyCode - firstSidedModifier) / 2;
}

void PumpWindowEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        TakeInEvent(event);
    }
}

void ResetKeyStates() {
    keyDown.fill(false);
}

void ResetCloseRequest() {
    closeRequested = false;
}

int32_t WaitForKeyPress() {
    if (DesktopWindow() == nullptr) {
        // No window, no keys: waiting would never end.
        return escapeKey;
    }
    // Presses made so far are forgotten: only a press from now on ends the wait.
    PumpWindowEvents();
    ResetKeyStates();
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) {
            SDL_Delay(waitRetryMs);
            continue;
        }
        // The rest of the batch too: of keys pressed together the lowest code wins.
        int32_t lowest = TakeInEvent(event);
        while (SDL_PollEvent(&event) != 0) {
            lowest = LowerPress(lowest, TakeInEvent(event));
        }
        if (lowest != noKey) {
            return lowest;
        }
    }
}

bool IsKeyDown(int32_t keyCode) {
    PumpWindowEvents();
    return keyCode >= 0 && keyCode < keyCodeCount && keyDown[static_cast<size_t>(keyCode)];
}

bool TakeCloseRequest() {
    PumpWindowEvents();
    const bool requested = closeRequested;
    closeRequested = false;
    return requested;
}
