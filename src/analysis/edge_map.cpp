// Colour planes, edge map and edge point list of one picture, built in one sweep of its pixels.
// The planes are the picture's own pixels, read in place. A position is an edge point when it differs
// from one of its eight neighbours by edgePointDifference or more, and two pixels differ by the same
// seen from either side: so the sweep compares every pair of neighbouring pixels once. It goes down
// the picture row by row, as it is stored, splits each row into blue, green and red byte planes, and
// compares the four pairs each pixel starts (with its right neighbour and its three lower ones), 32
// columns per AVX2 step, keeping one bit per pair; a position's eight pairs are those bits at most
// one column and one row away, ORed into the mask a row at a time. The lists are made exactly as long
// as the points counted and filled from the mask in column order, then row order, as the
// column-by-column scan lists them. Pictures too narrow for one step, and processors without AVX2,
// take the scalar path: each position's eight differences in turn.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "analysis.h"
#include "analysis_at_level.h"
#include "prefault.h"
#include "vector_level.h"

#if ZORVA_AVX2_BUILT
#include <immintrin.h>
#endif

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

// Columns per AVX2 step of the sweep: 32 positions, one byte of each colour plane per position.
constexpr int32_t stepColumns = 32;

#if ZORVA_AVX2_BUILT
// One row of the picture split into its blue, green and red bytes, each plane `stride` bytes apart,
// so that one 256-bit load holds one channel of 32 neighbouring pixels (alpha is dropped here).
struct RowPlanes {
    uint8_t* blue = nullptr;
    size_t stride = 0;
};

// Splits the pixels of columns [0, count) into the three planes, 32 pixels per step; the last step
// ends exactly at the last column and rewrites what the one before it wrote (count >= 32).
__attribute__((target("avx2"))) void SplitRowAvx2(const uint32_t* pixels, int32_t count, RowPlanes planes) {
    // Within each 128-bit lane: the four blue bytes, then the four green, red and alpha bytes.
    const __m256i byChannel = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // Then the eight blue bytes of both lanes together, then green, red and alpha: one channel per qword.
    const __m256i byLane = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint8_t* const green = planes.blue + planes.stride;
    uint8_t* const red = green + planes.stride;
    for (int32_t x = 0;; x += stepColumns) {
        x = std::min(x, count - stepColumns);
        __m256i v[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x + 8 * k));
            v[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, byChannel), byLane);
        }
        // v[k] holds qwords blue, green, red, alpha of pixels 8k..8k+7: gather each channel's four.
        const __m256i blueRed01 = _mm256_unpacklo_epi64(v[0], v[1]);
        const __m256i blueRed23 = _mm256_unpacklo_epi64(v[2], v[3]);
        const __m256i green01 = _mm256_unpackhi_epi64(v[0], v[1]);
        const __m256i green23 = _mm256_unpackhi_epi64(v[2], v[3]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes.blue + x), _mm256_permute2x128_si256(blueRed01, blueRed23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(red + x), _mm256_permute2x128_si256(blueRed01, blueRed23, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(green + x), _mm256_permute2x128_si256(green01, green23, 0x20));
        if (x == count - stepColumns) {
            break;
        }
    }
}

// The three channel planes of 32 pixels.
struct Channels {
    __m256i blue, green, red;
};

__attribute__((target("avx2"), always_inline)) inline Channels LoadChannels(const uint8_t* blue, size_t stride) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + stride)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + 2 * stride))};
}

__attribute__((target("avx2"), always_inline)) inline __m256i AbsoluteDifference(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// One bit per pixel pair, for 32 pairs: whether their colour difference reaches edgePointDifference.
// The sum of the three channel differences saturates at 255 in bytes, still above the threshold, so
// no answer changes; it starts from 128 - edgePointDifference, so that the top bit of each byte says
// whether the sum reached the threshold.
__attribute__((target("avx2"), always_inline)) inline uint32_t FarApart(const Channels& p, const Channels& q) {
    static_assert(edgePointDifference > 0 && edgePointDifference <= 128);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(128 - edgePointDifference));
    __m256i sum = _mm256_adds_epu8(bias, AbsoluteDifference(p.blue, q.blue));
    sum = _mm256_adds_epu8(sum, AbsoluteDifference(p.green, q.green));
    sum = _mm256_adds_epu8(sum, AbsoluteDifference(p.red, q.red));
    return static_cast<uint32_t>(_mm256_movemask_epi8(sum));
}

