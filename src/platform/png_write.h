// Writes a drawn surface to a PNG file: how `zorva-axis --render` saves the result screen and
// `--overlay` the picture with its axis. The file appears whole or not at all (see safe_write.h).
#pragma once

#include <string>

#include "base/result.h"
#include "platform/canvas.h"
#include "platform/safe_write.h"

// Writes `surface` to `path` as an 8-bit RGB PNG, or says why it could not (the phrase names the
// path and the system's reason). A file already at `path` is replaced in one step or kept, as asked.
Result<void> WriteSurfacePng(const Surface& surface, const std::string& path, ExistingFile existing = ExistingFile::replace);
