// The window service: one fixed-size window showing the canvas, paced presents, program end.
#pragma once

#include <cstdint>
#include <string>

void SetWindowTitle(const std::string& title);
// depth 0: a fixed-size desktop window with a close box and a width x height drawing area.
void OpenGraphicsWindow(int32_t width, int32_t height, int32_t depth, int32_t refreshHz, int32_t flags);
// Shows the back buffer without clearing it. sync -1: paced at the refresh rate.
void PresentFrame(int32_t sync);
// Closes the window and ends the program with exit status 0.
[[noreturn]] void ExitProgram();
