// The memory budget: its default, its option's sizes, and what a picture costs.
#include "axisjob/memory_budget.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// The default is capped here: the largest picture the decoders take (2^28 pixels) costs about 3.3 GB
// decoded and analysed, so 4 GiB lets one such picture through at a time beside ordinary ones. More
// would only let several giants run at once, which buys little (each takes tens of seconds anyway)
// and would take most of the memory a desktop machine has for everything else.
constexpr uint64_t defaultBudgetCap = uint64_t{4} << 30;
// When the system does not say how much memory it has.
constexpr uint64_t budgetWithoutMemorySize = uint64_t{1} << 30;

// Bytes per pixel of each part; safety margins, each the most that part can take.
constexpr uint64_t decodedBytesPerPixel = 4;       // 0xAARRGGBB
constexpr uint64_t turnedBytesPerPixel = 4;        // the upright copy while a picture is turned
constexpr uint64_t progressiveBytesPerPixel = 6;   // libjpeg's coefficients: 3 components of 16 bits
constexpr uint64_t edgeListBytesPerPosition = 8;   // edgeX and edgeY, one 32-bit entry each
constexpr uint64_t tiledPassBytesPerPosition = 2;  // the search's tiles: 16 bits per edge point
constexpr uint64_t drawableBytesPerPixel = 4;      // the picture made drawable for the result screen
constexpr uint64_t overlayBytesPerPixel = 4 + 4;   // the canvas and one copy while it is written
constexpr uint64_t boxSumBytesPerPixel = 4 * 8;    // a reduced pixel's four 64-bit channel sums
constexpr uint64_t scoreSumBytesPerPixel = 3 * 4;  // the scorer's running sums: three 32-bit channels
// Each further part's decoder: its strip of 16 rows and libjpeg's rows of samples, per column held,
// and its piece of the file with libjpeg's tables.
constexpr uint64_t partDecoderBytesPerColumn = 256;
constexpr uint64_t partDecoderFixedBytes = uint64_t{192} << 10;
// The tables, rows and lists each picture's work allocates that do not grow with its pixels.
constexpr uint64_t fixedCostPerPicture = uint64_t{1} << 20;

}  // namespace

// The memory this process may have: the machine's, or less when its control group (a container, a
// systemd unit) sets a limit.
std::optional<uint64_t> AvailableMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::nullopt;
    uint64_t memory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    if (std::FILE* limit = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long bytes = 0;
        if (std::fscanf(limit, "%llu", &bytes) == 1 && bytes > 0) memory = std::min<uint64_t>(memory, bytes);  // "max": none
        std::fclose(limit);
    }
    return memory;
}

void ReturnLargeAllocationsToTheSystem() {
    // A threshold set once stays: the library no longer raises it. What is freed below it and at
    // the top of a heap goes back from the same size on.
    mallopt(M_MMAP_THRESHOLD, largeAllocationBytes);
    mallopt(M_TRIM_THRESHOLD, largeAllocationBytes);
}

uint64_t DefaultMemoryBudget() {
    const std::optional<uint64_t> memory = AvailableMemory();
    if (!memory) return budgetWithoutMemorySize;
    return std::clamp(*memory / 4, smallestBudget, defaultBudgetCap);
}

namespace {

// The shift of a size's unit ("", "K", "M", "G", "T" in either case, each also with "iB", or with "B"
// after one letter), or nothing for any other unit.
std::optional<int> UnitShift(std::string unit) {
    if (unit.ends_with("iB")) {
        unit.resize(unit.size() - 2);
        if (unit.empty()) return std::nullopt;
    } else if (unit.ends_with('B') && unit.size() == 2) {
        unit.pop_back();
    }
    if (unit.empty()) return 0;
    if (unit.size() != 1) return std::nullopt;
    const char u = static_cast<char>(unit[0] & ~0x20);  // either case
    const int shift = u == 'K' ? 10 : u == 'M' ? 20 : u == 'G' ? 30 : u == 'T' ? 40 : -1;
    if (shift < 0) return std::nullopt;
    return shift;
}

}  // namespace

std::optional<uint64_t> ParseMemorySize(const std::string& text) {
    size_t digits = 0;
    uint64_t number = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (number > (uint64_t{1} << 50)) return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(text[digits] - '0');
    }
    if (digits == 0) return std::nullopt;
    const std::optional<int> shift = UnitShift(text.substr(digits));
    if (!shift) return std::nullopt;
    if (number > (uint64_t{1} << (62 - *shift))) return std::nullopt;
    return number << *shift;
}

std::string MemorySizeText(uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    double value = static_cast<double>(bytes);
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (value < 10.0 && std::floor(value) != value) {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    }
    return text;
}

uint64_t PictureCost(const PictureWork& work) {
    const auto pixels = static_cast<uint64_t>(work.width) * static_cast<uint64_t>(work.height);
    const int64_t reduction = std::max(work.reduction, 1);
    const auto held = static_cast<uint64_t>((work.width + reduction - 1) / reduction) *
                      static_cast<uint64_t>((work.height + reduction - 1) / reduction);
    // Decoding holds the file's bytes and the picture as held; a progressive JPEG also its
    // coefficients (of the whole picture, whatever the scaling), a reduced picture its box sums and
    // one whole row, or the whole picture where it is reduced only once held, and a picture turned
    // upright its copy. After decoding only the held picture stays, beside the analysis (the lines
    // search's edge point lists and tiles: at most one entry per position of the picture, and its
    // edge mask of one bit per position) and the outputs drawn from it.
    const uint64_t reducing = work.reducedOnlyWhole ? decodedBytesPerPixel * pixels
                              : work.boxSums
                                  ? boxSumBytesPerPixel * held + decodedBytesPerPixel * static_cast<uint64_t>(work.width)
                                  : 0;
    const uint64_t heldWidth = static_cast<uint64_t>((work.width + reduction - 1) / reduction);
    const uint64_t parts = static_cast<uint64_t>(std::max(work.decodeParts, 1) - 1) *
                           (partDecoderFixedBytes + partDecoderBytesPerColumn * heldWidth);
    const uint64_t decoding = (work.progressiveJpeg ? progressiveBytesPerPixel * pixels : 0) +
                              (work.mayTurnUpright ? turnedBytesPerPixel * held : 0) + (reduction > 1 ? reducing : 0) + parts;
    const uint64_t analysis = work.linesSearch ? (edgeListBytesPerPosition + tiledPassBytesPerPosition) * held + held / 8
                              : work.scoring   ? scoreSumBytesPerPixel * held
                                               : 0;
    const uint64_t outputs = (work.render ? drawableBytesPerPixel * held : 0) +
                             overlayBytesPerPixel * static_cast<uint64_t>(work.overlayWidth * work.overlayHeight);
    return work.fileBytes + decodedBytesPerPixel * held + std::max(decoding, analysis + outputs) + fixedCostPerPicture;
}

MemoryBudget::Reservation::~Reservation() {
    if (budget_ != nullptr) budget_->Release(cost_);
}

void MemoryBudget::Release(uint64_t cost) {
    {
        std::lock_guard lock(mutex_);
        held_ -= cost;
    }
    released_.notify_all();
}

uint64_t MemoryBudget::MostHeld() const {
    std::lock_guard lock(mutex_);
    return mostHeld_;
}
