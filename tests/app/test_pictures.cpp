// BMP fixtures written byte by byte, and the scratch folder they live in.
#include "test_pictures.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t fileHeaderSize = 14;
constexpr uint32_t infoHeaderSize = 40;
constexpr uint16_t bitsPerPixel = 24;

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

}  // namespace

void WriteBmp(const std::filesystem::path& path, int32_t width, int32_t height,
              const std::function<Rgb(int32_t x, int32_t y)>& colourAt) {
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;  // rows pad to 4 bytes
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.reserve(fileHeaderSize + infoHeaderSize + pixelBytes);

    out.push_back('B');
    out.push_back('M');
    PutU32(out, fileHeaderSize + infoHeaderSize + pixelBytes);  // file size
    PutU32(out, 0);                                             // reserved
    PutU32(out, fileHeaderSize + infoHeaderSize);               // offset of the pixels

    PutU32(out, infoHeaderSize);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));  // positive: bottom row first
    PutU16(out, 1);                              // planes
    PutU16(out, bitsPerPixel);
    PutU32(out, 0);           // no compression
    PutU32(out, pixelBytes);  // size of the pixel data
    PutU32(out, 2835);        // 72 dpi across
    PutU32(out, 2835);        // and down
    PutU32(out, 0);           // colours used: none, no palette
    PutU32(out, 0);           // important colours

    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            out.push_back(static_cast<uint8_t>(c.blue));
            out.push_back(static_cast<uint8_t>(c.green));
            out.push_back(static_cast<uint8_t>(c.red));
        }
        out.resize(out.size() + (rowBytes - static_cast<uint32_t>(width) * 3), 0);
    }
    WriteBytes(path, std::string(out.begin(), out.end()));
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

ScratchFolder::ScratchFolder() {
    static std::atomic<int> count{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zorva_app_tests_" + std::to_string(getpid()) + "_" + std::to_string(count++));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
