// JPEG decoding through libjpeg (version-62 interface): a data source over the file's bytes, an
// error manager that longjmps back instead of exiting, and a warning policy that refuses pictures
// libjpeg would otherwise complete with made-up data. Greyscale, RGB/YCbCr and CMYK/YCCK files,
// written by libjpeg-turbo as 0xAARRGGBB pixels directly (its extended colour spaces), reduced by its
// DCT scaling when the caller needs fewer pixels, and turned upright by their EXIF orientation.
//
// The format as ITU-T T.81 | ISO/IEC 10918-1 describes it (markers, segments, the baseline,
// progressive and arithmetic processes), with JFIF (ITU-T T.871) and Adobe's APP14 segment (Adobe
// Technical Note 5116) for the colour spaces, all read by libjpeg. The sizes this code reads itself:
// the 2-byte start-of-image marker (0xFF 0xD8) that recognises the file; markers of 2 bytes, each
// segment's 2-byte big-endian length counting itself; the frame header's 8 bytes before its
// components (length, precision, height, width, component count) and 3 bytes a component (the size
// check, declared_size.cpp); an APP1 segment opening with the 6-byte "Exif\0\0" identifier and a TIFF
// structure after it, as the Exif standard (CIPA DC-008) lays it out (orientation.cpp).
#include "platform/decode/jpeg.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/decode/limits.h"
#include "platform/decode/orientation.h"
#include "platform/decode/picture_rows.h"
#include "platform/decode/picture_size.h"

namespace {

constexpr const char* format = "JPEG";
constexpr uint8_t startOfImage = 0xD8;  // the marker every JPEG file opens with, after 0xFF
// Rows asked of libjpeg at once: enough for one row group of every sampling it writes, so it
// decodes straight into the strip rather than into a row of its own first; 16 rows of a 6000-pixel
// picture (384 KB) stay in the cache. Only sets speed.
constexpr int stripRows = 16;
// A picture in one scan of this many pixels or more (2 MP) is decoded in parts on several threads,
// when the caller gives it threads: each part's decoder reads the data from the start and skips the
// rows above its part, so a part pays only for reading the data of those rows, not for rebuilding
// their pixels. Only sets speed: the pixels are the same.
constexpr uint64_t partedPicturePixels = uint64_t{1} << 21;

// libjpeg's state and everything its callbacks share; plain data only, so that a longjmp out of
// libjpeg skips no destructor.
struct JpegJob {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    jmp_buf jump{};
    const uint8_t* data = nullptr;  // the whole file in memory, or
    size_t size = 0;
    int fd = -1;  // the file, read a piece at a time into `pieces`, from `offset` on
    uint8_t* pieces = nullptr;
    size_t pieceBytes = 0;
    uint64_t offset = 0;
    uint64_t fileBytes = 0;  // of either
    bool created = false;
    bool inverted = false;                                       // Adobe CMYK stores ink amounts inverted
    bool oneScan = false;                                        // not progressive: rows come out as the data is read
    bool multipleScans = false;                                  // as libjpeg's header says, before the scale is chosen
    int64_t largestScans = decode_limits::largestJpegScanCount;  // for this picture's coefficients
    PixelImage* picture = nullptr;                               // its pixels not yet written, rows stored as they are decoded
    uint32_t* strip = nullptr;                                   // stripRows output rows
    char message[JMSG_LENGTH_MAX + 64] = {};
    ProblemKind kind = ProblemKind::malformed;  // what the message reports
};

JpegJob& JobOf(j_common_ptr info) { return *static_cast<JpegJob*>(info->client_data); }

// libjpeg's refusals of sound files it cannot decode, and of files past its working-memory limit;
// every other error means a damaged file.
ProblemKind KindOfMessage(int code) {
    switch (code) {
        case JERR_BAD_PRECISION:  // 12-bit samples
        case JERR_CONVERSION_NOTIMPL:
        case JERR_NOT_COMPILED:
        case JERR_NOTIMPL:
            return ProblemKind::unsupported;
        case JERR_OUT_OF_MEMORY:
            return ProblemKind::outOfMemory;
        default:
            return ProblemKind::malformed;
    }
}

[[noreturn]] void LeaveWithMessage(j_common_ptr info) {
    JpegJob& job = JobOf(info);
    (*info->err->format_message)(info, job.message);
    job.kind = KindOfMessage(info->err->msg_code);
    longjmp(job.jump, 1);
}

// Warnings libjpeg may give for a picture that is still complete and correct. Every other warning
// means it would fill in or guess pixels (end of data, corrupt entropy data, a broken progression),
// and the picture is refused rather than shown with grey or garbled parts.
bool WarningIsHarmless(int code) {
    switch (code) {
        case JWRN_EXTRANEOUS_DATA:  // junk between markers, skipped; the picture data is intact
        case JWRN_JFIF_MAJOR:       // a newer JFIF revision number in the header
        case JWRN_ADOBE_XFORM:      // unknown Adobe transform code: libjpeg keeps its usual one
        case JWRN_BOGUS_ICC:        // a broken colour profile, which is not used here
            return true;
        default:
            return false;
    }
}

void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace output, not a problem
    if (!WarningIsHarmless(info->err->msg_code)) LeaveWithMessage(info);
    info->err->num_warnings++;
}

