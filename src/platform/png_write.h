// Writes a drawn surface to a PNG file: how `zorva-axis --render` saves the result screen.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/canvas.h"

// Writes `surface` to `path` as an 8-bit RGB PNG, or says why it could not.
Result<void> WriteSurfacePng(const Surface& surface, const std::string& path);
