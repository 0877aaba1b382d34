// Header-only size queries for the four formats: PNG's IHDR, the BMP and TGA headers, and the JPEG
// frame header found by walking the markers (their lengths let the walk skip every segment's body).
// The layouts are the decoders' own, whose file heads cite each format's document: the first 26 bytes
// hold a PNG's 8-byte signature and IHDR's length, type, width and height (4 bytes each), a BMP's
// 14-byte file header and the size and sides of its bitmap header (16-bit sides in the 12-byte core
// header, 32-bit ones in every other), and a TGA's 18-byte header; a JPEG's frame header is read as
// its 2-byte length, 1-byte precision and 2-byte height and width.
#include "platform/decode/declared_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/decode/jpeg.h"
#include "platform/decode/limits.h"
#include "platform/decode/picture_rows.h"
#include "platform/decode/picture_size.h"
#include "platform/decode/png_input.h"

namespace {

// How many markers a JPEG header walk reads before it gives up: real files hold a few dozen
// segments before the frame header.
constexpr int largestMarkerWalk = 4096;

class HeaderFile {
public:
    explicit HeaderFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
    ~HeaderFile() {
        if (fd_ >= 0) close(fd_);
    }
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    // The file's size when it is a regular file, else nothing.
    std::optional<uint64_t> Size() const {
        struct stat status {};
        if (fd_ < 0 || fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        return static_cast<uint64_t>(status.st_size);
    }

    // Exactly `n` bytes at `offset`, or false.
    bool Read(uint64_t offset, uint8_t* into, size_t n) const {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(fd_, into + done, n - done, static_cast<off_t>(offset + done));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

uint32_t Big16(const uint8_t* b) { return static_cast<uint32_t>(b[0] << 8 | b[1]); }
uint32_t Big32(const uint8_t* b) { return Big16(b) << 16 | Big16(b + 2); }
uint32_t Little16(const uint8_t* b) { return static_cast<uint32_t>(b[1] << 8 | b[0]); }
uint32_t Little32(const uint8_t* b) { return Little16(b + 2) << 16 | Little16(b); }

bool IsFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Reads the next marker from `at`: skips stray bytes up to an 0xFF, then the fill bytes (more 0xFF)
// after it, as libjpeg does, and leaves `at` just past the marker. Nothing when the file ends first.
std::optional<uint8_t> NextMarker(const HeaderFile& file, uint64_t& at) {
    uint8_t byte = 0;
    do {
        if (!file.Read(at++, &byte, 1)) return std::nullopt;
    } while (byte != 0xFF);
    do {
        if (!file.Read(at++, &byte, 1)) return std::nullopt;
    } while (byte == 0xFF);
    return byte;
}

// Markers that stand alone, with no length and no body: TEM, the restart markers and a stuffed zero.
bool HasNoBody(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x00; }

bool IsProgressive(uint8_t marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

// Walks the markers from the start of image to the frame header, skipping every other segment by
// its length.
std::optional<DeclaredSize> JpegSize(const HeaderFile& file, uint64_t size) {
    uint64_t at = 2;
    for (int walked = 0; walked < largestMarkerWalk; ++walked) {
        const std::optional<uint8_t> marker = NextMarker(file, at);
        if (!marker) return std::nullopt;
        if (HasNoBody(*marker)) continue;
        if (*marker == 0xD9 || *marker == 0xDA) return std::nullopt;  // no frame header before the data
        std::array<uint8_t, 7> head{};
        if (!file.Read(at, head.data(), 2)) return std::nullopt;
        const uint32_t length = Big16(head.data());
        if (length < 2) return std::nullopt;
        if (IsFrameHeader(*marker)) {
            if (!file.Read(at, head.data(), head.size())) return std::nullopt;
            // Length, precision, then the height and the width.
            return DeclaredSize{Big16(head.data() + 5),
                                Big16(head.data() + 3),
                                size,
                                IsProgressive(*marker),
                                true,
                                PictureFormat::jpeg,
                                std::min<uint64_t>(size, jpegFilePieceBytes),
                                false};
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<DeclaredSize> Recognised(const HeaderFile& file, uint64_t size) {
    // Beyond the sizes: a BMP's compression (the 4 bytes at 30, in every bitmap header but the
    // 12-byte core one). An interlaced PNG is reduced pass by pass as it is read, like any other.
    std::array<uint8_t, 34> head{};
    constexpr size_t sizesEnd = 26;
    const size_t got = static_cast<size_t>(std::min<uint64_t>(size, head.size()));
    if (got < 2 || !file.Read(0, head.data(), got)) return std::nullopt;
    const uint8_t* b = head.data();
    if (b[0] == 0xFF && b[1] == 0xD8) return JpegSize(file, size);
    if (got >= sizesEnd && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[12] == 'I' && b[13] == 'H') {
        return DeclaredSize{Big32(b + 16),
                            Big32(b + 20),
                            size,
                            false,
                            true,
                            PictureFormat::png,
                            std::min<uint64_t>(size, FilePngInput::bufferBytes)};
    }
    if (got >= sizesEnd && b[0] == 'B' && b[1] == 'M') {
        if (Little32(b + 14) == 12)
            return DeclaredSize{Little16(b + 18), Little16(b + 20), size, false, false, PictureFormat::bmp, size};
        const auto height = static_cast<int32_t>(Little32(b + 22));
        // Embedded JPEG or PNG (4, 5) data are decoded whole, then reduced.
        const uint32_t compression = got >= 34 ? Little32(b + 30) : 0;
        const bool whole = compression == 4 || compression == 5;
        return DeclaredSize{static_cast<int32_t>(Little32(b + 18)),
                            height < 0 ? -int64_t{height} : height,
                            size,
                            false,
                            false,
                            PictureFormat::bmp,
                            size,
                            whole};
    }
    // TGA has no signature: only a header whose colour map type and picture type are of TGA's and
    // whose plain data would fit the file is taken for one.
    if (got >= 18 && b[1] <= 1 && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11)) {
        DeclaredSize tga{Little16(b + 12), Little16(b + 14), size, false, false, PictureFormat::tga, size};
        const uint64_t plainBytes = static_cast<uint64_t>(tga.width * tga.height) * ((b[16] + 7u) / 8u);
        if (b[2] < 9 && plainBytes > size) return std::nullopt;
        return tga;
    }
    return std::nullopt;
}

}  // namespace

int32_t DeclaredReduction(const DeclaredSize& declared, int32_t leastLongerSide) {
    if (declared.format == PictureFormat::jpeg) return JpegScaleReduction(declared.width, declared.height, leastLongerSide);
    return BoxReduction(declared.width, declared.height, leastLongerSide);
}

std::optional<DeclaredSize> ReadDeclaredSize(const std::string& path) {
    const HeaderFile file(path);
    const std::optional<uint64_t> size = file.Size();
    if (!size || *size == 0 || *size > static_cast<uint64_t>(decode_limits::largestFileBytes)) return std::nullopt;
    std::optional<DeclaredSize> declared = Recognised(file, *size);
    if (!declared || !CheckPictureSize("", declared->width, declared->height)) return std::nullopt;
    // JPEG and PNG must bring data for the pixels they declare, or their decoders refuse them.
    if (declared->compressed && !CheckDataForPixels("", declared->width, declared->height, *size)) return std::nullopt;
    return declared;
}
