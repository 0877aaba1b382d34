// The search's passes across a lattice axis (LatticeMirrorOf): every mirror a pixel, found with two
// integer operations, so no float arithmetic at all. In list order (eight points per step with AVX2,
// then one by one) or tile by tile (AVX2); either stop ends a pass only where it cannot win.
#include <algorithm>
#include <bit>
#include <climits>

#include "mirror_pass_internal.h"
#include "pass_tiles.h"
#include "vector_level.h"

#if ZORVA_AVX2_BUILT
#include <immintrin.h>

#include "mirror_step_avx2.h"
#endif

#if ZORVA_AVX2_BUILT
namespace {

// Eight lattice mirrors (x, y) tested against the mask, the lanes in `counted` only: which are hits
// and which lie inside the square (0 < x, y < side); rows inside the square below the mask's are misses.
struct LatticeLanes {
    __m256i one, signBit, sideBelow, maskRows, blockWords, bitInWord;
    const int* mask;
};

__attribute__((target("avx2"))) LatticeLanes LatticeLanesOf(const AnalysisState& s) {
    return LatticeLanes{_mm256_set1_epi32(1), _mm256_set1_epi32(INT32_MIN),
                        // 0 < x, y < side as signed comparisons of x - 1 and y - 1, moved by the sign bit, with side - 1.
                        _mm256_xor_si256(_mm256_set1_epi32(s.side - 1), _mm256_set1_epi32(INT32_MIN)),
                        _mm256_set1_epi32(s.edge.MaskRows()),
                        _mm256_set1_epi32(static_cast<int32_t>(2 * EdgePlane::rowsPerBlock * s.edge.WordsPerRow())),
                        _mm256_set1_epi32(31), reinterpret_cast<const int*>(s.edge.Words())};
}

struct LatticeTest {
    int hits, inside;
};

__attribute__((target("avx2"), always_inline)) inline LatticeTest TestLatticeMirrors(const LatticeLanes& l, __m256i x, __m256i y,
                                                                                     __m256i counted) {
    const __m256i inside = _mm256_and_si256(
        counted, _mm256_and_si256(_mm256_cmpgt_epi32(l.sideBelow, _mm256_xor_si256(_mm256_sub_epi32(x, l.one), l.signBit)),
                                  _mm256_cmpgt_epi32(l.sideBelow, _mm256_xor_si256(_mm256_sub_epi32(y, l.one), l.signBit))));
    // Other lanes read word 0.
    const __m256i inMask = _mm256_and_si256(inside, _mm256_cmpgt_epi32(l.maskRows, y));
    const __m256i word = _mm256_i32gather_epi32(l.mask, _mm256_and_si256(MaskWordIndex(x, y, l.blockWords), inMask), 4);
    const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(x, l.bitInWord)), l.one);
    const __m256i isEdge = _mm256_and_si256(_mm256_cmpeq_epi32(bit, l.one), inMask);
    return LatticeTest{_mm256_movemask_ps(_mm256_castsi256_ps(isEdge)), _mm256_movemask_ps(_mm256_castsi256_ps(inside))};
}

// List entries 0, 2, ..., 14 from `list`.
__attribute__((target("avx2"), always_inline)) inline __m256i EvenEntries(const int32_t* list) {
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(list)), evenLanes);
    const __m256i high = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(list + 8)), evenLanes);
    return _mm256_permute2x128_si256(low, high, 0x20);
}

// What a lattice pass tile by tile holds for the whole pass, in lanes.
struct LatticeTileLanes {
    LatticeLanes mask;
    __m256i twiceC, within, laneNumbers;
    __m128i tileShift;
    bool acrossColumn;
};

// Adds the hits and misses of the points [first, end) of the tile whose corner is (x0, y0).
__attribute__((target("avx2"), always_inline)) inline void TestLatticeTile(const LatticeTileLanes& l, const PassTiles& tiles,
                                                                           int32_t first, int32_t end, int32_t x0, int32_t y0,
                                                                           int32_t& hits, int32_t& misses) {
    constexpr int32_t lanes = 8;
    const __m256i originX = _mm256_set1_epi32(x0);
    const __m256i originY = _mm256_set1_epi32(y0);
    for (int32_t k = first; k < end; k += lanes) {
        const __m256i local = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tiles.points.data() + k)));
        const __m256i px = _mm256_add_epi32(_mm256_and_si256(local, l.within), originX);
        const __m256i py = _mm256_add_epi32(_mm256_srl_epi32(local, l.tileShift), originY);
        const __m256i x = l.acrossColumn ? _mm256_sub_epi32(l.twiceC, px) : px;
        const __m256i y = l.acrossColumn ? py : _mm256_sub_epi32(l.twiceC, py);
        const LatticeTest test = TestLatticeMirrors(l.mask, x, y, _mm256_cmpgt_epi32(_mm256_set1_epi32(end - k), l.laneNumbers));
        hits += std::popcount(static_cast<unsigned>(test.hits));
        misses += std::popcount(static_cast<unsigned>(test.inside & ~test.hits));
    }
}

}  // namespace

