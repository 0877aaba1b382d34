// Colour planes, edge map and edge point list of one picture, built in one sweep of its pixels.
// The planes are the picture's own pixels, read in place. The sweep goes through the picture row by
// row, as it is stored, and marks each position whose largest colour difference makes it an edge
// point in a bit mask (eight positions per AVX2 step, straight from the 8-bit channels); it counts
// the points of every column on the way. The lists are then made exactly as long as the points found
// and filled from the mask in column order, then row order, as the column-by-column scan lists them.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <immintrin.h>
#include <string>

#include "analysis.h"
#include "cpu_features.h"
#include "edge_map_internal.h"
#include "prefault.h"

namespace {

// A position is an edge point when its largest difference m has m / 3 > edgeThreshold, that is when
// m is at least this: the sweep compares the differences themselves and never divides.
constexpr int32_t edgePointDifference = 3 * (edgeThreshold + 1);
constexpr bool EdgePointDifferenceIsExact() {
    for (int32_t m = 0; m <= 765; ++m) {
        if ((m / 3 > edgeThreshold) != (m >= edgePointDifference)) {
            return false;
        }
    }
    return true;
}
static_assert(EdgePointDifferenceIsExact(), "the edge point test on the largest difference must match the threshold");

// Pixels per AVX2 step: eight 32-bit pixels.
constexpr int32_t vectorPixels = 8;

int32_t ColourDistance(uint32_t p, uint32_t q) {
    const auto channel = [](uint32_t v, int shift) { return static_cast<int32_t>((v >> shift) & 0xFFu); };
    return std::abs(channel(p, 16) - channel(q, 16)) + std::abs(channel(p, 8) - channel(q, 8)) +
           std::abs(channel(p, 0) - channel(q, 0));
}

// The largest colour difference of (x, y) to its eight neighbours, in the neighbour order of the edge
// value (the largest is the same in any order).
int32_t LargestDifference(const PictureView& picture, int32_t x, int32_t y) {
    static constexpr int32_t offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    const uint32_t centre = picture.Pixel(x, y);
    int32_t largest = ColourDistance(centre, picture.Pixel(x + offsets[0][0], y + offsets[0][1]));
    for (int i = 1; i < 8; ++i) {
        largest = std::max(largest, ColourDistance(centre, picture.Pixel(x + offsets[i][0], y + offsets[i][1])));
    }
    return largest;
}

// Marks the edge points of row y, columns [x0, x1], one position at a time.
void MarkRowScalar(EdgePlane& edge, const PictureView& picture, int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x <= x1; ++x) {
        if (LargestDifference(picture, x, y) >= edgePointDifference) {
            edge.MarkEdgePoint(x, y);
        }
    }
}

// Per pixel, |c - n| summed over the red, green and blue bytes (alpha weighs 0): 0..765 in 32 bits.
__attribute__((target("avx2"))) inline __m256i DifferenceAvx2(__m256i c, const uint32_t* neighbour) {
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(neighbour));
    const __m256i absolute = _mm256_or_si256(_mm256_subs_epu8(c, n), _mm256_subs_epu8(n, c));
    // Bytes b, g, r, a of each pixel times 1, 1, 1, 0, summed in pairs (b + g, r), then both halves.
    const __m256i pairs = _mm256_maddubs_epi16(absolute, _mm256_set1_epi32(0x00010101));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

// Marks the edge points of row y from column x0 on, eight positions per step, while whole steps fit
// up to x1; `up`, `mid` and `down` are rows y - 1, y and y + 1 (a row of zeros where the picture has
// none), each readable from x0 - 1 to x1 + 1. Returns the first column left to the scalar loop.
__attribute__((target("avx2"))) int32_t MarkRowAvx2(EdgePlane& edge, const uint32_t* up, const uint32_t* mid,
                                                   const uint32_t* down, int32_t y, int32_t x0, int32_t x1) {
    const __m256i belowEdge = _mm256_set1_epi32(edgePointDifference - 1);
    uint64_t* row = edge.Words() + static_cast<size_t>(y) * edge.WordsPerRow();
    int32_t x = x0;
    for (; x + vectorPixels - 1 <= x1; x += vectorPixels) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + x));
        __m256i largest = DifferenceAvx2(c, up + x - 1);
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, up + x));
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, up + x + 1));
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, mid + x - 1));
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, mid + x + 1));
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, down + x - 1));
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, down + x));
        largest = _mm256_max_epi32(largest, DifferenceAvx2(c, down + x + 1));
        const uint64_t points =
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(largest, belowEdge))));
        if (points != 0) {
            const int shift = x & 63;
            row[x >> 6] |= points << shift;
            if (shift > 64 - vectorPixels) {
                row[(x >> 6) + 1] |= points >> (64 - shift);
            }
        }
    }
    return x;
}

}  // namespace

void EdgePlane::Reset(int32_t side, int32_t maskRows, PictureView picture) {
    side_ = side;
    maskRows_ = maskRows;
    wordsPerRow_ = (static_cast<size_t>(std::max(side, 0)) + 63) / 64;
    const size_t words = static_cast<size_t>(std::max(maskRows, 0)) * wordsPerRow_;
    words_.reserve(words);
    PrefaultForWriting(words_.data(), words * sizeof(uint64_t));
    words_.assign(words, 0);
    picture_ = picture;
}