// The pixel pairs of one row of the sweep and the row below it, one bit per pair at the column of its
// left pixel (l from 0 to the last edge column): with this row's pixels at l and l + 1 and the next
// row's pixels at l and l + 1, the pairs are across (this l, this l + 1), down (this l, next l),
// down-right (this l, next l + 1) and down-left (next l, this l + 1). Position (x, y) is an edge point
// when one of its eight pairs is far apart: across at x - 1 and x, down of rows y - 1 and y at x,
// down-right of row y - 1 at x - 1 and of row y at x, down-left of row y - 1 at x and of row y at
// x - 1. So row y of the mask is what the pairs of row y - 1 carried down to it (down and down-left
// at x, down-right moved up to x + 1), with row y's across, down and down-right at x and its across
// and down-left moved up to x + 1; and row y's pairs carry down, the same way, to row y + 1.
//
// The sweep goes along a row 32 columns (one 32-bit entry of a mask row) at a time; `Carry` keeps
// the top bits that moving up one column takes into the next entry, and `carried` the entries that
// row y's pairs give row y + 1.
struct Carry {
    uint32_t shifted = 0;      // across and down-left of the entry before, its bit 31, for this row
    uint32_t nextShifted = 0;  // down-right of the entry before, its bit 31, for the next row
};

// Entry `entry` of the mask row that starts at `mask` from the four kinds of pairs of its 32 columns; returns its points.
__attribute__((target("avx2,popcnt"), always_inline)) inline int32_t CombineEntry(uint64_t* mask, uint32_t* carried, size_t entry,
                                                                                  uint32_t across, uint32_t down,
                                                                                  uint32_t downRight, uint32_t downLeft,
                                                                                  Carry& carry) {
    const uint32_t shifted = across | downLeft;
    const uint32_t points = carried[entry] | across | down | downRight | shifted << 1 | carry.shifted;
    carried[entry] = down | downLeft | downRight << 1 | carry.nextShifted;
    carry.shifted = shifted >> 31;
    carry.nextShifted = downRight >> 31;
    // Entry e is half e % 2 of the row's word e / 2, which lies EdgePlane::rowsPerBlock words after the one before.
    std::memcpy(reinterpret_cast<char*>(mask + entry / 2 * EdgePlane::rowsPerBlock) + entry % 2 * sizeof(uint32_t), &points,
                sizeof(points));
    return std::popcount(points);
}

// The pairs of 32 columns from column l, leaving out the first `drop` of them (the columns the step
// before already covered), into entry `entry` of the mask row.
__attribute__((target("avx2,popcnt"), always_inline)) inline int32_t PairStepAvx2(uint64_t* mask, uint32_t* carried,
                                                                                  RowPlanes row, RowPlanes next, int32_t l,
                                                                                  int32_t drop, size_t entry, Carry& carry) {
    const Channels here = LoadChannels(row.blue + l, row.stride);
    const Channels right = LoadChannels(row.blue + l + 1, row.stride);
    const Channels below = LoadChannels(next.blue + l, row.stride);
    const Channels belowRight = LoadChannels(next.blue + l + 1, row.stride);
    return CombineEntry(mask, carried, entry, FarApart(here, right) >> drop, FarApart(here, below) >> drop,
                        FarApart(here, belowRight) >> drop, FarApart(below, right) >> drop, carry);
}