void OnError(j_common_ptr info) { LeaveWithMessage(info); }

// The next piece of a file read piece by piece; false at its end. A read error ends decoding.
bool ReadPiece(JpegJob& job) {
    ssize_t got = -1;
    do {
        got = pread(job.fd, job.pieces, job.pieceBytes, static_cast<off_t>(job.offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        std::snprintf(job.message, sizeof job.message, "cannot read the file: %s", std::strerror(errno));
        job.kind = ProblemKind::ioError;
        longjmp(job.jump, 1);
    }
    job.offset += static_cast<uint64_t>(got);
    job.source.next_input_byte = job.pieces;
    job.source.bytes_in_buffer = static_cast<size_t>(got);
    return got > 0;
}

// A file in memory is handed over at once, a file read piece by piece one piece at a time; libjpeg
// asking for more past the end means the data ended early. It gets an end-of-image marker so that
// it stops, and the premature-end warning refuses the picture.
void StartSource(j_decompress_ptr) {}
boolean RefillSource(j_decompress_ptr info) {
    JpegJob& job = JobOf(reinterpret_cast<j_common_ptr>(info));
    if (job.fd >= 0 && ReadPiece(job)) return TRUE;
    static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = endOfImage;
    info->src->bytes_in_buffer = sizeof endOfImage;
    return TRUE;
}
void SkipSource(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    while (static_cast<size_t>(count) > info->src->bytes_in_buffer) {
        count -= static_cast<long>(info->src->bytes_in_buffer);
        RefillSource(info);
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<size_t>(count);
}
void EndSource(j_decompress_ptr) {}

void SayTooManyScans(JpegJob& job);

// Called as input is consumed; each scan of a progressive file is one more pass over its
// coefficients, so their number is held to what the picture's size allows.
void WatchScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    JpegJob& job = JobOf(info);
    if (decompress->input_scan_number > job.largestScans) {
        SayTooManyScans(job);
        longjmp(job.jump, 1);
    }
}

// The bytes of the coefficient buffer a progressive file keeps, which every scan passes over (the
// blocks as libjpeg lays them out after reading the frame header).
int64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += int64_t{info.comp_info[c].width_in_blocks} * int64_t{info.comp_info[c].height_in_blocks};
    }
    return blocks * DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
}

void ConnectCallbacks(JpegJob& job) {
    job.info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = OnError;
    job.errors.emit_message = OnMessage;
    job.info.client_data = &job;
}

