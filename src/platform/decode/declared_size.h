// The size a picture file declares in its header, read without decoding it (a few small reads),
// so that a caller can tell what decoding it will cost before anything large is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct DeclaredSize {
    int64_t width = 0;
    int64_t height = 0;
    uint64_t fileBytes = 0;
    // A progressive JPEG: libjpeg holds the whole picture's coefficients while it reads the scans.
    bool progressive = false;
    bool compressed = false;  // JPEG or PNG
};

// The declared size of the picture in the file, recognised by content as the decoders recognise it.
// Nothing when there is no readable header or when the decoders would refuse the size themselves
// (over their limits, or too little data for it): decoding then fails early with its own reason.
std::optional<DeclaredSize> ReadDeclaredSize(const std::string& path);
