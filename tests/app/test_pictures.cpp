// BMP fixtures written with the shared picture writers, and the scratch folder they live in.
#include "test_pictures.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/picture_writers.h"

#include <unistd.h>

// The callback hands Bmp24 each pixel packed as 0xRRGGBB; masking each int channel with 0xFF keeps
// one out-of-range channel from spilling into its neighbour, so red 256 becomes 0 and blue -1
// becomes 255, while (0x12, 0x34, 0x56) packs to 0x123456.
void WriteBmp(const std::filesystem::path& path, int32_t width, int32_t height,
              const std::function<Rgb(int32_t x, int32_t y)>& colourAt) {
    const Bytes bmp = Bmp24(width, height, [&](int32_t x, int32_t y) {
        const Rgb c = colourAt(x, y);  // each channel as a byte, as the file stores it
        return static_cast<uint32_t>(c.red & 0xFF) << 16 | static_cast<uint32_t>(c.green & 0xFF) << 8 |
               static_cast<uint32_t>(c.blue & 0xFF);
    });
    WriteBytes(path, AsString(bmp));
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a short write both throw instead of leaving a
    // test to read a missing or partial fixture.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

ScratchFolder::ScratchFolder() {
    // Static and atomic, so folders made in one process, even on different threads, get distinct
    // numbers, and the process id keeps parallel test processes apart.
    static std::atomic<int> count{0};
    path_ =
        std::filesystem::temp_directory_path() / ("zorva_app_tests_" + std::to_string(getpid()) + "_" + std::to_string(count++));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