void ConnectSource(JpegJob& job) {
    job.source.init_source = StartSource;
    job.source.fill_input_buffer = RefillSource;
    job.source.skip_input_data = SkipSource;
    job.source.resync_to_restart = jpeg_resync_to_restart;
    job.source.term_source = EndSource;
    job.source.next_input_byte = job.data;
    job.source.bytes_in_buffer = job.size;
    job.info.src = &job.source;
    job.progress.progress_monitor = WatchScans;
    job.info.progress = &job.progress;
    job.info.mem->max_memory_to_use = static_cast<long>(decode_limits::largestJpegWorkingBytes);
}

// Stage one: the markers up to the first scan.
bool ReadHeader(JpegJob& job) {
    if (setjmp(job.jump)) return false;
    jpeg_create_decompress(&job.info);
    job.created = true;
    ConnectSource(job);
    jpeg_save_markers(&job.info, JPEG_APP0 + 1, 0xFFFF);  // APP1: where EXIF keeps the orientation
    jpeg_read_header(&job.info, TRUE);
    job.largestScans = decode_limits::LargestJpegScans(CoefficientBytes(job.info));
    job.multipleScans = jpeg_has_multiple_scans(&job.info);
    return true;
}

// The file's bytes in order, from the memory or read a piece at a time from the file, for a walk
// over all of them that never disturbs libjpeg's own reading.
class FileInOrder {
public:
    explicit FileInOrder(const JpegJob& job) : job_(job) {
        if (job.fd < 0) {
            next_ = job.data;
            end_ = job.data + job.size;
        } else {
            pieces_.resize(jpegFilePieceBytes);
        }
    }

    // The next byte, or -1 at the end.
    int Next() {
        if (next_ == end_ && !Refill()) return -1;
        return *next_++;
    }

    // Passes over the bytes up to the next 0xFF, which is left next; false at the end.
    bool SkipToMarker() {
        for (;;) {
            const auto* found = static_cast<const uint8_t*>(std::memchr(next_, 0xFF, static_cast<size_t>(end_ - next_)));
            if (found != nullptr) {
                next_ = found;
                return true;
            }
            next_ = end_;
            if (!Refill()) return false;
        }
    }

    // Passes over `count` bytes; false when the file ends first.
    bool Skip(uint64_t count) {
        while (count > static_cast<uint64_t>(end_ - next_)) {
            count -= static_cast<uint64_t>(end_ - next_);
            next_ = end_;
            if (!Refill()) return false;
        }
        next_ += count;
        return true;
    }

private:
    bool Refill() {
        if (job_.fd < 0 || offset_ >= job_.fileBytes) return false;
        ssize_t got = -1;
        do {
            got = pread(job_.fd, pieces_.data(), pieces_.size(), static_cast<off_t>(offset_));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        offset_ += static_cast<uint64_t>(got);
        next_ = pieces_.data();
        end_ = next_ + got;
        return true;
    }

    const JpegJob& job_;
    std::vector<uint8_t> pieces_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t offset_ = 0;
};

// The scans of the file up to its end of image, counted by a walk over its markers that skips every
// segment by its length and passes over the coded data to the next marker (0xFF 0x00 and the
// restart markers belong to the data), stopping once there are more than `most`. A file of many
// scans makes libjpeg pass over all its coefficients for each one; counted first, one over the limit
// is refused for the cost of reading it once, before any scan is decoded.
int64_t CountScans(const JpegJob& job, int64_t most) {
    FileInOrder bytes(job);
    int64_t scans = 0;
    if (!bytes.Skip(2)) return 0;  // the start of image
    while (scans <= most && bytes.SkipToMarker()) {
        int marker = 0xFF;
        while (marker == 0xFF)
            marker = bytes.Next();
        if (marker < 0 || marker == 0xD9) break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xDA) ++scans;
        const int high = bytes.Next(), low = bytes.Next();
        if (low < 0 || !bytes.Skip(static_cast<uint64_t>(std::max((high << 8 | low) - 2, 0)))) break;
    }
    return scans;
}