// Row y of the mask (`mask` its first word, its `words` words EdgePlane::rowsPerBlock apart) from the pairs of rows `row` and `next` (as planes, y and
// y + 1) starting at columns 0 to lastColumn (lastColumn + 1 >= 32, the planes holding columns 0 to
// lastColumn + 1), and `carried`, what row y - 1's pairs give row y (2 * words entries); `carried` is
// then replaced by what row y's pairs give row y + 1. The last step ends exactly at lastColumn, and
// the entries past it hold only what moving up carries into them. Bit 0 and bit lastColumn + 1
// (reached by the moved-up pairs) are no positions of the sweep and are cleared. Returns the number
// of edge points of the row. `ahead` is the row of pixels the sweep splits next: it is fetched into
// the cache while the pairs are compared, so that the picture streams in during the comparisons rather
// than between them.
__attribute__((target("avx2,popcnt"))) int64_t PairRowAvx2(uint64_t* mask, std::vector<uint32_t>& carried, size_t words,
                                                           RowPlanes row, RowPlanes next, int32_t lastColumn,
                                                           const uint32_t* ahead) {
    const int32_t columns = lastColumn + 1;
    const int32_t whole = columns / stepColumns;
    uint32_t* const carriedEntries = carried.data();
    Carry carry;
    int64_t points = 0;
    for (int32_t e = 0; e < whole; ++e) {
        const int32_t l = e * stepColumns;
        _mm_prefetch(reinterpret_cast<const char*>(ahead + l), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + l + 16), _MM_HINT_T0);
        points += PairStepAvx2(mask, carriedEntries, row, next, l, 0, static_cast<size_t>(e), carry);
    }
    size_t entry = static_cast<size_t>(whole);
    if (const int32_t left = columns - whole * stepColumns; left != 0) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead + columns - stepColumns), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + columns - stepColumns + 16), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + columns - stepColumns + 32), _MM_HINT_T0);
        points += PairStepAvx2(mask, carriedEntries, row, next, columns - stepColumns, stepColumns - left, entry, carry);
        ++entry;
    }
    for (; entry < 2 * words; ++entry) {
        points += CombineEntry(mask, carriedEntries, entry, 0, 0, 0, 0, carry);
    }
    const auto past = static_cast<size_t>(lastColumn + 1);
    const uint64_t pastBit = uint64_t{1} << (past & 63);
    points -= static_cast<int64_t>(mask[0] & 1u) + ((mask[(past >> 6) * EdgePlane::rowsPerBlock] & pastBit) != 0);
    mask[0] &= ~uint64_t{1};
    mask[(past >> 6) * EdgePlane::rowsPerBlock] &= ~pastBit;
    return points;
}
#endif

// Turns a 64 x 64 bit block over its diagonal: bit j of word i goes to bit i of word j. Each round
// swaps the off-diagonal halves of every sub-block, from 32 x 32 halves down to single bits.
void Transpose64(uint64_t (&a)[64]) {
    uint64_t m = 0x00000000FFFFFFFFull;
    for (size_t j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (size_t i = 0; i < 64; i = ((i | j) + 1) & ~j) {
            const uint64_t t = ((a[i] >> j) ^ a[i | j]) & m;
            a[i] ^= t << j;
            a[i | j] ^= t;
        }
    }
}

#if ZORVA_AVX2_BUILT
// The same with four words per AVX2 register: the rounds that swap words 32 to 4 apart pair whole
// registers; the last two pair words within one register, reached by swapping its halves or its
// neighbouring words.
__attribute__((target("avx2"))) void Transpose64Avx2(uint64_t (&a)[64]) {
    __m256i v[16];
    for (int g = 0; g < 16; ++g) {
        v[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * g));
    }
    uint64_t m = 0x00000000FFFFFFFFull;
    for (int j = 32; j >= 4; j >>= 1, m ^= m << j) {
        const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(m));
        const int apart = j / 4;
        for (int g = 0; g < 16; g = ((g | apart) + 1) & ~apart) {
            const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v[g], j), v[g | apart]), mask);
            v[g] = _mm256_xor_si256(v[g], _mm256_slli_epi64(t, j));
            v[g | apart] = _mm256_xor_si256(v[g | apart], t);
        }
    }
    // Words two apart: the first two words of each register with the last two.
    const __m256i lowHalf = _mm256_setr_epi64x(0x3333333333333333ll, 0x3333333333333333ll, 0, 0);
    // Neighbouring words: the first and third with the second and fourth.
    const __m256i evenWords = _mm256_setr_epi64x(0x5555555555555555ll, 0, 0x5555555555555555ll, 0);
    for (int g = 0; g < 16; ++g) {
        const __m256i halves = _mm256_permute4x64_epi64(v[g], 0x4E);
        const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v[g], 2), halves), lowHalf);
        v[g] = _mm256_xor_si256(v[g], _mm256_or_si256(_mm256_slli_epi64(t, 2), _mm256_permute4x64_epi64(t, 0x4E)));
        const __m256i pairs = _mm256_shuffle_epi32(v[g], 0x4E);
        const __m256i u = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v[g], 1), pairs), evenWords);
        v[g] = _mm256_xor_si256(v[g], _mm256_or_si256(_mm256_slli_epi64(u, 1), _mm256_shuffle_epi32(u, 0x4E)));
    }
    for (int g = 0; g < 16; ++g) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + 4 * g), v[g]);
    }
}
#endif

