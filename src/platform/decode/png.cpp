// PNG decoding through libpng: every colour type and bit depth is expanded to 8-bit RGBA (16-bit
// samples keep their high byte, grey becomes R = G = B, tRNS becomes alpha), interlaced files too.
// libpng reports errors by longjmp, so the functions that call it hold only plain data. A reduced
// picture of a file that is not interlaced is read row by row into the box filter; the EXIF
// orientation of an eXIf chunk turns the picture upright.
//
// The format as W3C's PNG Recommendation, Second Edition (2003; ISO/IEC 15948:2004) describes it, and
// the eXIf chunk as the PNG extensions registry, version 1.5.0 (2017), adds it. The sizes read here, before libpng reads the rest: the 8-byte signature; every
// chunk's 12 bytes around its data (a 4-byte big-endian length, a 4-byte type, a 4-byte CRC); the
// 13 bytes of IHDR's data (width and height of 4 bytes each, bit depth, colour type, compression,
// filter and interlace method of 1 byte each). An eXIf chunk's data is a TIFF structure
// (orientation.cpp).
#include "platform/decode/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/decode/limits.h"
#include "platform/decode/orientation.h"
#include "platform/decode/picture_rows.h"
#include "platform/decode/picture_size.h"
#include "platform/decode/png_input.h"

namespace {

constexpr const char* format = "PNG";
constexpr size_t signatureBytes = 8;
constexpr size_t messageBytes = 256;

// Everything libpng's callbacks and the two decoding stages share; plain data only, so that a
// longjmp out of libpng skips no destructor.
struct PngJob {
    PngInput* input = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;  // the chunks after the picture data
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasAlpha = false;
    // Interlaced and reduced: libpng hands over each pass's rows as they are stored, their pixels
    // spaced over the picture, and they go straight into the box sums.
    bool passRows = false;
    png_bytepp rows = nullptr;
    char message[messageBytes] = {};
    ProblemKind kind = ProblemKind::malformed;  // what the message reports
};

void ReadFromBytes(png_structp png, png_bytep out, size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->input->Read(out, count)) return;
    if (job->input->Failure().empty()) png_error(png, "file ends before the picture is complete");
    // The system refused the read; no object may be alive here when libpng jumps.
    job->kind = ProblemKind::ioError;
    std::snprintf(job->message, sizeof job->message, "%s", job->input->Failure().c_str());
    png_longjmp(png, 1);
}

void KeepError(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings concern ancillary data only (an ancillary chunk with a bad CRC is dropped, for example);
// the picture itself is intact, so they are not shown.
void IgnoreWarning(png_structp, png_const_charp) {}

// Asks libpng for 8-bit RGBA rows whatever the file holds.
void RequestRgba(PngJob& job) {
    int colourType = png_get_color_type(job.png, job.info);
    int bitDepth = png_get_bit_depth(job.png, job.info);
    bool transparency = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
    job.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
    if (transparency) png_set_tRNS_to_alpha(job.png);
    if (bitDepth == 16) png_set_strip_16(job.png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(job.png);
    if (!job.hasAlpha) png_set_filler(job.png, 0xFF, PNG_FILLER_AFTER);
    if (!job.passRows) png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
}

// Stage one: the header, and the transforms that follow from it; whether an interlaced file's passes
// go straight into the box filter follows from the reduction leastLongerSide allows.
bool ReadHeader(PngJob& job, int32_t leastLongerSide) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_read_fn(job.png, &job, ReadFromBytes);
    png_set_user_limits(job.png, static_cast<png_uint_32>(decode_limits::largestSide),
                        static_cast<png_uint_32>(decode_limits::largestSide));
    png_set_chunk_malloc_max(job.png, decode_limits::largestPngChunkBytes);
    png_read_info(job.png, job.info);
    job.width = png_get_image_width(job.png, job.info);
    job.height = png_get_image_height(job.png, job.info);
    job.passRows = png_get_interlace_type(job.png, job.info) != PNG_INTERLACE_NONE &&
                   BoxReduction(job.width, job.height, leastLongerSide) > 1;
    RequestRgba(job);
    if (png_get_rowbytes(job.png, job.info) != static_cast<size_t>(job.width) * 4) {
        png_error(job.png, "unexpected row layout after expansion to RGBA");
    }
    return true;
}

// libpng wrote R, G, B, A bytes into each 32-bit pixel; repack them as 0xAARRGGBB.
void PackRgbaInPlace(std::span<uint32_t> pixels) {
    for (uint32_t& pixel : pixels) {
        uint8_t rgba[4];
        std::memcpy(rgba, &pixel, 4);
        pixel = PackARGB(rgba[3], rgba[0], rgba[1], rgba[2]);
    }
}

// Stage two: all rows (every interlace pass), then the rest of the file up to IEND, whose chunks
// are checked too.
bool ReadRows(PngJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_image(job.png, job.rows);
    png_read_end(job.png, job.endInfo);
    return true;
}

// The same, one row at a time into the box filter, for a reduced picture: only one full-size row is
// ever held. An interlaced file's rows come pass by pass, each pass a smaller picture whose pixels
// lie spaced over the whole one (Adam7); the box sums do not depend on the order pixels come in.
bool ReadRowsReduced(PngJob& job, PictureRows* rows) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    if (!job.passRows) {
        for (png_uint_32 y = 0; y < job.height; ++y) {
            uint32_t* row = rows->Row(static_cast<int32_t>(y));
            png_read_row(job.png, reinterpret_cast<png_bytep>(row), nullptr);
            PackRgbaInPlace(std::span<uint32_t>(row, job.width));
            rows->AddRow(static_cast<int32_t>(y));
        }
    } else {
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
            const png_uint_32 columns = PNG_PASS_COLS(job.width, pass);
            if (columns == 0) continue;  // libpng skips a pass with no pixels
            for (png_uint_32 passRow = 0; passRow < PNG_PASS_ROWS(job.height, pass); ++passRow) {
                const auto y = static_cast<int32_t>(PNG_ROW_FROM_PASS_ROW(passRow, pass));
                uint32_t* row = rows->Row(y);
                png_read_row(job.png, reinterpret_cast<png_bytep>(row), nullptr);
                PackRgbaInPlace(std::span<uint32_t>(row, columns));
                rows->AddSpacedPixels(y, static_cast<int32_t>(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass),
                                      static_cast<int32_t>(columns));
            }
        }
    }
    png_read_end(job.png, job.endInfo);
    return true;
}