int32_t EdgePlane::At(int32_t x, int32_t y) const {
    if (x < 1 || y < 1 || x > side_ - 3 || y > side_ - 3) {
        return 0;
    }
    return LargestDifference(picture_, x, y) / 3;
}

Result<void> CheckAnalysisSize(int32_t side) {
    if (side < 0) {
        return Problem{ProblemKind::badArgument, "picture width " + std::to_string(side) + " is negative"};
    }
    if (side > maxAnalysisSide) {
        // Up to (side - 3)^2 edge points of 8 bytes each, beyond what 32-bit positions can count.
        const int64_t points = (static_cast<int64_t>(side) - 3) * (static_cast<int64_t>(side) - 3);
        return Problem{ProblemKind::overLimit, "picture is " + std::to_string(side) + " pixels wide; the largest that can be analysed is " +
               std::to_string(maxAnalysisSide) + " (its analysis could need " + std::to_string(points) +
               " edge points, " + std::to_string(points * 8 / (1024 * 1024)) + " MiB, more than 32-bit positions can count)"};
    }
    return {};
}

int32_t EdgeStrength(const AnalysisState& s, int32_t x, int32_t y) {
    // The three planes are views of the same picture: the differences are those of its pixels.
    return LargestDifference(s.red.picture, x, y) / 3;
}

Result<void> BuildEdgeMapWith(AnalysisState& s, const PixelImage& image, int32_t side, EdgeMapPath path) {
    s = AnalysisState{};  // releases the previous picture's mask and lists
    if (Result<void> fits = CheckAnalysisSize(side); !fits) {
        return fits;
    }
    s.side = side;
    s.third = static_cast<int32_t>(side / 3.0);
    // Only the top side x side square is read, and nothing outside the picture: the rows a picture
    // shorter than it is wide lacks read as 0 in every plane (and so do columns, should a caller ever
    // pass a side wider than the picture).
    const PictureView picture{image.pixels.data(), image.width, std::min(side, image.width), std::min(side, image.height)};
    s.red.picture = s.green.picture = s.blue.picture = picture;

    // Edge values exist for columns and rows 1 to side - 3 (the scan computes the value of
    // (x - 1, y - 1) only while x < side - 1 and y < side - 1, which leaves column and row side - 2 at
    // 0). Past the picture's last row and column every plane reads 0, so the first missing row (or
    // column) can still hold edge points beside the last real one, and none beyond it can.
    const int32_t lastRow = std::min(side - 3, picture.rows);
    const int32_t lastColumn = std::min(side - 3, picture.columns);
    s.edge.Reset(side, lastRow >= 1 ? lastRow + 1 : 0, picture);
    if (lastRow < 1 || lastColumn < 1) {
        return {};
    }

    // The vector step reads whole rows of the picture, so it needs the square's columns all present.
    const bool vector = path == EdgeMapPath::fastest && HasAvx2() && picture.columns == side;
    std::vector<uint32_t> zeros;
    if (vector && lastRow + 1 >= picture.rows) {
        zeros.assign(static_cast<size_t>(side), 0u);
    }
    const auto rowAt = [&](int32_t y) {
        return y < picture.rows ? image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) : zeros.data();
    };
    std::vector<int32_t> columnPoints(static_cast<size_t>(side) + 1, 0);
    const size_t wordsPerRow = s.edge.WordsPerRow();
    for (int32_t y = 1; y <= lastRow; ++y) {
        int32_t x = 1;
        if (vector) {
            x = MarkRowAvx2(s.edge, rowAt(y - 1), rowAt(y), rowAt(y + 1), y, x, lastColumn);
        }
        MarkRowScalar(s.edge, picture, y, x, lastColumn);
        const uint64_t* row = s.edge.Words() + static_cast<size_t>(y) * wordsPerRow;
        for (size_t w = 0; w < wordsPerRow; ++w) {
            for (uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
                ++columnPoints[w * 64 + static_cast<size_t>(std::countr_zero(bits))];
            }
        }
    }

    // Where each column's points start in the lists; then the lists, strip of 64 columns by strip,
    // each strip's rows top to bottom, every point going to its column's next free entry.
    int32_t total = 0;
    for (int32_t& count : columnPoints) {
        const int32_t start = total;
        total += count;
        count = start;
    }
    s.edgeX.reserve(static_cast<size_t>(total));
    s.edgeY.reserve(static_cast<size_t>(total));
    PrefaultForWriting(s.edgeX.data(), static_cast<size_t>(total) * sizeof(int32_t));
    PrefaultForWriting(s.edgeY.data(), static_cast<size_t>(total) * sizeof(int32_t));
    s.edgeX.resize(static_cast<size_t>(total));
    s.edgeY.resize(static_cast<size_t>(total));
    for (size_t w = 0; w < wordsPerRow; ++w) {
        for (int32_t y = 1; y <= lastRow; ++y) {
            for (uint64_t bits = s.edge.Words()[static_cast<size_t>(y) * wordsPerRow + w]; bits != 0; bits &= bits - 1) {
                const int32_t x = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
                const size_t k = static_cast<size_t>(columnPoints[static_cast<size_t>(x)]++);
                s.edgeX[k] = x;
                s.edgeY[k] = y;
            }
        }
    }
    s.lastEdge = total - 1;
    return {};
}

Result<void> BuildEdgeMap(AnalysisState& s, const PixelImage& image, int32_t side) {
    return BuildEdgeMapWith(s, image, side, EdgeMapPath::fastest);
}