// Lists the edge points of the mask in column order, then row order, `total` of them. The mask is
// taken in strips of 64 columns, 64 rows at a time, and each such block turned so that one word holds
// one column's 64 rows: a strip's columns can then be read one after the other, each top to bottom,
// and the lists are written front to back. All-zero blocks are skipped without turning.
//
// Eight strips are taken at a time, so that every cache line of the mask is read once: the turned
// strips, column j of strip t in block b at columns[(t * 64 + j) * blocks + b].
constexpr size_t stripsAtOnce = 8;

struct TurnedStrips {
    size_t blocks = 0;               // blocks of 64 rows
    std::vector<uint64_t> columns;   // as above
    std::vector<uint8_t> blockUsed;  // strip t, block b at t * blocks + b: whether it holds a point
    bool stripUsed[stripsAtOnce] = {};
};

// Turns block b of the `strips` strips from firstStrip on into `turned`.
template <void (*Turn)(uint64_t (&)[64])>
__attribute__((always_inline)) inline void TurnBlock(const EdgePlane& edge, size_t firstStrip, size_t strips, size_t b,
                                                     TurnedStrips& turned) {
    uint64_t block[stripsAtOnce][64];
    uint64_t any[stripsAtOnce] = {};
    const size_t firstRow = b * 64;
    const size_t blockRows = std::min<size_t>(64, static_cast<size_t>(edge.MaskRows()) - firstRow);
    for (size_t i = 0; i < blockRows; ++i) {
        const uint64_t* row = edge.RowStart(static_cast<int32_t>(firstRow + i)) + firstStrip * EdgePlane::rowsPerBlock;
        for (size_t t = 0; t < strips; ++t) {
            const uint64_t word = row[t * EdgePlane::rowsPerBlock];
            block[t][i] = word;
            any[t] |= word;
        }
    }
    for (size_t t = 0; t < strips; ++t) {
        turned.blockUsed[t * turned.blocks + b] = any[t] != 0;
        if (any[t] == 0) {
            continue;
        }
        turned.stripUsed[t] = true;
        for (size_t i = blockRows; i < 64; ++i) {
            block[t][i] = 0;
        }
        Turn(block[t]);
        for (size_t j = 0; j < 64; ++j) {
            turned.columns[(t * 64 + j) * turned.blocks + b] = block[t][j];
        }
    }
}

// Appends the points of one turned word (rows firstRow to firstRow + 63 of column x) at list index k.
__attribute__((always_inline)) inline size_t AppendColumnWord(int32_t* listX, int32_t* listY, size_t k, size_t total, int32_t x,
                                                              int32_t firstRow, uint64_t bits) {
    const auto count = static_cast<size_t>(std::popcount(bits));
    if (k + 64 <= total) {
        // Four entries per round, however many of them are points: the loop's length then hardly
        // varies from word to word, and the entries past the word's last point are written over by
        // the next word's (there is room for them).
        for (size_t done = 0; done < count; done += 4) {
            for (size_t i = 0; i < 4; ++i) {
                listX[k + done + i] = x;
                listY[k + done + i] = firstRow + std::countr_zero(bits);
                bits &= bits - 1;
            }
        }
        return k + count;
    }
    for (; bits != 0; bits &= bits - 1) {
        listX[k] = x;
        listY[k] = firstRow + std::countr_zero(bits);
        ++k;
    }
    return k;
}