// The refusal of a file with more scans than its coefficients allow, before any is decoded or while
// libjpeg reads them.
void SayTooManyScans(JpegJob& job) {
    std::snprintf(job.message, sizeof job.message,
                  "file has more than %lld scans; the most that can be decoded for a picture of %u x %u is %lld",
                  static_cast<long long>(job.largestScans), static_cast<unsigned>(job.info.image_width),
                  static_cast<unsigned>(job.info.image_height), static_cast<long long>(job.largestScans));
    job.kind = ProblemKind::overLimit;
}

// Rounded product of two 0..255 values, scaled back to 0..255.
uint32_t Multiply255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

// libjpeg wrote C, M, Y, K bytes into each 32-bit pixel; the colour they leave on white replaces them.
void StoreCmykPixels(const JpegJob& job, uint32_t* pixel, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t in[4];
        std::memcpy(in, pixel + i, 4);
        // Plain CMYK holds ink amounts, Adobe's inverted CMYK holds what is left of the paper.
        uint32_t c = job.inverted ? in[0] : 255u - in[0];
        uint32_t m = job.inverted ? in[1] : 255u - in[1];
        uint32_t y = job.inverted ? in[2] : 255u - in[2];
        uint32_t k = job.inverted ? in[3] : 255u - in[3];
        pixel[i] = PackARGB(255, Multiply255(c, k), Multiply255(m, k), Multiply255(y, k));
    }
}

// Whether libjpeg's output is the picture's size, 4 bytes a pixel.
bool OutputFitsPicture(JpegJob& job) {
    if (job.info.output_width == static_cast<JDIMENSION>(job.picture->width) &&
        job.info.output_height == static_cast<JDIMENSION>(job.picture->height) && job.info.output_components == 4) {
        return true;
    }
    std::snprintf(job.message, sizeof job.message, "output size differs from the declared size");
    return false;
}

// Decompression in strips of stripRows rows up to row `end`, each strip stored into the picture.
// Every output colour space gives 4 bytes a pixel: 0xAARRGGBB as stored, or CMYK converted in the
// strip. The strip stays in the cache, so each pixel of the picture is written once, and the
// picture's memory is never filled with zeros first. Called within a stage that set the jump.
bool ReadRowsUpTo(JpegJob& job, JDIMENSION end) {
    const size_t width = static_cast<size_t>(job.picture->width);
    auto* strip = reinterpret_cast<JSAMPLE*>(job.strip);
    while (job.info.output_scanline < end) {
        const JDIMENSION wanted = std::min<JDIMENSION>(stripRows, end - job.info.output_scanline);
        JSAMPROW rows[stripRows];
        for (JDIMENSION i = 0; i < wanted; ++i)
            rows[i] = strip + i * width * 4;
        const JDIMENSION got = jpeg_read_scanlines(&job.info, rows, wanted);
        if (got == 0) {
            std::snprintf(job.message, sizeof job.message, "decoder stopped before the last row");
            return false;
        }
        if (job.info.out_color_space == JCS_CMYK) StoreCmykPixels(job, job.strip, got * width);
        StorePixels(*job.picture, static_cast<size_t>(job.info.output_scanline - got) * width, job.strip, got * width);
    }
    return true;
}

// Stage two: every row, then the rest of the file.
bool ReadRows(JpegJob& job) {
    if (setjmp(job.jump)) return false;
    jpeg_start_decompress(&job.info);
    if (!OutputFitsPicture(job) || !ReadRowsUpTo(job, job.info.output_height)) return false;
    jpeg_finish_decompress(&job.info);
    return true;
}

