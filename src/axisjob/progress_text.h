// The words of a batch's progress line, as zorva-axis and zorva.dask draw it on a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Pictures done (of the total when known), failures so far, pictures per second and, with a total,
// the time left (no terminal control characters).
std::string ProgressText(size_t done, std::optional<size_t> total, size_t failed, double seconds);