// Appends the points of the turned strips, column by column, each top to bottom; returns the next index.
__attribute__((always_inline)) inline size_t ListTurnedStrips(const TurnedStrips& turned, size_t firstStrip, size_t strips,
                                                              int32_t* listX, int32_t* listY, size_t k, size_t total) {
    for (size_t t = 0; t < strips; ++t) {
        if (!turned.stripUsed[t]) {
            continue;
        }
        for (size_t j = 0; j < 64; ++j) {
            const auto x = static_cast<int32_t>((firstStrip + t) * 64 + j);
            const uint64_t* column = turned.columns.data() + (t * 64 + j) * turned.blocks;
            const uint8_t* used = turned.blockUsed.data() + t * turned.blocks;
            for (size_t b = 0; b < turned.blocks; ++b) {
                if (used[b] && column[b] != 0) {
                    k = AppendColumnWord(listX, listY, k, total, x, static_cast<int32_t>(b * 64), column[b]);
                }
            }
        }
    }
    return k;
}

// Makes the lists exactly `total` entries long (prefaulted: they are written once, front to back).
void SizeLists(AnalysisState& s, size_t total) {
    s.edgeX.reserve(total);
    s.edgeY.reserve(total);
    PrefaultForWriting(s.edgeX.data(), total * sizeof(int32_t));
    PrefaultForWriting(s.edgeY.data(), total * sizeof(int32_t));
    s.edgeX.resize(total);
    s.edgeY.resize(total);
    s.lastEdge = static_cast<int32_t>(total) - 1;
}

template <void (*Turn)(uint64_t (&)[64])>
__attribute__((always_inline)) inline void ListEdgePointsInline(AnalysisState& s, size_t total) {
    SizeLists(s, total);
    if (total == 0) {
        return;
    }
    const size_t wordsPerRow = s.edge.WordsPerRow();
    TurnedStrips turned;
    turned.blocks = (static_cast<size_t>(s.edge.MaskRows()) + 63) / 64;
    turned.columns.resize(stripsAtOnce * 64 * turned.blocks);
    turned.blockUsed.resize(stripsAtOnce * turned.blocks);
    size_t k = 0;
    for (size_t firstStrip = 0; firstStrip < wordsPerRow && k < total; firstStrip += stripsAtOnce) {
        const size_t strips = std::min(stripsAtOnce, wordsPerRow - firstStrip);
        std::fill(std::begin(turned.stripUsed), std::end(turned.stripUsed), false);
        for (size_t b = 0; b < turned.blocks; ++b) {
            TurnBlock<Turn>(s.edge, firstStrip, strips, b, turned);
        }
        k = ListTurnedStrips(turned, firstStrip, strips, s.edgeX.data(), s.edgeY.data(), k, total);
    }
}

#if ZORVA_AVX2_BUILT
// The same with AVX2 and the bit-counting instructions (every processor with AVX2 has them), and without.
__attribute__((target("avx2,popcnt,bmi"))) void ListEdgePointsAvx2(AnalysisState& s, size_t total) {
    ListEdgePointsInline<Transpose64Avx2>(s, total);
}
#endif

void ListEdgePoints(AnalysisState& s, size_t total) { ListEdgePointsInline<Transpose64>(s, total); }

}  // namespace

void EdgePlane::Reset(int32_t side, int32_t maskRows, PictureView picture) {
    side_ = side;
    maskRows_ = maskRows;
    wordsPerRow_ = (static_cast<size_t>(std::max(side, 0)) + 63) / 64;
    // Whole blocks of rows: the last one's rows past maskRows stay 0.
    const size_t words =
        (static_cast<size_t>(std::max(maskRows, 0)) + rowsPerBlock - 1) / rowsPerBlock * rowsPerBlock * wordsPerRow_;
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
        return Problem{ProblemKind::overLimit,
                       "picture is " + std::to_string(side) + " pixels wide; the largest that can be analysed is " +
                           std::to_string(maxAnalysisSide) + " (its analysis could need " + std::to_string(points) +
                           " edge points, " + std::to_string(points * 8 / (1024 * 1024)) +
                           " MiB, more than 32-bit positions can count)"};
    }
    return {};
}

int32_t EdgeStrength(const AnalysisState& s, int32_t x, int32_t y) {
    // The three planes are views of the same picture: the differences are those of its pixels.
    return LargestDifference(s.red.picture, x, y) / 3;
}

