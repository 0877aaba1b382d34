// Size checks shared by the decoders: malformed sizes and over-limit sizes give different kinds.
#include "platform/decode/picture_size.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/decode/limits.h"

using namespace decode_limits;

Problem FormatProblem(const char* format, ProblemKind kind, const std::string& text) {
    return Problem{kind, std::string(format) + ": " + text};
}

Result<void> CheckPictureSize(const char* format, int64_t width, int64_t height) {
    constexpr ProblemKind malformed = ProblemKind::malformed;
    constexpr ProblemKind overLimit = ProblemKind::overLimit;
    if (width <= 0) return FormatProblem(format, malformed, "picture width " + std::to_string(width) + " is not positive");
    if (height <= 0) {
        return FormatProblem(format, malformed, "picture height " + std::to_string(height) + " is not positive");
    }
    if (width > largestSide) {
        return FormatProblem(format, overLimit,
                             "picture is " + std::to_string(width) + " pixels wide; the largest that can be decoded is " +
                                 std::to_string(largestSide));
    }
    if (height > largestSide) {
        return FormatProblem(format, overLimit,
                             "picture is " + std::to_string(height) + " pixels high; the largest that can be decoded is " +
                                 std::to_string(largestSide));
    }
    // Both sides are at most 2^15 here, so the product fits easily in 64 bits.
    int64_t pixels = width * height;
    if (pixels > largestPixelCount) {
        return FormatProblem(format, overLimit,
                             "picture has " + std::to_string(pixels) + " pixels; the largest that can be decoded has " +
                                 std::to_string(largestPixelCount));
    }
    return {};
}

Result<void> CheckDataForPixels(const char* format, int64_t width, int64_t height, uint64_t dataBytes) {
    int64_t pixels = width * height;  // sizes already checked, no overflow
    if (pixels <= pixelsAllowedWithoutData) return {};
    if (static_cast<uint64_t>(pixels) <= dataBytes * static_cast<uint64_t>(largestPixelsPerDataByte)) return {};
    return FormatProblem(format, ProblemKind::overLimit,
                         "picture declares " + std::to_string(pixels) + " pixels but the file holds only " +
                             std::to_string(dataBytes) + " bytes; above " + std::to_string(pixelsAllowedWithoutData) +
                             " pixels at most " + std::to_string(largestPixelsPerDataByte) + " pixels per byte can be decoded");
}

namespace {

// Pictures from this size on are held in huge pages where the system offers them: a 24 MP picture
// then takes about 50 page faults instead of 24000, which cost a third of its decode time. Only sets
// speed.
constexpr size_t hugePagePictureBytes = size_t{8} << 20;
constexpr uintptr_t hugePageBytes = uintptr_t{2} << 20;
constexpr uintptr_t pageBytes = 4096;
// Threads that map a large picture's memory in before the decoder writes it: the kernel clears every
// fresh page on its first write, which for 96 MB is a fifth of a photo's decode on one core and a
// few milliseconds on four.
constexpr unsigned mappingThreads = 4;

// Asks for huge pages over the whole 2 MiB pages inside memory allocated but not yet touched.
void PreferHugePages(void* start, size_t bytes) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(hugePageBytes - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint: failure is harmless
}

// Maps in the whole pages inside [start, start + bytes) for writing, split between a few threads in
// huge-page-aligned parts. Only a request: where the kernel lacks it, or a thread cannot be started,
// the pages fault in as the decoder writes them, and nothing written changes.
void MapInForWriting(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + pageBytes - 1) & ~(pageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(pageBytes - 1);
    if (end <= first) return;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, mappingThreads);
    const uintptr_t part = ((end - first) / threads + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const auto mapIn = [](uintptr_t from, uintptr_t to) {
        if (from < to) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    std::vector<std::thread> helpers;
    uintptr_t from = first;
    for (unsigned i = 1; i < threads && from + part < end; ++i, from += part) {
        try {
            helpers.emplace_back(mapIn, from, from + part);
        } catch (const std::system_error&) {
            break;  // no thread to spare: this thread maps the rest in
        }
    }
    mapIn(from, end);
    for (std::thread& helper : helpers)
        helper.join();
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace

PixelImage MakeUnwrittenPicture(int32_t width, int32_t height, bool hasAlpha, bool writtenInParts) {
    PixelImage picture;
    picture.width = width;
    picture.height = height;
    picture.hasAlpha = hasAlpha;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.pixels.resize(count);  // PixelStore: sized, nothing written
    const size_t bytes = count * sizeof(uint32_t);
    if (bytes >= hugePagePictureBytes) {
        PreferHugePages(picture.pixels.data(), bytes);
        if (!writtenInParts) MapInForWriting(picture.pixels.data(), bytes);
    }
    return picture;
}

void StorePixels(PixelImage& picture, size_t at, const uint32_t* from, size_t count) {
    uint32_t* to = picture.pixels.data() + at;
#if defined(__SSE2__)
    // A small picture stays in the cache for whoever reads it next. A large one is far larger than
    // the cache and is not read again soon: streaming stores write its lines whole without first
    // reading them in.
    if (picture.pixels.size() * sizeof(uint32_t) < hugePagePictureBytes) {
        std::memcpy(to, from, count * sizeof(uint32_t));
        return;
    }
    size_t i = 0;
    for (; i < count && (reinterpret_cast<uintptr_t>(to + i) & 15) != 0; ++i)
        to[i] = from[i];
    for (; i + 4 <= count; i += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    for (; i < count; ++i)
        to[i] = from[i];
    _mm_sfence();
#else
    std::memcpy(to, from, count * sizeof(uint32_t));
#endif
}

PixelImage MakeBlankPicture(int32_t width, int32_t height, bool hasAlpha, uint32_t fill) {
    PixelImage picture;
    picture.width = width;
    picture.height = height;
    picture.hasAlpha = hasAlpha;
    picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    return picture;
}
