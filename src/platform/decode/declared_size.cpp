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
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/decode/jpeg.h"
#include "platform/decode/limits.h"
#include "platform/decode/picture_rows.h"
#include "platform/decode/picture_size.h"
#include "platform/decode/png_input.h"

namespace {

constexpr size_t windowBytes = size_t{64} << 10;

// Where the header bytes come from: a file, a window of it read at a time, so that a walk over many
// small segments costs no call to the system for each; bytes in memory; or a part of either (the
// picture a BMP holds).
class HeaderBytes {
public:
    virtual ~HeaderBytes() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `n` bytes at `offset`, or false.
    virtual bool Read(uint64_t offset, uint8_t* into, size_t n) = 0;
};

class FileBytes final : public HeaderBytes {
public:
    FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, uint8_t* into, size_t n) override {
        if (offset > size_ || n > size_ - offset) return false;
        if (offset < windowStart_ || offset + n > windowStart_ + window_.size()) {
            if (n > windowBytes) return ReadDirectly(offset, into, n);
            window_.resize(static_cast<size_t>(std::min<uint64_t>(windowBytes, size_ - offset)));
            windowStart_ = offset;
            if (!ReadDirectly(offset, window_.data(), window_.size())) {
                window_.clear();
                return false;
            }
        }
        std::memcpy(into, window_.data() + (offset - windowStart_), n);
        return true;
    }

private:
    bool ReadDirectly(uint64_t offset, uint8_t* into, size_t n) const {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(fd_, into + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int fd_;
    uint64_t size_;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
};

class MemoryBytes final : public HeaderBytes {
public:
    explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool Read(uint64_t offset, uint8_t* into, size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        std::memcpy(into, bytes_.data() + offset, n);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

class PartBytes final : public HeaderBytes {
public:
    PartBytes(HeaderBytes& whole, uint64_t start, uint64_t size) : whole_(whole), start_(start), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, uint8_t* into, size_t n) override {
        if (offset > size_ || n > size_ - offset) return false;
        return whole_.Read(start_ + offset, into, n);
    }

private:
    HeaderBytes& whole_;
    uint64_t start_;
    uint64_t size_;
};

uint32_t Big16(const uint8_t* b) { return static_cast<uint32_t>(b[0] << 8 | b[1]); }
uint32_t Big32(const uint8_t* b) { return Big16(b) << 16 | Big16(b + 2); }
uint32_t Little16(const uint8_t* b) { return static_cast<uint32_t>(b[1] << 8 | b[0]); }
uint32_t Little32(const uint8_t* b) { return Little16(b + 2) << 16 | Little16(b); }

// The picture of a file whose header walk gave up: the sides of a square of the most pixels the
// decoders take from `dataBytes` of compressed data (the square holds the most pixels once reduced
// for a longer side, and gives the largest overlay).
DeclaredSize WorstCase(PictureFormat format, uint64_t dataBytes, uint64_t fileBytes, uint64_t heldFileBytes) {
    using namespace decode_limits;
    const uint64_t byData = std::max<uint64_t>(pixelsAllowedWithoutData, dataBytes * largestPixelsPerDataByte);
    const auto pixels = static_cast<double>(std::min<uint64_t>(byData, largestPixelCount));
    const int64_t side = std::min<int64_t>(largestSide, static_cast<int64_t>(std::ceil(std::sqrt(pixels))));
    DeclaredSize worst{side, side, fileBytes, format == PictureFormat::jpeg, true, format, heldFileBytes};
    worst.sizeUnknown = true;
    return worst;
}

bool IsFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The next marker from `at`: skips stray bytes up to an 0xFF, then the fill bytes (more 0xFF) after
// it, as libjpeg does, and leaves `at` just past the marker. -1 when the data end first, -2 after
// more stray bytes than a walk reads.
int NextMarker(HeaderBytes& bytes, uint64_t& at, uint64_t& strayBytes) {
    uint8_t byte = 0;
    do {
        if (!bytes.Read(at++, &byte, 1)) return -1;
        if (++strayBytes > largestHeaderWalkBytes) return -2;
    } while (byte != 0xFF);
    do {
        if (!bytes.Read(at++, &byte, 1)) return -1;
    } while (byte == 0xFF);
    return byte;
}

// Markers that stand alone, with no length and no body: TEM, the restart markers and a stuffed zero.
bool HasNoBody(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x00; }

bool IsProgressive(uint8_t marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

// Walks the markers from the start of image to the frame header, skipping every other segment by
// its length. Nothing where libjpeg refuses the file before the frame header (the data end, a scan
// or the end of image comes first, a length too short); the worst case after largestHeaderWalk
// segments.
std::optional<DeclaredSize> JpegSize(HeaderBytes& bytes, uint64_t fileBytes, uint64_t heldFileBytes) {
    uint64_t at = 2;
    uint64_t strayBytes = 0;
    for (int walked = 0; walked < largestHeaderWalk; ++walked) {
        const int marker = NextMarker(bytes, at, strayBytes);
        if (marker == -2) break;
        if (marker < 0) return std::nullopt;
        if (HasNoBody(static_cast<uint8_t>(marker))) continue;
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
        std::array<uint8_t, 7> head{};
        if (!bytes.Read(at, head.data(), 2)) return std::nullopt;
        const uint32_t length = Big16(head.data());
        if (length < 2) return std::nullopt;
        if (IsFrameHeader(static_cast<uint8_t>(marker))) {
            if (!bytes.Read(at, head.data(), head.size())) return std::nullopt;
            // Length, precision, then the height and the width.
            return DeclaredSize{
                Big16(head.data() + 5), Big16(head.data() + 3), fileBytes, IsProgressive(static_cast<uint8_t>(marker)), true,
                PictureFormat::jpeg,    heldFileBytes,          false};
        }
        at += length;
    }
    return WorstCase(PictureFormat::jpeg, bytes.Size(), fileBytes, heldFileBytes);
}

// Walks the chunks from the signature to IHDR, which libpng takes after any unknown ancillary chunk.
// Nothing where libpng refuses the file before it (the data end, picture data or the end comes
// first, a length that is not one); the worst case after largestHeaderWalk chunks.
std::optional<DeclaredSize> PngSize(HeaderBytes& bytes, uint64_t fileBytes, uint64_t heldFileBytes) {
    constexpr uint32_t ihdrType = 0x49484452, idatType = 0x49444154, iendType = 0x49454E44;
    constexpr uint64_t signatureBytes = 8, chunkFrameBytes = 12;
    uint64_t at = signatureBytes;
    for (int walked = 0; walked < largestHeaderWalk; ++walked) {
        std::array<uint8_t, 16> head{};  // length, type, width, height
        if (!bytes.Read(at, head.data(), 8)) return std::nullopt;
        const uint32_t length = Big32(head.data()), type = Big32(head.data() + 4);
        if (type == ihdrType) {
            if (!bytes.Read(at + 8, head.data() + 8, 8)) return std::nullopt;
            return DeclaredSize{Big32(head.data() + 8), Big32(head.data() + 12), fileBytes, false, true, PictureFormat::png,
                                heldFileBytes};
        }
        if (type == idatType || type == iendType || length > 0x7FFFFFFFu) return std::nullopt;
        at += chunkFrameBytes + length;
    }
    return WorstCase(PictureFormat::png, bytes.Size(), fileBytes, heldFileBytes);
}

bool IsPngSignature(const uint8_t* b) {
    return b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[4] == '\r' && b[5] == '\n' && b[6] == 0x1A &&
           b[7] == '\n';
}

// A JPEG or PNG by its signature, its sides checked as its decoder checks them against the
// `bytes.Size()` bytes it has; nothing for any other content.
std::optional<DeclaredSize> CompressedSize(HeaderBytes& bytes, uint64_t fileBytes, uint64_t heldFileBytes) {
    std::array<uint8_t, 8> head{};
    std::optional<DeclaredSize> declared;
    if (bytes.Read(0, head.data(), 2) && head[0] == 0xFF && head[1] == 0xD8) {
        declared = JpegSize(bytes, fileBytes, heldFileBytes);
    } else if (bytes.Read(0, head.data(), head.size()) && IsPngSignature(head.data())) {
        declared = PngSize(bytes, fileBytes, heldFileBytes);
    }
    if (!declared || declared->sizeUnknown) return declared;
    if (!CheckPictureSize("", declared->width, declared->height)) return std::nullopt;
    // JPEG and PNG must bring data for the pixels they declare, or their decoders refuse them.
    if (!CheckDataForPixels("", declared->width, declared->height, bytes.Size())) return std::nullopt;
    return declared;
}

// A BMP holding a JPEG or PNG (compression 4 or 5 in a header of 40 bytes or more, but OS/2's, whose
// 4 is another compression): the picture it holds, read by that picture's header, decoded whole and
// only then reduced. Nothing where the decoder refuses it by the headers: the data are not inside the
// file, or their sides are not those of the bitmap header.
std::optional<DeclaredSize> EmbeddedSize(HeaderBytes& bytes, const uint8_t* head, int64_t width, int64_t height) {
    const uint64_t size = bytes.Size();
    const uint64_t offset = Little32(head + 10);
    const uint64_t imageSize = Little32(head + 34);
    if (offset >= size || imageSize > size - offset) return std::nullopt;
    PartBytes embedded(bytes, offset, imageSize != 0 ? imageSize : size - offset);
    std::optional<DeclaredSize> inner = CompressedSize(embedded, size, size);
    if (!inner) return std::nullopt;
    if (!inner->sizeUnknown && (inner->width != width || inner->height != height)) return std::nullopt;
    inner->format = PictureFormat::bmp;
    inner->compressed = false;  // never turned: the bitmap header gives the sides as stored
    inner->reducedOnlyWhole = true;
    return inner;
}

// The sides of a BMP's bitmap header (16-bit in the 12-byte core header, 32-bit in every other, a
// negative height for rows stored top-down), from the first `got` (at least 26) of its bytes at
// `head`; a BMP holding a JPEG or PNG by the picture it holds.
std::optional<DeclaredSize> BmpSize(HeaderBytes& bytes, const uint8_t* head, size_t got) {
    const uint64_t size = bytes.Size();
    const uint32_t headerSize = Little32(head + 14);
    if (headerSize == 12)
        return DeclaredSize{Little16(head + 18), Little16(head + 20), size, false, false, PictureFormat::bmp, size};
    const auto height = static_cast<int32_t>(Little32(head + 22));
    const int64_t width = static_cast<int32_t>(Little32(head + 18));
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    const uint32_t compression = got >= 34 ? Little32(head + 30) : 0;
    if ((compression == 4 || compression == 5) && headerSize != 64) {
        if (got < 38 || !CheckPictureSize("", width, rows)) return std::nullopt;
        return EmbeddedSize(bytes, head, width, rows);
    }
    return DeclaredSize{width, rows, size, false, false, PictureFormat::bmp, size};
}

std::optional<DeclaredSize> Recognised(HeaderBytes& bytes) {
    // Beyond the sizes: a BMP's compression, then its image size (the 4 bytes at 30 and at 34, in
    // every bitmap header but the 12-byte core one). An interlaced PNG is reduced pass by pass as it
    // is read, like any other.
    const uint64_t size = bytes.Size();
    std::array<uint8_t, 38> head{};
    constexpr size_t sizesEnd = 26;
    const size_t got = static_cast<size_t>(std::min<uint64_t>(size, head.size()));
    if (got < 2 || !bytes.Read(0, head.data(), got)) return std::nullopt;
    const uint8_t* b = head.data();
    if (b[0] == 0xFF && b[1] == 0xD8) return CompressedSize(bytes, size, std::min<uint64_t>(size, jpegFilePieceBytes));
    if (got >= sizesEnd && IsPngSignature(b))
        return CompressedSize(bytes, size, std::min<uint64_t>(size, FilePngInput::bufferBytes));
    if (got >= sizesEnd && b[0] == 'B' && b[1] == 'M') return BmpSize(bytes, b, got);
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
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<DeclaredSize> declared;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        status.st_size <= decode_limits::largestFileBytes) {
        FileBytes bytes(fd, static_cast<uint64_t>(status.st_size));
        declared = Recognised(bytes);
    }
    close(fd);
    // The compressed formats were checked against their data as their decoders check them.
    if (!declared || declared->sizeUnknown || declared->compressed) return declared;
    if (!CheckPictureSize("", declared->width, declared->height)) return std::nullopt;
    return declared;
}

std::optional<DeclaredSize> DeclaredSizeOfBytes(std::span<const uint8_t> bytes) {
    MemoryBytes memory(bytes);
    return CompressedSize(memory, bytes.size(), bytes.size());
}