uint32_t BigEndianU32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Sizes from IHDR, read before libpng so that over-limit pictures get a reason naming the limit.
Result<void> CheckDeclaredSize(PngInput& input) {
    constexpr uint32_t ihdrType = 0x49484452;  // "IHDR"
    uint8_t header[16];                        // length, type, width, height
    if (!input.ReadAt(signatureBytes, header, sizeof header) || BigEndianU32(header + 4) != ihdrType) {
        return {};  // libpng names what is wrong with the header
    }
    const uint32_t width = BigEndianU32(header + 8), height = BigEndianU32(header + 12);
    // Values past 2^31 are malformed, not large: libpng says so.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || width == 0 || height == 0) return {};
    if (Result<void> size = CheckPictureSize(format, width, height); !size) return size;
    return CheckDataForPixels(format, width, height, input.Size());
}

// Chunk lengths, read before libpng: libpng allocates a chunk's buffer before reading its data, and
// takes a length over its chunk limit for a benign error (a warning when reading), so a few bytes
// declaring a gigabyte chunk would make it allocate a gigabyte. Picture data (IDAT, and the
// animation frames' fdAT) streams through zlib without a buffer of its size and may be larger. Only
// the chunks' 8-byte headers are read. The first eXIf chunk's place is kept (`exif`: its data's
// offset and length), as a picture reduced as it is read needs its orientation before the rows.
struct ChunkPlace {
    uint64_t at = 0;
    uint32_t length = 0;
};
Result<void> CheckChunkLengths(PngInput& input, std::optional<ChunkPlace>& exif) {
    constexpr uint32_t idatType = 0x49444154;  // "IDAT"
    constexpr uint32_t fdatType = 0x66644154;  // "fdAT"
    constexpr uint32_t iendType = 0x49454E44;  // "IEND"
    constexpr uint32_t exifType = 0x65584966;  // "eXIf"
    constexpr uint32_t largestLength = 0x7FFFFFFF;
    uint64_t at = signatureBytes;
    uint8_t header[8];  // length, type
    while (input.ReadAt(at, header, sizeof header)) {
        const uint32_t length = BigEndianU32(header), type = BigEndianU32(header + 4);
        if (type == iendType) break;
        if (length > largestLength) return {};  // malformed, not large: libpng says so
        if (type != idatType && type != fdatType && length > decode_limits::largestPngChunkBytes) {
            return FormatProblem(format, ProblemKind::overLimit,
                                 "a chunk of " + std::to_string(length) + " bytes; the largest that can be read is " +
                                     std::to_string(decode_limits::largestPngChunkBytes));
        }
        if (type == exifType && !exif) exif = ChunkPlace{at + sizeof header, length};
        at += sizeof header + uint64_t{length} + 4;  // past the data and the CRC
        if (at > input.Size()) return {};            // the file ends inside: libpng says so
    }
    return {};
}

// Frees libpng's state however decoding ends. It lives outside the stages that call setjmp, so a
// longjmp never skips it.
class PngReadGuard {
public:
    explicit PngReadGuard(PngJob& job) : job_(job) {}
    ~PngReadGuard() {
        png_destroy_read_struct(&job_.png, job_.info ? &job_.info : nullptr, job_.endInfo ? &job_.endInfo : nullptr);
    }
    PngReadGuard(const PngReadGuard&) = delete;
    PngReadGuard& operator=(const PngReadGuard&) = delete;

private:
    PngJob& job_;
};