// The mirrors of a row of tiles lie in the same rows (across a column) or in one row of tiles (across a
// row), so the mask's words are read while they are at hand. Tiles whose mirrors all fall outside the
// columns (or rows) that can hold a hit are not tested.
__attribute__((target("avx2"))) int32_t LatticePassTiledAvx2(const AnalysisState& s, LatticeMirror lattice, int32_t c,
                                                             int32_t best, const PassTiles& tiles) {
    const int32_t tested = TestedPoints(s);
    const bool acrossColumn = lattice == LatticeMirror::acrossColumn;
    // A hit lies in columns 1 to side - 3 and rows 1 to the mask's last.
    const int32_t lastHit = acrossColumn ? s.side - 3 : std::min(s.side - 3, s.edge.MaskRows() - 1);
    const LatticeTileLanes l{LatticeLanesOf(s),
                             _mm256_set1_epi32(2 * c),
                             _mm256_set1_epi32(tiles.tileSize - 1),
                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                             _mm_cvtsi32_si128(tiles.tileShift),
                             acrossColumn};
    int32_t hits = 0;
    int32_t misses = 0;
    int32_t done = 0;
    for (int32_t ty = 0; ty < tiles.down; ++ty) {
        for (int32_t tx = 0; tx < tiles.across; ++tx) {
            const size_t tile = static_cast<size_t>(ty) * static_cast<size_t>(tiles.across) + static_cast<size_t>(tx);
            const int32_t first = tiles.starts[tile];
            const int32_t end = tiles.starts[tile + 1];
            // The mirrored coordinate runs from 2 c - (start + tileSize - 1) to 2 c - start.
            const int32_t start = acrossColumn ? tx * tiles.tileSize : ty * tiles.tileSize;
            done += end - first;
            if (first == end || 2 * c - start < 1 || 2 * c - (start + tiles.tileSize - 1) > lastHit) {
                continue;
            }
            TestLatticeTile(l, tiles, first, end, tx * tiles.tileSize, ty * tiles.tileSize, hits, misses);
            // Both stops are safe at any test (see CannotWinStop); here after every tile.
            if (ExactStop(tested, misses, best) || CannotWinStop(hits, tested - done, best)) {
                return hits;
            }
        }
    }
    return hits;
}

namespace {

// The lattice pass in list order, eight sampled points (list indices k to k + 14) per step, as long as
// whole steps fit before lastEdge; the stops are tested after every step. Returns where the scalar
// loop must carry on, or that the pass stopped.
__attribute__((target("avx2"))) PassTally StartLatticePassAvx2(const AnalysisState& s, LatticeMirror lattice, int32_t c,
                                                               int32_t best, const PassLimit& limit) {
    constexpr int32_t lanes = 8;
    const int32_t tested = TestedPoints(s);
    const bool acrossColumn = lattice == LatticeMirror::acrossColumn;
    const LatticeLanes l = LatticeLanesOf(s);
    const __m256i twiceC = _mm256_set1_epi32(2 * c);
    const __m256i all = _mm256_set1_epi32(-1);
    const int32_t* xs = s.edgeX.data();
    const int32_t* ys = s.edgeY.data();
    const size_t listSize = s.edgeX.size();
    PassTally t;
    int32_t k = 0;
    // Sixteen list entries are loaded per step, inside the lists while k + 16 <= their size.
    for (; k + 14 <= s.lastEdge && static_cast<size_t>(k) + 16 <= listSize; k += 2 * lanes) {
        const __m256i px = EvenEntries(xs + k);
        const __m256i py = EvenEntries(ys + k);
        const __m256i x = acrossColumn ? _mm256_sub_epi32(twiceC, px) : px;
        const __m256i y = acrossColumn ? py : _mm256_sub_epi32(twiceC, py);
        const LatticeTest test = TestLatticeMirrors(l, x, y, all);
        t.hits += std::popcount(static_cast<unsigned>(test.hits));
        t.misses += std::popcount(static_cast<unsigned>(test.inside & ~test.hits));
        if (ExactStop(tested, t.misses, best) || CannotWin(s, limit, t.hits, k + 2 * lanes, best)) {
            t.stopped = true;
            return t;
        }
    }
    t.next = k;
    return t;
}

}  // namespace
#endif  // ZORVA_AVX2_BUILT

// Tests its stops after every sixteen points only in the scalar loop (eight per step with AVX2),
// which merely stops later.
int32_t LatticePass(const AnalysisState& s, LatticeMirror lattice, int32_t c, int32_t best, const PassLimit& limit,
                    bool vectorStart) {
    const int32_t tested = TestedPoints(s);
    const int32_t* xs = s.edgeX.data();
    const int32_t* ys = s.edgeY.data();
    const uint32_t side = static_cast<uint32_t>(s.side);
    const bool acrossColumn = lattice == LatticeMirror::acrossColumn;
    PassTally start;
#if ZORVA_AVX2_BUILT
    if (vectorStart) start = StartLatticePassAvx2(s, lattice, c, best, limit);
#else
    (void)vectorStart;
#endif
    if (start.stopped) {
        return start.hits;
    }
    int32_t hits = start.hits;
    int32_t misses = start.misses;
    for (int32_t k = start.next; k <= s.lastEdge; k += 2) {
        const int32_t x = acrossColumn ? 2 * c - xs[k] : xs[k];
        const int32_t y = acrossColumn ? ys[k] : 2 * c - ys[k];
        // 0 < x, y < side, as unsigned comparisons of x - 1 and y - 1 with side - 1.
        if (static_cast<uint32_t>(x - 1) < side - 1 && static_cast<uint32_t>(y - 1) < side - 1) {
            const int32_t hit = s.edge.IsEdgePoint(x, y) ? 1 : 0;
            hits += hit;
            misses += 1 - hit;
        }
        if ((k & 31) == 30 && (ExactStop(tested, misses, best) || CannotWin(s, limit, hits, k + 2, best))) {
            return hits;
        }
    }
    return hits;
}