// The 32-bit layout libjpeg-turbo writes whose bytes in memory are the picture's 0xAARRGGBB pixels
// (alpha filled with 255).
constexpr J_COLOR_SPACE nativeArgb = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// The largest of libjpeg's fast reductions (1/8, 1/4, 1/2, its scaled IDCTs) that keeps the longer
// side at least leastLongerSide; the whole picture when none does or none is asked for. A stage of
// its own, as libjpeg may refuse the sizes.
bool ChooseScale(JpegJob& job, int32_t leastLongerSide) {
    if (setjmp(job.jump)) return false;
    job.info.scale_num = 1;
    job.info.scale_denom =
        static_cast<unsigned>(JpegScaleReduction(job.info.image_width, job.info.image_height, leastLongerSide));
    jpeg_calc_output_dimensions(&job.info);
    job.oneScan = !jpeg_has_multiple_scans(&job.info);
    return true;
}

// Picks the output colour space; a problem when libjpeg can give none this decoder stores.
Result<void> ChooseOutput(JpegJob& job) {
    switch (job.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_RGB:
        case JCS_YCbCr:
            job.info.out_color_space = nativeArgb;
            return {};
        case JCS_CMYK:
        case JCS_YCCK:
            job.info.out_color_space = JCS_CMYK;
            job.inverted = job.info.saw_Adobe_marker;
            return {};
        default:
            return FormatProblem(format, ProblemKind::unsupported,
                                 "colour space with " + std::to_string(job.info.num_components) + " components is not supported");
    }
}

// Frees libjpeg's state however decoding ends; it lives outside the stages that call setjmp.
class JpegGuard {
public:
    explicit JpegGuard(JpegJob& job) : job_(job) {}
    ~JpegGuard() {
        if (job_.created) jpeg_destroy_decompress(&job_.info);
    }
    JpegGuard(const JpegGuard&) = delete;
    JpegGuard& operator=(const JpegGuard&) = delete;

private:
    JpegJob& job_;
};

Problem Refuse(const JpegJob& job) { return FormatProblem(format, job.kind, job.message); }

// The orientation of the first APP1 segment that is an EXIF block.
int ExifOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        std::span<const uint8_t> data(marker->data, marker->data_length);
        if (data.size() >= 4 && data[0] == 'E' && data[1] == 'x' && data[2] == 'i' && data[3] == 'f') {
            return ReadJpegExifOrientation(data);
        }
    }
    return uprightOrientation;
}

// The rows of each part of a picture decoded in parts: whole row groups (libjpeg decodes a group
// of rows at a time, and a part that starts on one skips exactly the rows above it), each part
// shorter than the one above by what its decoder spends skipping, so that all end about together.
std::vector<JDIMENSION> PartStarts(JDIMENSION height, JDIMENSION groupRows, int parts, double skipCostShare) {
    const double keep = 1.0 - skipCostShare;
    const double whole = 1.0 - std::pow(keep, parts);
    std::vector<JDIMENSION> starts;
    for (int k = 0; k < parts; ++k) {
        const double share = (1.0 - std::pow(keep, k)) / whole;
        const auto groups = static_cast<JDIMENSION>(share * static_cast<double>(height / groupRows));
        starts.push_back(groups * groupRows);
    }
    starts.push_back(height);
    return starts;
}

// The output rows libjpeg decodes at a time (one row of MCUs at the chosen reduction).
JDIMENSION GroupRows(const jpeg_decompress_struct& info) {
    return static_cast<JDIMENSION>(info.max_v_samp_factor * info.min_DCT_scaled_size);
}

// What skipping a row costs against decoding it, by libjpeg's reduction, as measured on camera
// photos: reading the entropy-coded data is about half of a whole decode's work, and more of a
// reduced one's, whose smaller IDCTs cost less. At 1/8 skipping costs as much as decoding, so
// nothing is gained by parts (1: none).
double SkipCostShare(unsigned scaleDenominator) {
    switch (scaleDenominator) {
        case 1:
            return 0.5;
        case 2:
            return 0.6;
        case 4:
            return 0.7;
        default:
            return 1.0;
    }
}

