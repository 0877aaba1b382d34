// The tool's limits: how large a file, a picture and a JPEG scan sequence may be before
// the tool stops with an over-limit reason. One place, so every format refuses the same sizes.
#pragma once

#include <cstdint>

namespace decode_limits {

// Largest file read into memory. Far above any picture this tool can show usefully, yet small
// enough that reading it cannot exhaust a desktop machine.
inline constexpr int64_t largestFileBytes = int64_t{512} * 1024 * 1024;

// Largest width or height. The analysis works on pictures a few hundred pixels across; 32768 covers
// every real camera and scanner and keeps width * 4 bytes far inside 32-bit row arithmetic.
inline constexpr int64_t largestSide = 32768;

// Largest width * height: 2^28 pixels are 1 GiB of 32-bit pixels, the most one picture may take.
inline constexpr int64_t largestPixelCount = int64_t{1} << 28;

// PNG and JPEG compress, so their declared size cannot be checked against the bytes exactly.
// Above this many pixels (16 MiB of output) a picture must bring at least one byte of compressed
// data per largestPixelsPerDataByte pixels; a small file can then not make the decoder allocate a
// huge picture. Real photographs and drawings stay far below the ratio; only near-empty pictures of
// many megapixels are refused.
inline constexpr int64_t pixelsAllowedWithoutData = int64_t{1} << 22;
inline constexpr int64_t largestPixelsPerDataByte = 1024;

// A progressive JPEG may hold many small scans, each making libjpeg pass over the coefficient
// buffer; crafted files use hundreds of them to take minutes (883 scans over the 1.5 GB buffer of a
// 16384 x 16384 picture took 94 s, where the baseline file of the same pixels takes about 2 s).
// What bounds the time is the total work, the scans times the buffer they pass over: a file may
// pass over at most largestJpegScanWorkBytes of coefficients in all, yet always ordinaryJpegScanCount
// scans (libjpeg's own progression writes 10, other encoders seldom more than 20), and never more
// than largestJpegScanCount. At 24 MP that allows about 60 scans, some 2x the baseline decode time;
// at the largest picture the 32 ordinary scans take about 1.5x.
inline constexpr int64_t largestJpegScanCount = 1000;
inline constexpr int64_t ordinaryJpegScanCount = 32;
inline constexpr int64_t largestJpegScanWorkBytes = int64_t{4} * 1024 * 1024 * 1024;

// The scans a progressive JPEG whose coefficients take this many bytes may hold.
constexpr int64_t LargestJpegScans(int64_t coefficientBytes) {
    const int64_t byWork = coefficientBytes > 0 ? largestJpegScanWorkBytes / coefficientBytes : largestJpegScanCount;
    return byWork < ordinaryJpegScanCount ? ordinaryJpegScanCount
                                          : (byWork > largestJpegScanCount ? largestJpegScanCount : byWork);
}

// Largest PNG chunk libpng may allocate (text, ICC profiles and the like): 8 MiB is far above any
// real metadata and stops a tiny file from declaring a gigabyte chunk.
inline constexpr uint32_t largestPngChunkBytes = 8 * 1024 * 1024;

// libjpeg's own working memory (coefficient buffers of progressive files, colour tables), beyond
// which it refuses rather than allocates: enough for a largestPixelCount picture's coefficients.
inline constexpr int64_t largestJpegWorkingBytes = int64_t{2} * 1024 * 1024 * 1024;

}  // namespace decode_limits
