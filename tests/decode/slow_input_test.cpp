// Files that declare a huge picture but bring only a few bytes: every format must refuse them from
// the header, before it allocates the picture (or libjpeg its coefficient buffers). A decoder that
// allocated first would zero-fill up to a gigabyte per file, so such files would be a cheap way to
// make the tool crawl or run out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "platform/decode.h"
#include "platform/decode/bmp.h"
#include "platform/decode/jpeg.h"
#include "platform/decode/limits.h"
#include "platform/decode/png.h"
#include "platform/decode/tga.h"

#include "decode/fixtures.h"

namespace {

// Over the pixel-count limit, though each side is within the side limit.
constexpr uint32_t overLimitSide = 30000;
// Within every size limit (2.56e8 pixels), so only the missing data can refuse it.
constexpr uint32_t withinLimitSide = 16000;

void SetBE(Bytes& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// A 24-bit BMP header (40-byte info header) and three pixel bytes.
Bytes HugeBmp(uint32_t side) {
    BmpFixture bmp;
    bmp.width = static_cast<int32_t>(side);
    bmp.height = static_cast<int32_t>(side);
    bmp.imageSize = 0;  // unset, as uncompressed files may leave it
    bmp.pixelData = Bytes{0x56, 0x34, 0x12};
    return BuildBmp(bmp);
}

// A run-length true-colour TGA header and one packet: one pixel repeated 128 times.
Bytes HugeTga(uint32_t side) {
    TgaFixture tga;
    tga.imageType = 10;
    tga.width = static_cast<uint16_t>(side);
    tga.height = static_cast<uint16_t>(side);
    tga.descriptor = 0x20;  // top-down rows
    tga.pixelData = Bytes{0xFF, 0x10, 0x20, 0x30};
    return BuildTga(tga);
}

// A real 1 x 1 PNG with its IHDR sides (and CRC) rewritten.
Bytes HugePng(uint32_t side) {
    Bytes out = EncodePng(PngFixture{1, 1, PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30}, {}, {}});
    // Signature (8), IHDR length (4) and type (4), then width and height; the CRC covers type and data.
    constexpr size_t widthAt = 16, crcAt = 29;
    SetBE(out, widthAt, side, 4);
    SetBE(out, widthAt + 4, side, 4);
    SetBE(out, crcAt, static_cast<uint32_t>(crc32(0, out.data() + 12, 17)), 4);
    return out;
}

// A real 8 x 8 baseline JPEG with its frame header's sides rewritten.
Bytes HugeJpeg(uint32_t side) {
    Bytes out = EncodeJpeg(JpegFixture{8, 8, 3, Bytes(8 * 8 * 3, 128)});
    // The baseline frame header: FF C0, length (2), precision (1), then height and width (2 each).
    for (size_t at = 2; at + 9 < out.size(); ++at) {
        if (out[at] == 0xFF && out[at + 1] == 0xC0) {
            SetBE(out, at + 5, side, 2);
            SetBE(out, at + 7, side, 2);
            break;
        }
    }
    return out;
}

struct SlowInputCase {
    const char* name;
    Bytes bytes;
    DecodeResult (*decoder)(std::span<const uint8_t>);  // the format's own entry
    ProblemKind kind;
    const char* reason;  // words the refusal's phrase must contain
};

std::vector<SlowInputCase> Cases() {
    return {
        {"BMP over the pixel limit", HugeBmp(overLimitSide), DecodeBmp, ProblemKind::overLimit,
         "the largest that can be decoded"},
        {"BMP within limits, no data", HugeBmp(withinLimitSide), DecodeBmp, ProblemKind::malformed, "but the file holds only"},
        {"TGA over the pixel limit", HugeTga(overLimitSide), DecodeTga, ProblemKind::overLimit,
         "the largest that can be decoded"},
        {"TGA within limits, no data", HugeTga(withinLimitSide), DecodeTga, ProblemKind::malformed,
         "file ends before the pixel data"},
        {"PNG over the pixel limit", HugePng(overLimitSide), DecodePng, ProblemKind::overLimit,
         "the largest that can be decoded"},
        {"PNG within limits, no data", HugePng(withinLimitSide), DecodePng, ProblemKind::overLimit, "but the file holds only"},
        {"JPEG over the pixel limit", HugeJpeg(overLimitSide), DecodeJpeg, ProblemKind::overLimit,
         "the largest that can be decoded"},
        {"JPEG within limits, no data", HugeJpeg(withinLimitSide), DecodeJpeg, ProblemKind::overLimit, "but the file holds only"},
    };
}

TEST(SlowInputTest, HugeDeclaredPictureIsRefusedFromTheHeader) {
    for (const SlowInputCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 1024u);
        // The reasons are the ones given from the header checks, before any picture is allocated.
        const DecodeResult own = c.decoder(c.bytes);
        // Through the content dispatch as well, which names a short TGA only after the other formats.
        const DecodeResult dispatched = DecodeImageBytes(c.bytes);
        ASSERT_FALSE(own);
        EXPECT_EQ(own.Error().kind, c.kind) << ProblemKindName(own.Error().kind);
        EXPECT_NE(own.Error().phrase.find(c.reason), std::string::npos) << own.Error().phrase;
        ASSERT_FALSE(dispatched);
        EXPECT_FALSE(dispatched.Error().phrase.empty());
    }
}

// The scans a progressive JPEG may hold shrink as its coefficient buffer grows, so their total work
// stays bounded, yet never below what ordinary encoders write nor above the count for small pictures.
TEST(SlowInputTest, JpegScanLimitFollowsThePictureSize) {
    constexpr int64_t blockBytes = 64 * 2;  // one 8 x 8 block of 16-bit coefficients
    struct ScanCase {
        const char* name;
        int64_t coefficientBytes;
        int64_t scans;
    };
    const ScanCase cases[] = {
        {"a thumbnail", 16 * 16 / 64 * 3 * blockBytes, 1000},
        {"2048 x 2048 grey", 2048 * 2048 / 64 * blockBytes, 512},
        {"6000 x 4000 colour, chroma halved both ways", 6000LL * 4000 / 64 * 3 / 2 * blockBytes, 59},
        {"the largest picture, full-resolution colour", (int64_t{1} << 28) / 64 * 3 * blockBytes, 32},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_limits::LargestJpegScans(c.coefficientBytes), c.scans);
    }
}

}  // namespace