// How many parts the picture is decoded in: one unless it is large, in one scan (the scans of a
// progressive file are read whole before any row comes out, so every part would read them all) and
// not reduced so far that skipping costs what decoding does. Each part keeps at least two row groups.
int PartCount(const JpegJob& job, int threads) {
    const JDIMENSION groupRows = GroupRows(job.info);
    const uint64_t pixels = uint64_t{job.info.image_width} * uint64_t{job.info.image_height};
    if (threads < 2 || pixels < partedPicturePixels || groupRows == 0 || !job.oneScan ||
        SkipCostShare(job.info.scale_denom) >= 1.0) {
        return 1;
    }
    const auto groups = static_cast<int>(std::min<JDIMENSION>(job.info.output_height / groupRows, 1024));
    return std::clamp(std::min(threads, groups / 2), 1, largestJpegParts);
}

// One part's decoder: the whole picture's data from its start, output as the whole decoder's, the
// rows above the part skipped (their data read, their pixels not made), the part's rows stored. The
// last part also reads the rest of the file, as the whole decoder does.
bool ReadPart(JpegJob& job, const JpegJob& whole, JDIMENSION first, JDIMENSION end) {
    if (setjmp(job.jump)) return false;
    job.info.out_color_space = whole.info.out_color_space;
    job.info.scale_num = whole.info.scale_num;
    job.info.scale_denom = whole.info.scale_denom;
    job.inverted = whole.inverted;
    job.largestScans = whole.largestScans;
    jpeg_start_decompress(&job.info);
    if (!OutputFitsPicture(job)) return false;
    if (first > 0 && jpeg_skip_scanlines(&job.info, first) != first) {
        std::snprintf(job.message, sizeof job.message, "decoder stopped before the last row");
        return false;
    }
    if (!ReadRowsUpTo(job, end)) return false;
    if (end == job.info.output_height) jpeg_finish_decompress(&job.info);
    return true;
}

// Decodes rows [first, end) of the picture with a decoder of its own over the whole decoder's data;
// what went wrong, if anything.
std::optional<Problem> DecodePart(const JpegJob& whole, JDIMENSION first, JDIMENSION end) {
    auto job = std::make_unique<JpegJob>();
    std::vector<uint8_t> pieces(whole.fd >= 0 ? whole.pieceBytes : 0);
    job->data = whole.data;
    job->size = whole.size;
    job->fd = whole.fd;
    job->pieces = pieces.data();
    job->pieceBytes = pieces.size();
    job->fileBytes = whole.fileBytes;
    job->picture = whole.picture;
    std::vector<uint32_t> strip(static_cast<size_t>(whole.picture->width) * stripRows);
    job->strip = strip.data();
    ConnectCallbacks(*job);
    JpegGuard guard(*job);
    if (!ReadHeader(*job) || !ReadPart(*job, whole, first, end)) return Refuse(*job);
    return std::nullopt;
}

// Every row, in parts decoded side by side, each part on a thread of its own where one can be
// started (otherwise on this one, after its own). Decoding in order would stop at the data's first
// fault; every part reads the data from its start, so the first part that fails stops at that same
// fault and gives the same reason.
Result<void> ReadRowsInParts(const JpegJob& whole, int parts) {
    const JDIMENSION groupRows = GroupRows(whole.info);
    const std::vector<JDIMENSION> starts =
        PartStarts(whole.info.output_height, groupRows, parts, SkipCostShare(whole.info.scale_denom));
    std::vector<std::optional<Problem>> outcomes(static_cast<size_t>(parts));
    std::vector<char> outOfMemory(static_cast<size_t>(parts), 0);
    // Nothing may leave a part: every thread is joined before this returns.
    const auto decodePart = [&](int k) {
        try {
            outcomes[k] = DecodePart(whole, starts[k], starts[k + 1]);
        } catch (const std::bad_alloc&) {
            outOfMemory[k] = 1;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(parts));
    int started = 1;
    for (; started < parts; ++started) {
        try {
            helpers.emplace_back(decodePart, started);
        } catch (const std::system_error&) {
            break;  // no thread to spare: this thread decodes the parts not started
        }
    }
    decodePart(0);
    for (int k = started; k < parts; ++k)
        decodePart(k);
    for (std::thread& helper : helpers)
        helper.join();
    for (int k = 0; k < parts; ++k) {
        if (outOfMemory[k]) return FormatProblem(format, ProblemKind::outOfMemory, "not enough memory to decode the picture");
        if (outcomes[k]) return *outcomes[k];
    }
    return {};
}

}  // namespace

