// Replaces the global operator new and delete with versions that keep a byte count. Each block carries
// its size in a header just in front of it; the benchmark runs on one thread, but the counts are atomic
// so a library thread cannot corrupt them.
#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Keeps the block behind the header aligned for any fundamental type.
constexpr size_t headerBytes = alignof(std::max_align_t);

std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

// Writes the block's size into its header at `raw` and counts it; returns the block behind the header.
void* Counted(void* raw, size_t bytes, size_t header) {
    *static_cast<size_t*>(raw) = bytes;
    const size_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    size_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(raw) + header;
}

void* Allocate(size_t bytes) {
    void* raw = std::malloc(bytes + headerBytes);
    return raw == nullptr ? nullptr : Counted(raw, bytes, headerBytes);
}

// Blocks asked for with an alignment above the fundamental one (such as the large-page mask, lists
// and memo) carry the same header, widened to the alignment so that the block behind it stays aligned.
void* AllocateAligned(size_t bytes, std::align_val_t alignment) {
    const auto align = static_cast<size_t>(alignment);
    const size_t header = align > headerBytes ? align : headerBytes;
    const size_t total = (bytes + header + align - 1) / align * align;
    void* raw = std::aligned_alloc(align, total);
    return raw == nullptr ? nullptr : Counted(raw, bytes, header);
}

void ReleaseAligned(void* block, std::align_val_t alignment) {
    if (block == nullptr) {
        return;
    }
    const auto align = static_cast<size_t>(alignment);
    void* raw = static_cast<char*>(block) - (align > headerBytes ? align : headerBytes);
    held.fetch_sub(*static_cast<size_t*>(raw), std::memory_order_relaxed);
    std::free(raw);
}

void Release(void* block) {
    if (block == nullptr) {
        return;
    }
    void* raw = static_cast<char*>(block) - headerBytes;
    held.fetch_sub(*static_cast<size_t*>(raw), std::memory_order_relaxed);
    std::free(raw);
}

}  // namespace

size_t AllocatedBytes() { return held.load(std::memory_order_relaxed); }
size_t PeakAllocatedBytes() { return peak.load(std::memory_order_relaxed); }
void ResetAllocationPeak() { peak.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void* operator new(size_t bytes) {
    if (void* block = Allocate(bytes)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void* operator new(size_t bytes, std::align_val_t alignment) {
    if (void* block = AllocateAligned(bytes, alignment)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t bytes, std::align_val_t alignment) { return operator new(bytes, alignment); }
void* operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(bytes, alignment);
}
void* operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(bytes, alignment);
}
void operator delete(void* block, std::align_val_t alignment) noexcept { ReleaseAligned(block, alignment); }
void operator delete[](void* block, std::align_val_t alignment) noexcept { ReleaseAligned(block, alignment); }
void operator delete(void* block, size_t, std::align_val_t alignment) noexcept { ReleaseAligned(block, alignment); }
void operator delete[](void* block, size_t, std::align_val_t alignment) noexcept { ReleaseAligned(block, alignment); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ReleaseAligned(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ReleaseAligned(block, alignment);
}
