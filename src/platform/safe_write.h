// Files written whole or not at all. The content goes into a new temporary file in the folder of its
// name (made without following a link and without replacing anything, its mode from the umask),
// is flushed to the disk, and only then takes its name. On any failure, or when a stop is asked for
// (SIGINT, SIGTERM, SIGHUP), the temporary file is removed and whatever had the name before is untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"

// What may happen to a file that already has the name.
enum class ExistingFile : uint8_t {
    // Replaced in one step, as the caller asked for this very name (a link there is replaced, never
    // written through). Folders are refused; a device or a pipe (such as /dev/stdout) is written to.
    replace,
    // Never replaced: a name that is taken, by anything, even by another program meanwhile, is refused.
    keep,
};

// Writes into an open descriptor; returns the reason when it cannot (the writer removes the file).
using FileFiller = std::function<Result<void>(int fd)>;

// Writes the file `path` with what `fill` writes. The problem's phrase names the path and the
// system's reason ("out/a.png: No space left on device").
Result<void> WriteFileSafely(const std::string& path, ExistingFile existing, const FileFiller& fill);

// The same for bytes already in memory.
Result<void> WriteBytesSafely(const std::string& path, std::span<const uint8_t> bytes, ExistingFile existing);

// Writes all of `bytes` to `fd`, going on after a short write or an interrupted one; the reason
// (with no path) when it cannot.
Result<void> WriteAllBytes(int fd, std::span<const uint8_t> bytes);

// The phrase of a refused name that is taken, as WriteFileSafely gives it with ExistingFile::keep.
inline constexpr const char* nameTakenReason = "a file of that name exists already";
