// Writes a drawn surface to a PNG file: how `zorva-axis --render` saves the result screen.
#pragma once

#include <string>

#include "platform/canvas.h"

// Writes `surface` to `path` as an 8-bit RGB PNG. Returns "" on success, otherwise the reason.
std::string WriteSurfacePng(const Surface& surface, const std::string& path);
