// Keyboard and window events. Codes are Windows virtual-key codes; Escape is 27.
#pragma once

#include <cstdint>

inline constexpr int32_t escapeKey = 27;

// Clears key states, waits for a new press, returns the lowest code hit.
int32_t WaitForKeyPress();
// After the pending events: whether the key is down.
bool IsKeyDown(int32_t keyCode);
// After the pending events: whether the close box or Alt+F4 was used since the last call; resets it.
bool TakeCloseRequest();
