// A picture's share of a memory budget, reserved as zorva-axis reserves it, for a caller that decodes
// and analyses the picture itself (the Python package): a picture over the whole budget is refused by
// its size before it is decoded, one that fits waits until the budget holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "memory_budget.h"

// What decoding and searching the picture at `path` costs (the free search or the lines search, no
// outputs drawn, `decodeThreads` for its decoder), reserved of `budget` until the reservation goes.
// Nothing to hold when the picture's header cannot be read (the decoder then refuses it before
// taking any pixel memory); the over-budget problem names the picture's size and the budget.
Result<std::optional<MemoryBudget::Reservation>> ReserveAnalysisShare(const std::string& path, bool freeSearch,
                                                                      int32_t decodeThreads, MemoryBudget& budget);
