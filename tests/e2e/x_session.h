// The X server of the end-to-end tests (a private Xvfb, started once per test program and stopped at
// its end) and the few direct Xlib requests the tests make: window state, screenshots, close requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using XWindowId = unsigned long;

// Starts the server when the test program starts its tests; DISPLAY then names it for every child.
void RegisterXServerEnvironment();

// Why the server is not usable, empty when it is.
std::string XServerProblem();

struct WindowState {
    bool exists = false;
    bool viewable = false;
    int width = 0;
    int height = 0;
    std::string name;
};
WindowState QueryWindow(XWindowId window);

// The window's drawing area as 0x00RRGGBB pixels, row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};
// Nothing when the window is gone or not viewable; `problem` then says which.
std::optional<Screenshot> CaptureWindow(XWindowId window, std::string* problem);

// The whole screen, for a look at what covers the window.
XWindowId RootWindowId();

// Writes the screenshot as a binary PPM, for a look at what a failing test saw.
bool SaveScreenshot(const Screenshot& shot, const std::string& path);

// The close box: a WM_DELETE_WINDOW client message, as a window manager would send it.
bool SendCloseRequest(XWindowId window);
