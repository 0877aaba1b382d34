// The window service: one fixed-size window showing the canvas, paced presents, program end.
#pragma once

#include <cstdint>
#include <string>

#include "platform/canvas.h"

// The depth of a fixed-size window on the desktop (not full screen). This back end makes such a window
// for every depth: the tool only ever asks for this one.
inline constexpr int32_t desktopWindowDepth = 0;
// No window flags. This back end ignores the flags: the tool has no use for any.
inline constexpr int32_t noWindowFlags = 0;
// The present pacing that waits for the next refresh target (one refresh period after the last).
inline constexpr int32_t defaultPacing = -1;

void SetWindowTitle(const std::string& title);
// A fixed-size desktop window with a close box and a width x height drawing area. depth and flags are
// taken but not used (see above).
void OpenGraphicsWindow(int32_t width, int32_t height, int32_t depth, int32_t refreshHz, int32_t flags);
// Shows the back buffer without clearing it. sync defaultPacing (any negative value): paced at the
// refresh rate; 0 or more: shown at once.
void PresentFrame(int32_t sync);
// The window's own canvas: what PresentFrame shows. OpenGraphicsWindow makes it the size of the
// drawing area.
Canvas& WindowCanvas();
// Closes the window and ends the program with exit status 0.
[[noreturn]] void ExitProgram();