// The orientation of the eXIf chunk, before or after the picture data.
int ExifOrientation(const PngJob& job) {
    for (png_infop info : {job.info, job.endInfo}) {
        png_uint_32 length = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(job.png, info, &length, &exif) != 0 && exif != nullptr) {
            return ReadExifOrientation(std::span<const uint8_t>(exif, length));
        }
    }
    return uprightOrientation;
}

// libpng's own messages do not tell a damaged file from an unusual one; both count as malformed. A
// file the system could not read is an input error.
Problem Refuse(const PngJob& job) { return FormatProblem(format, job.kind, job.message); }

// The orientation the eXIf chunk gives, read from the file before libpng reads it (for the boxes of
// a reduced picture; the turn itself takes libpng's reading of the chunk).
int OrientationAhead(PngInput& input, const std::optional<ChunkPlace>& exif) {
    if (!exif) return uprightOrientation;
    std::vector<uint8_t> data(exif->length);
    if (!input.ReadAt(exif->at, data.data(), data.size())) return uprightOrientation;
    return ReadExifOrientation(data);
}

Result<DecodedPicture> DecodePngFrom(PngInput& input, const DecodeOptions& options) {
    if (Result<void> size = CheckDeclaredSize(input); !size) return size.Error();
    std::optional<ChunkPlace> exif;
    if (Result<void> chunks = CheckChunkLengths(input, exif); !chunks) return chunks.Error();
    PngJob job;
    job.input = &input;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, KeepError, IgnoreWarning);
    if (job.png == nullptr) return FormatProblem(format, ProblemKind::outOfMemory, "cannot start libpng");
    PngReadGuard guard(job);
    job.info = png_create_info_struct(job.png);
    job.endInfo = png_create_info_struct(job.png);
    if (job.info == nullptr || job.endInfo == nullptr) {
        return FormatProblem(format, ProblemKind::outOfMemory, "cannot start libpng");
    }
    if (!ReadHeader(job, options.leastLongerSide)) return Refuse(job);
    // libpng has held the sides to the user limits; the full check adds the pixel count. The data
    // check is repeated on the sides libpng took: it accepts unknown chunks before IHDR, where the
    // early check did not find the header, and a tiny file could otherwise allocate a gigabyte.
    if (Result<void> size = CheckPictureSize(format, job.width, job.height); !size) return size.Error();
    if (Result<void> enough = CheckDataForPixels(format, job.width, job.height, input.Size()); !enough) {
        return enough.Error();
    }
    const int32_t width = static_cast<int32_t>(job.width), height = static_cast<int32_t>(job.height);
    const int32_t factor = BoxReduction(width, height, options.leastLongerSide);
    PixelImage picture;
    if (factor > 1) {
        const int ahead = options.upright ? OrientationAhead(input, exif) : uprightOrientation;
        PictureRows reduced(width, height, job.hasAlpha, factor, 0, BoxesFromRight(ahead), BoxesFromBottom(ahead));
        if (!ReadRowsReduced(job, &reduced)) return Refuse(job);
        picture = reduced.Finish();
    } else {
        // Every pixel: libpng writes straight into the picture, each interlace pass over the last.
        picture = MakeBlankPicture(width, height, job.hasAlpha);
        std::vector<png_bytep> rows(job.height);
        for (png_uint_32 y = 0; y < job.height; ++y) {
            rows[y] = reinterpret_cast<png_bytep>(picture.pixels.data() + static_cast<size_t>(y) * job.width);
        }
        job.rows = rows.data();
        if (!ReadRows(job)) return Refuse(job);
        PackRgbaInPlace(picture.pixels);
    }
    const int orientation = options.upright ? ExifOrientation(job) : uprightOrientation;
    TurnUpright(picture, orientation);
    const bool swapped = OrientationSwapsSides(orientation);
    DecodedPicture decoded{std::move(picture), swapped ? height : width, swapped ? width : height, factor};
    return decoded;
}

}  // namespace

bool LooksLikePng(std::span<const uint8_t> bytes) {
    return bytes.size() >= signatureBytes && png_sig_cmp(bytes.data(), 0, signatureBytes) == 0;
}

Result<DecodedPicture> DecodePng(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    SpanPngInput input(bytes);
    return DecodePngFrom(input, options);
}

Result<DecodedPicture> DecodePngFile(int fd, uint64_t size, const DecodeOptions& options) {
    FilePngInput input(fd, size);
    return DecodePngFrom(input, options);
}

DecodeResult DecodePng(std::span<const uint8_t> bytes) {
    Result<DecodedPicture> decoded = DecodePng(bytes, DecodeOptions{});
    if (!decoded) return decoded.Error();
    return std::move(decoded->picture);
}
