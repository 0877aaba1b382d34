// The memory budget of one zorva-axis run: what the pictures being worked on may take together,
// however many jobs there are. A job reserves a picture's cost before decoding it and waits while
// the others hold too much of the budget; a picture whose cost alone is over the budget is refused
// before anything large is allocated.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// Has every allocation of largeAllocationBytes or more mapped from the system for itself and given
// back when it is freed. By default the C library keeps freed memory for reuse in a heap of each
// thread, and raises the size it maps directly as large blocks are freed: over a long batch each
// job's heap then keeps the largest picture it worked on, and the process grows with the pictures
// done (96 pictures of 4000 x 2500 with 8 jobs under a budget of 256 MiB peaked at 540 MiB, and at
// 72 MiB with this). Call once, before any thread starts.
void ReturnLargeAllocationsToTheSystem();
inline constexpr int largeAllocationBytes = 1 << 20;

// A quarter of the physical memory, at most defaultBudgetCap (see there), at least smallestBudget.
uint64_t DefaultMemoryBudget();

// The budget's bounds as --memory-budget takes them.
inline constexpr uint64_t smallestBudget = uint64_t{16} << 20;
inline constexpr uint64_t largestBudget = uint64_t{1} << 40;

// "512M", "4G", "1048576" (bytes; K, M, G, T are powers of 1024, with or without a trailing
// "B" or "iB"); nothing when it is not a size.
std::optional<uint64_t> ParseMemorySize(const std::string& text);

// A size for people: "3.3 GiB", "512 MiB", "900 KiB".
std::string MemorySizeText(uint64_t bytes);

// What working on a picture of this size costs at most, beyond the program itself.
struct PictureWork {
    int64_t width = 0;
    int64_t height = 0;
    uint64_t fileBytes = 0;
    bool progressiveJpeg = false;
    bool mayTurnUpright = false;  // JPEG and PNG may carry an orientation, turned at decoding
    bool linesSearch = true;      // the window's search (its edge point lists) or the free search
    bool scoring = false;         // axes scored (--score-axis): the scorer's running sums of the held picture
    int64_t overlayWidth = 0;     // of the overlay written, 0 for none
    int64_t overlayHeight = 0;
    bool render = false;  // the 200 x 240 result screen with the picture drawn on it
    // A picture decoded reduced: held at its sides divided by `reduction` (rounded up), by libjpeg's
    // scaling or by box sums over the rows as they come (boxSums), or, where the data are out of row
    // order, held whole first (reducedOnlyWhole).
    int32_t reduction = 1;
    bool boxSums = false;
    bool reducedOnlyWhole = false;
    // Decoders working side by side on parts of the picture (a JPEG in one scan), each with its own
    // rows and piece of the file.
    int32_t decodeParts = 1;
};
uint64_t PictureCost(const PictureWork& work);

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : bytes_(bytes) {}
    uint64_t Bytes() const { return bytes_; }

    // Holds `cost` of the budget from when it is granted until it goes out of scope.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(MemoryBudget* budget, uint64_t cost) : budget_(budget), cost_(cost) {}
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), cost_(other.cost_) { other.budget_ = nullptr; }
        Reservation& operator=(Reservation&& other) noexcept {
            std::swap(budget_, other.budget_);
            std::swap(cost_, other.cost_);
            return *this;
        }
        ~Reservation();

    private:
        MemoryBudget* budget_ = nullptr;
        uint64_t cost_ = 0;
    };

    // Waits until `cost` (at most the whole budget) fits beside what the other jobs hold; nothing
    // when `stopping` says so first (it is asked again every so often while waiting).
    template <typename Stopping>
    std::optional<Reservation> Reserve(uint64_t cost, Stopping&& stopping);

    // The most held at once so far.
    uint64_t MostHeld() const;

private:
    void Release(uint64_t cost);

    const uint64_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    uint64_t held_ = 0;
    uint64_t mostHeld_ = 0;
};

template <typename Stopping>
std::optional<MemoryBudget::Reservation> MemoryBudget::Reserve(uint64_t cost, Stopping&& stopping) {
    std::unique_lock lock(mutex_);
    while (held_ + cost > bytes_ && held_ != 0) {
        if (stopping()) return std::nullopt;
        released_.wait_for(lock, std::chrono::milliseconds(100));
    }
    held_ += cost;
    mostHeld_ = std::max(mostHeld_, held_);
    return Reservation(this, cost);
}
