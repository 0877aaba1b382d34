// Picture decoding: JPEG, TGA, BMP and PNG files into PixelImage, recognised by content only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analysis/pixel_image.h"

// A decoded picture, or the reason there is none ("BMP: palette index 9 out of range ...").
struct DecodeResult {
    std::unique_ptr<PixelImage> image;
    std::string error;

    explicit operator bool() const { return image != nullptr; }
    static DecodeResult Fail(std::string reason) { return {nullptr, std::move(reason)}; }
};

// Reads the file and decodes it. The reason names what is wrong, not the path: callers add the path.
DecodeResult DecodeImageFile(const std::string& path);

// The same decoders over bytes already in memory (the file path reads the file, then comes here).
DecodeResult DecodeImageBytes(std::span<const uint8_t> bytes);
