// The inputs fuzzing found that a decoder once mishandled, each rebuilt here from a good fixture with
// the one change that mattered, and the reason it must now be refused with.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/fixtures.h"
#include "platform/decode.h"

namespace {

void SetU32BE(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A whole chunk: length, type, data and the CRC over type and data.
Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    PutU32BE(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutU32BE(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    return chunk;
}

// A 3 x 2 RGB PNG whose IHDR declares 16384 x 16384 (2^28 pixels, the most a picture may have) and
// which has an unknown ancillary chunk before IHDR. libpng accepts such a chunk there; the decoder's
// early size check looked for IHDR right after the signature only, missed it, and the picture of
// 1 GiB was allocated from an 80-byte file before libpng found the data missing.
Bytes PngWithChunkBeforeHeader() {
    Bytes png = EncodePng({3, 2, PNG_COLOR_TYPE_RGB, 8, false, Bytes(18, 0x55), {}, {}});
    constexpr size_t ihdr = 8, ihdrWidth = ihdr + 8, ihdrCrc = ihdr + 8 + 13;
    SetU32BE(png, ihdrWidth, 16384);
    SetU32BE(png, ihdrWidth + 4, 16384);
    SetU32BE(png, ihdrCrc, static_cast<uint32_t>(crc32(0, png.data() + ihdr + 4, 17)));
    const Bytes unknown = PngChunk("ruSt", {});
    png.insert(png.begin() + ihdr, unknown.begin(), unknown.end());
    return png;
}

// A good 3 x 2 PNG with a text chunk declaring about a gigabyte of data, and the file ending there.
// libpng takes a length over its chunk limit for a benign error, a mere warning when reading, and
// allocated the buffer for the whole chunk before finding the data missing.
Bytes PngWithHugeTextChunk() {
    Bytes png = EncodePng({3, 2, PNG_COLOR_TYPE_RGB, 8, false, Bytes(18, 0x55), {}, {}});
    const size_t idat = FindPngChunk(png, "IDAT");
    Bytes text = PngChunk("iTXt", Bytes(25, 'a'));
    SetU32BE(text, 0, 1056964876);
    png.insert(png.begin() + idat, text.begin(), text.end());
    return png;
}

// The same limit for a chunk whose data is all there: libpng would read it, warn, and decode.
Bytes PngWithTextChunkOverTheLimit() {
    Bytes png = EncodePng({3, 2, PNG_COLOR_TYPE_RGB, 8, false, Bytes(18, 0x55), {}, {}});
    const size_t idat = FindPngChunk(png, "IDAT");
    Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    data.resize(8 * 1024 * 1024 + 1, 'a');
    const Bytes text = PngChunk("tEXt", data);
    png.insert(png.begin() + idat, text.begin(), text.end());
    return png;
}

struct FoundCase {
    const char* name;
    std::function<Bytes()> make;
    ProblemKind kind;
    const char* reason;  // must appear in the problem's phrase
};

const std::vector<FoundCase>& FoundCases() {
    static const std::vector<FoundCase> cases = {
        {"PNG: unknown chunk before IHDR declaring 2^28 pixels", PngWithChunkBeforeHeader, ProblemKind::overLimit,
         "PNG: picture declares 268435456 pixels but the file holds only"},
        {"PNG: text chunk declaring a gigabyte before the end of the file", PngWithHugeTextChunk, ProblemKind::overLimit,
         "PNG: a chunk of 1056964876 bytes; the largest that can be read is 8388608"},
        {"PNG: text chunk over the chunk limit, all of it there", PngWithTextChunkOverTheLimit, ProblemKind::overLimit,
         "PNG: a chunk of 8388609 bytes; the largest that can be read is 8388608"},
    };
    return cases;
}

TEST(FuzzRegressions, EveryFoundInputIsRefusedWithItsReason) {
    for (const FoundCase& c : FoundCases()) {
        SCOPED_TRACE(c.name);
        const DecodeResult result = DecodeImageBytes(c.make());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.Error().kind, c.kind) << ProblemKindName(result.Error().kind);
        EXPECT_NE(result.Error().phrase.find(c.reason), std::string::npos) << result.Error().phrase;
    }
}

}  // namespace
