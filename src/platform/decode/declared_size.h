// The size a picture file declares in its header, read without decoding it (a few small reads),
// so that a caller can tell what decoding it will cost before anything large is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class PictureFormat { jpeg, png, bmp, tga };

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
};

// The factor by which the decoder reduces this picture for a caller needing leastLongerSide
// (DecodeRequest), and whether it sums boxes of that factor as the rows come (every format but JPEG,
// which libjpeg reduces itself).
int32_t DeclaredReduction(const DeclaredSize& declared, int32_t leastLongerSide);

// The declared size of the picture in the file, recognised by content as the decoders recognise it.
// Nothing when there is no readable header or when the decoders would refuse the size themselves
// (over their limits, or too little data for it): decoding then fails early with its own reason.
std::optional<DeclaredSize> ReadDeclaredSize(const std::string& path);