bool LooksLikeJpeg(std::span<const uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == startOfImage; }

namespace {

// Both sources: the job's data or file already connected.
Result<DecodedPicture> Decode(JpegJob& job, const DecodeOptions& options) {
    ConnectCallbacks(job);
    JpegGuard guard(job);
    if (!ReadHeader(job)) return Refuse(job);
    int64_t width = job.info.image_width, height = job.info.image_height;
    if (Result<void> size = CheckPictureSize(format, width, height); !size) return size.Error();
    if (Result<void> enough = CheckDataForPixels(format, width, height, job.fileBytes); !enough) return enough.Error();
    if (Result<void> output = ChooseOutput(job); !output) return output.Error();
    if (job.multipleScans && CountScans(job, job.largestScans) > job.largestScans) {
        SayTooManyScans(job);
        return Refuse(job);
    }
    const int orientation = options.upright ? ExifOrientation(job.info) : uprightOrientation;
    if (!ChooseScale(job, options.leastLongerSide)) return Refuse(job);
    const int parts = PartCount(job, options.threads);
    PixelImage picture = MakeUnwrittenPicture(static_cast<int32_t>(job.info.output_width),
                                              static_cast<int32_t>(job.info.output_height), false, parts > 1);
    job.picture = &picture;
    std::vector<uint32_t> strip;  // the parts have strips of their own
    if (parts > 1) {
        if (Result<void> read = ReadRowsInParts(job, parts); !read) return read.Error();
    } else {
        strip.resize(static_cast<size_t>(picture.width) * stripRows);
        job.strip = strip.data();
        if (!ReadRows(job)) return Refuse(job);
    }
    TurnUpright(picture, orientation);
    const bool swapped = OrientationSwapsSides(orientation);
    DecodedPicture decoded{std::move(picture), static_cast<int32_t>(swapped ? height : width),
                           static_cast<int32_t>(swapped ? width : height), static_cast<int32_t>(job.info.scale_denom)};
    return decoded;
}

}  // namespace

// Declared size against the data size: libjpeg allocates its whole coefficient buffer for a
// progressive file before reading any scan, so a short file declaring a huge picture is refused
// here, before libjpeg or this decoder allocates anything for it.
Result<DecodedPicture> DecodeJpeg(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    auto job = std::make_unique<JpegJob>();  // jmp_buf and libjpeg structures: kept off the stack
    job->data = bytes.data();
    job->size = bytes.size();
    job->fileBytes = bytes.size();
    return Decode(*job, options);
}

Result<DecodedPicture> DecodeJpegFile(int fd, uint64_t size, const DecodeOptions& options) {
    auto job = std::make_unique<JpegJob>();
    std::vector<uint8_t> pieces(jpegFilePieceBytes);
    job->fd = fd;
    job->pieces = pieces.data();
    job->pieceBytes = pieces.size();
    job->fileBytes = size;
    return Decode(*job, options);
}

DecodeResult DecodeJpeg(std::span<const uint8_t> bytes) {
    Result<DecodedPicture> decoded = DecodeJpeg(bytes, DecodeOptions{});
    if (!decoded) return decoded.Error();
    return std::move(decoded->picture);
}
