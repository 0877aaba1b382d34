// Fresh memory for the per-picture lists and memo is mapped in page by page as it is first written,
// and on a virtual machine each such fault costs several microseconds: for a picture of a few hundred
// kilobytes of lists that is a large part of the whole analysis. Asking the kernel to map the pages
// in before they are written does the same work in one call. It is only a request: where the kernel
// lacks it, the pages fault in as before, and nothing read changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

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

// The same for large blocks, and first asking that the block's whole 2 MiB stretches be mapped as
// large pages: on a virtual machine the first write to every fresh small page costs several
// microseconds even after the kernel has mapped it, while a large page costs that once for 512 of
// them. Only the stretches wholly inside the block are asked about, and only the kernel's way of
// mapping them changes, never their content.
inline void PrefaultLargeForWriting(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t largePage = uintptr_t{2} << 20;
    if (data != nullptr) {
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + largePage - 1) & ~(largePage - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(largePage - 1);
        if (end > begin) {
            (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
#endif
    PrefaultForWriting(data, bytes);
}
