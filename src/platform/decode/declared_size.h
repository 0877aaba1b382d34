// The size a picture file declares in its header, read without decoding it (a few small reads),
// so that a caller can tell what decoding it will cost before anything large is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

enum class PictureFormat { jpeg, png, bmp, tga };

// How many segments (JPEG) or chunks (PNG) a header walk reads before the sides, and how many bytes
// it skips between JPEG markers: real files hold a few dozen segments before their frame header.
// Past these the walk gives up, and the picture is taken at the worst case (sizeUnknown).
inline constexpr int largestHeaderWalk = 1 << 16;
inline constexpr uint64_t largestHeaderWalkBytes = uint64_t{16} << 20;

struct DeclaredSize {
    int64_t width = 0;
    int64_t height = 0;
    uint64_t fileBytes = 0;
    // A progressive JPEG: libjpeg holds the whole picture's coefficients while it reads the scans.
    bool progressive = false;
    bool compressed = false;  // JPEG or PNG
    PictureFormat format = PictureFormat::jpeg;
    // The file's bytes held while it is decoded: all of them for BMP and TGA, one piece for JPEG and
    // PNG, which are read a piece at a time.
    uint64_t heldFileBytes = 0;
    // Held whole before it is reduced (a BMP with an embedded JPEG or PNG, decoded whole by the
    // decoder of its own format).
    bool reducedOnlyWhole = false;
    // The header walk gave up before it reached the sides (more segments or chunks before them than
    // it reads, which the decoder still takes): the sides are then the worst the format and the
    // limits allow for a file of this size, a square of the most pixels it may declare, progressive
    // when it is a JPEG.
    bool sizeUnknown = false;
};

// The factor by which the decoder reduces this picture for a caller needing leastLongerSide
// (DecodeRequest), and whether it sums boxes of that factor as the rows come (every format but JPEG,
// which libjpeg reduces itself).
int32_t DeclaredReduction(const DeclaredSize& declared, int32_t leastLongerSide);

// The declared size of the picture in the file, recognised by content as the decoders recognise it;
// a BMP holding a JPEG or PNG by the header of the picture it holds. Nothing when there is no
// readable header or when the decoders would refuse the picture by its headers themselves (over their
// limits, too little data for it, a BMP whose sides are not those of the picture it holds): decoding
// then fails early with its own reason, before anything of the picture's size is allocated.
std::optional<DeclaredSize> ReadDeclaredSize(const std::string& path);

// The same for a JPEG or PNG file held in memory (the one inside a BMP); nothing also for any other
// format.
std::optional<DeclaredSize> DeclaredSizeOfBytes(std::span<const uint8_t> bytes);
