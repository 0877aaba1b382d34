// Size checks shared by the decoders: malformed sizes and over-limit sizes give different kinds.
#include "platform/decode/picture_size.h"

#include <sys/mman.h>

#include <cstddef>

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

// Asks for huge pages over the whole 2 MiB pages inside memory allocated but not yet touched.
void PreferHugePages(void* start, size_t bytes) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(hugePageBytes - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint: failure is harmless
}

}  // namespace

PixelImage MakeEmptyPicture(int32_t width, int32_t height, bool hasAlpha) {
    PixelImage picture;
    picture.width = width;
    picture.height = height;
    picture.hasAlpha = hasAlpha;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.pixels.reserve(count);  // allocated, not yet touched
    if (count * sizeof(uint32_t) >= hugePagePictureBytes) PreferHugePages(picture.pixels.data(), count * sizeof(uint32_t));
    return picture;
}

PixelImage MakeBlankPicture(int32_t width, int32_t height, bool hasAlpha, uint32_t fill) {
    PixelImage picture = MakeEmptyPicture(width, height, hasAlpha);
    picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    return picture;
}
