// Fresh memory for the per-picture lists and memo is mapped in page by page as it is first written,
// and on a virtual machine each such fault costs several microseconds: for a picture of a few hundred
// kilobytes of lists that is a large part of the whole analysis. Asking the kernel to map the pages
// in before they are written does the same work in one call. It is only a request: where the kernel
// lacks it, the pages fault in as before, and nothing read changes.
#pragma once

#include <sys/mman.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

inline void PrefaultForWriting(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Below this the allocation is small and usually in pages already mapped.
    constexpr size_t worthAsking = size_t{64} << 10;
    constexpr uintptr_t page = 4096;
    if (data == nullptr || bytes < worthAsking) {
        return;
    }
    // Only the pages wholly inside the block: the kernel works in whole pages, and a write-fault of
    // a page leaves its content as it is, but the block's neighbours are not ours to ask about.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Storage for the per-picture blocks that are written whole and then read all over: the edge mask, the
// edge lists and a large direction memo. From a megabyte on, a block gets whole 2 MiB stretches of its
// own, mapped in large pages: the last stretch is rounded up, by less than 2 MiB and never by more than
// the block itself. On a virtual machine the first write to every fresh small page costs several
// microseconds even after the kernel has mapped it, while a large page costs that once for 512 of them;
// and the reads scattered over the block find their translations at hand, where hundreds of small
// pages would each cost a walk of two page tables. Only the kernel's way of mapping the block changes,
// never its content. Smaller blocks are plain heap memory.
inline constexpr size_t largePageBytes = size_t{2} << 20;
inline constexpr size_t largeBlockBytes = largePageBytes / 2;

// What a block of `bytes` takes, its rounding up included.
inline size_t LargePageHeldBytes(size_t bytes) {
    return bytes < largeBlockBytes ? bytes : (bytes + largePageBytes - 1) / largePageBytes * largePageBytes;
}

template <typename T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > (SIZE_MAX - largePageBytes) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        if (n * sizeof(T) < largeBlockBytes) {
            return std::allocator<T>{}.allocate(n);
        }
        const size_t held = LargePageHeldBytes(n * sizeof(T));
        void* p = ::operator new (held, std::align_val_t{largePageBytes});
#ifdef MADV_HUGEPAGE
        // The allocator often hands out a stretch the process has used before (once the first large
        // blocks are given back, the C library keeps blocks of this size on its heap), whose small pages
        // are already mapped and would stay small: the block's pages are given back first, so that its
        // first writes map it afresh, in large pages. The block is ours whole, and what it held is not read.
        (void)madvise(p, held, MADV_DONTNEED);
        (void)madvise(p, held, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < largeBlockBytes) {
            std::allocator<T>{}.deallocate(p, n);
        } else {
            ::operator delete (p, std::align_val_t{largePageBytes});
        }
    }
    // Bytes a block of n elements takes.
    static size_t HeldBytes(size_t n) { return LargePageHeldBytes(n * sizeof(T)); }

    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};
