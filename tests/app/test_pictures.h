// Small picture files written by the tests themselves: uncompressed 24-bit BMP (support/), the simplest
// format every decoder build takes, and a scratch folder to keep them in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct Rgb {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
};

// Writes a bottom-up 24-bit BMP (40-byte info header); colourAt(x, y) gives each pixel, y from the top.
void WriteBmp(const std::filesystem::path& path, int32_t width, int32_t height,
              const std::function<Rgb(int32_t x, int32_t y)>& colourAt);

// Writes the bytes as they are (for files that must not decode).
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};