namespace {

// The rows and columns of the square that can hold edge points, 1 to these.
struct SweepBounds {
    int32_t lastRow = 0;
    int32_t lastColumn = 0;
};

#if ZORVA_AVX2_BUILT
// The sweep with AVX2, row by row as the picture is stored: each row split into byte planes, the
// pairs it starts compared 32 columns at a time. Returns the edge points marked.
int64_t SweepAvx2(EdgePlane& edge, const PixelImage& image, const PictureView& picture, int32_t side, SweepBounds bounds) {
    const int32_t lastRow = bounds.lastRow;
    const int32_t lastColumn = bounds.lastColumn;
    const size_t wordsPerRow = edge.WordsPerRow();
    std::vector<uint32_t> zeros;
    if (lastRow + 2 >= picture.rows) {
        zeros.assign(static_cast<size_t>(side), 0u);
    }
    const auto rowAt = [&](int32_t y) {
        return y < picture.rows ? image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) : zeros.data();
    };
    // Columns 0 to lastColumn + 1 are the pixels the pairs read; two rows of planes, swapped as the
    // sweep moves down.
    const int32_t splitColumns = lastColumn + 2;
    const size_t stride = static_cast<size_t>(splitColumns + stepColumns - 1) / stepColumns * stepColumns;
    std::vector<uint8_t> planeRows(6 * stride);
    RowPlanes row{planeRows.data(), stride};
    RowPlanes next{planeRows.data() + 3 * stride, stride};
    std::vector<uint32_t> carried(2 * wordsPerRow, 0);
    std::vector<uint64_t> unused(wordsPerRow * EdgePlane::rowsPerBlock);
    SplitRowAvx2(rowAt(0), splitColumns, row);
    SplitRowAvx2(rowAt(1), splitColumns, next);
    // Row 0 holds no edge points: its pass only carries its pairs down to row 1.
    (void)PairRowAvx2(unused.data(), carried, wordsPerRow, row, next, lastColumn, rowAt(2));
    int64_t total = 0;
    for (int32_t y = 1; y <= lastRow; ++y) {
        std::swap(row, next);
        SplitRowAvx2(rowAt(y + 1), splitColumns, next);
        total += PairRowAvx2(edge.RowStart(y), carried, wordsPerRow, row, next, lastColumn, rowAt(y + 2));
    }
    return total;
}
#endif

// The sweep one position at a time: each position's eight differences in turn. Returns the edge
// points marked.
int64_t SweepScalar(EdgePlane& edge, const PictureView& picture, SweepBounds bounds) {
    const size_t wordsPerRow = edge.WordsPerRow();
    int64_t total = 0;
    for (int32_t y = 1; y <= bounds.lastRow; ++y) {
        MarkRowScalar(edge, picture, y, 1, bounds.lastColumn);
        const uint64_t* mask = edge.RowStart(y);
        for (size_t w = 0; w < wordsPerRow; ++w) {
            total += std::popcount(mask[w * EdgePlane::rowsPerBlock]);
        }
    }
    return total;
}

}  // namespace

Result<void> BuildEdgeMapAt(AnalysisState& s, const PixelImage& image, int32_t side, VectorLevel level) {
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
    const SweepBounds bounds{std::min(side - 3, picture.rows), std::min(side - 3, picture.columns)};
    s.edge.Reset(side, bounds.lastRow >= 1 ? bounds.lastRow + 1 : 0, picture);
    if (bounds.lastRow < 1 || bounds.lastColumn < 1) {
        return {};
    }
    // The vector sweep reads the picture's rows as stored, up to column lastColumn + 1, so it needs
    // the square's columns all present, and at least one whole step of columns.
#if ZORVA_AVX2_BUILT
    if (level == VectorLevel::avx2 && picture.columns == side && bounds.lastColumn + 1 >= stepColumns) {
        ListEdgePointsAvx2(s, static_cast<size_t>(SweepAvx2(s.edge, image, picture, side, bounds)));
        return {};
    }
#else
    (void)level;
#endif
    ListEdgePoints(s, static_cast<size_t>(SweepScalar(s.edge, picture, bounds)));
    return {};
}

Result<void> BuildEdgeMap(AnalysisState& s, const PixelImage& image, int32_t side) {
    return BuildEdgeMapAt(s, image, side, BestVectorLevel());
}
