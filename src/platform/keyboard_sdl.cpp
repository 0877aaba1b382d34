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
// How often the key wait looks up from the events: a signal or the window's destruction ends the
// program within this time (a signal does not wake SDL's own wait).
constexpr int endCheckIntervalMs = 100;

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
        case SDL_SYSWMEVENT:
            if (event.syswm.msg != nullptr) {
                TakeInSystemEvent(*event.syswm.msg);
            }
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

void PumpWindowEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        TakeInEvent(event);
    }
}

void ResetKeyStates() { keyDown.fill(false); }

void ResetCloseRequest() { closeRequested = false; }

int32_t WaitForKeyPress() {
    EndProgramIfAsked();
    if (DesktopWindow() == nullptr) {
        // No window, no keys: waiting would never end.
        return escapeKey;
    }
    // Presses made so far are forgotten: only a press from now on ends the wait.
    PumpWindowEvents();
    ResetKeyStates();
    for (;;) {
        // Neither a signal nor a destroyed window is a key: they end the program here, in order.
        EndProgramIfAsked();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, endCheckIntervalMs) == 0) {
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
