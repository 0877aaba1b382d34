// A picture's share of a memory budget (memory_budget.h), reserved from its header before it is
// decoded, as zorva-axis and the Python package reserve it: a picture over the whole budget is refused
// by its size before anything large is taken, one that fits waits until the budget holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "axisjob/axis_record.h"
#include "axisjob/memory_budget.h"
#include "base/result.h"

// What a picture's work takes besides the search: an overlay (or a symmetry map) of `overlaySide`
// (0: none), the rendered screen, the threads its decoder may use, and whether given axes are scored
// in place of the search.
struct PictureNeeds {
    Search search = Search::lines;
    int32_t overlaySide = 0;
    bool render = false;
    int32_t decodeThreads = 1;
    bool scoring = false;
};

// The share, held until the reservation goes: nothing to hold when the decoder refuses the picture by
// its header (decoding then fails early, allocating nothing large), no reservation (and `stopped`)
// when `stopping` said so while waiting, and a problem naming the picture's size and the budget,
// and `setting`, how the budget is set ("--memory-budget"), when it needs more than the whole budget.
using BudgetShare = std::optional<MemoryBudget::Reservation>;
Result<BudgetShare> ReservePictureShare(const std::string& path, const PictureNeeds& needs, MemoryBudget& budget,
                                        const std::string& setting, const std::function<bool()>& stopping, bool& stopped);
