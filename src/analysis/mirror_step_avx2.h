// The arithmetic of the scoring pass for four points at a time with AVX2, in the pieces that both AVX2
// loops put together: the column loop (the points in list order) and the tiled loop (the points tile
// by tile). Each lane goes through the operations of FootOnAxis and MirrorFromFoot in their order, so
// either loop gives the scalar loop's bits (README.md, reason 1). Only for files compiled with these
// functions' target; only for the cases whose foot lies on the axis (general and line one vertical).
#pragma once

#include "vector_level.h"

#if ZORVA_AVX2_BUILT  // the vector files build on x86-64 only

#include <immintrin.h>
#include <cstring>

#include "direction_cache.h"
#include "geometry_internal.h"
#include "pass_bound.h"

constexpr int32_t stepLanes = 4;

// The axis's constants, one copy per lane.
struct AxisLanes {
    bool vertical;
    __m128i cx, cy;
    __m256d cxd, cyd, tanAlpha, divisor, cosBeta, sinBeta;
};

__attribute__((target("avx2"), always_inline)) inline AxisLanes AxisLanesOf(const ReflectionAxis& axis) {
    const bool vertical = axis.footCase == FootCase::lineOneVertical;
    return AxisLanes{vertical,
                     _mm_set1_epi32(axis.cx),
                     _mm_set1_epi32(axis.cy),
                     _mm256_set1_pd(static_cast<double>(axis.cx)),
                     _mm256_set1_pd(static_cast<double>(axis.cy)),
                     _mm256_set1_pd(axis.tanAlpha),
                     _mm256_set1_pd(vertical ? axis.cosBeta : axis.denominator),
                     _mm256_set1_pd(axis.cosBeta),
                     _mm256_set1_pd(axis.sinBeta)};
}

// Where the true mirror images of the four points lie, C + 2 ((P - C) . a) a - (P - C) with a the
// axis direction: MirrorSurelyOutside's operations, lane by lane.
struct TrueMirrorLanes {
    __m256d x, y;
};

__attribute__((target("avx2"), always_inline)) inline TrueMirrorLanes TrueMirrorsOf(const AxisLanes& a, __m128i px, __m128i py) {
    const __m256d rx = _mm256_cvtepi32_pd(_mm_sub_epi32(px, a.cx));
    const __m256d ry = _mm256_cvtepi32_pd(_mm_sub_epi32(py, a.cy));
    const __m256d along = _mm256_add_pd(_mm256_mul_pd(rx, a.cosBeta), _mm256_mul_pd(ry, a.sinBeta));
    const __m256d twice = _mm256_add_pd(along, along);
    return TrueMirrorLanes{_mm256_add_pd(a.cxd, _mm256_sub_pd(_mm256_mul_pd(twice, a.cosBeta), rx)),
                           _mm256_add_pd(a.cyd, _mm256_sub_pd(_mm256_mul_pd(twice, a.sinBeta), ry))};
}

// The skip's region (SkipRegionFor) in every lane.
struct RegionLanes {
    __m256d low, highX, highY;
};

__attribute__((target("avx2"), always_inline)) inline RegionLanes RegionLanesOf(const SkipRegion& region) {
    return RegionLanes{_mm256_set1_pd(region.low), _mm256_set1_pd(region.highX), _mm256_set1_pd(region.highY)};
}

// The lanes (bit i for lane i) whose computed mirror surely falls outside the region.
__attribute__((target("avx2"), always_inline)) inline int SurelyOutsideLanes(const TrueMirrorLanes& m, const RegionLanes& r) {
    const __m256d outside =
        _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(m.x, r.low, _CMP_LT_OQ), _mm256_cmp_pd(m.x, r.highX, _CMP_GT_OQ)),
                     _mm256_or_pd(_mm256_cmp_pd(m.y, r.low, _CMP_LT_OQ), _mm256_cmp_pd(m.y, r.highY, _CMP_GT_OQ)));
    return _mm256_movemask_pd(outside);
}

// The first half of the four reflections: the foot, stored as floats, the differences from the point
// to the truncated foot (the memo's key) and the distance from the point to the foot, as a float.
struct FootLanes {
    __m128 footX, footY, distance;
    __m128i dx, dy;
};

__attribute__((target("avx2"), always_inline)) inline FootLanes FeetOf(const AxisLanes& a, __m128i px, __m128i py) {
    const __m256d numerator = a.vertical ? _mm256_cvtepi32_pd(_mm_sub_epi32(px, a.cx))
                                         : _mm256_add_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(py, a.cy)),
                                                         _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(a.cx, px)), a.tanAlpha));
    const __m256d u = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(numerator, a.divisor)));
    const __m128 footX = _mm256_cvtpd_ps(_mm256_add_pd(a.cxd, _mm256_mul_pd(u, a.cosBeta)));
    const __m128 footY = _mm256_cvtpd_ps(_mm256_add_pd(a.cyd, _mm256_mul_pd(u, a.sinBeta)));
    const __m256d ddx = _mm256_sub_pd(_mm256_cvtepi32_pd(px), _mm256_cvtps_pd(footX));
    const __m256d ddy = _mm256_sub_pd(_mm256_cvtepi32_pd(py), _mm256_cvtps_pd(footY));
    return FootLanes{footX, footY,
                     _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ddx, ddx), _mm256_mul_pd(ddy, ddy)))),
                     _mm_sub_epi32(_mm_cvttps_epi32(footX), px), _mm_sub_epi32(_mm_cvttps_epi32(footY), py)};
}

// The memo's slots of four keys: DirectionCache::Slot with the vector's own instructions.
struct SlotLanes {
    __m128i hashX, hashY, shift;
};

__attribute__((target("avx2"), always_inline)) inline SlotLanes SlotLanesOf(const DirectionCache& cache) {
    return SlotLanes{_mm_set1_epi32(static_cast<int32_t>(cache.HashX())), _mm_set1_epi32(static_cast<int32_t>(cache.HashY())),
                     _mm_cvtsi32_si128(cache.Shift())};
}

__attribute__((target("avx2"), always_inline)) inline __m128i SlotsOf(const SlotLanes& h, __m128i dx, __m128i dy) {
    return _mm_srl_epi32(_mm_add_epi32(_mm_mullo_epi32(dx, h.hashX), _mm_mullo_epi32(dy, h.hashY)), h.shift);
}

// The memoised turn of one lane: its entry when the entry holds its key, else the memo's Get.
__attribute__((always_inline)) inline DirectionTurn TurnOf(DirectionCache& cache, const DirectionCache::Entry* entries,
                                                           int32_t slot, int32_t dx, int32_t dy) {
    const DirectionCache::Entry& e = entries[slot];
    if (e.key == DirectionCache::Key(dx, dy)) [[likely]] {
        return DirectionTurn{e.cosine, e.sine};
    }
    return cache.Get(dx, dy);
}

// The four mirrors from their feet, distances and turns: MirrorFromFoot lane by lane.
struct MirrorLanes {
    __m128 x, y;
};

__attribute__((target("avx2"), always_inline)) inline MirrorLanes MirrorsOf(__m128 footX, __m128 footY, __m128 distance,
                                                                            const DirectionTurn (&turns)[stepLanes]) {
    const __m256d cosines = _mm256_setr_pd(turns[0].cosine, turns[1].cosine, turns[2].cosine, turns[3].cosine);
    const __m256d sines = _mm256_setr_pd(turns[0].sine, turns[1].sine, turns[2].sine, turns[3].sine);
    const __m256d d = _mm256_cvtps_pd(distance);
    return MirrorLanes{_mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(footX), _mm256_mul_pd(d, cosines))),
                       _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(footY), _mm256_mul_pd(d, sines)))};
}

// The mask's 32-bit word that holds column x of row y, in EdgePlane's blocks of eight rows:
// (y / 8 * WordsPerRow() + x / 64) * 16 + y % 8 * 2 + x / 32 % 2, with blockWords = 16 * WordsPerRow().
static_assert(EdgePlane::rowsPerBlock == 8, "the word index below is for blocks of eight rows");

__attribute__((target("avx2"), always_inline)) inline __m128i MaskWordIndex(__m128i x, __m128i y, __m128i blockWords) {
    const __m128i row =
        _mm_add_epi32(_mm_mullo_epi32(_mm_srli_epi32(y, 3), blockWords), _mm_slli_epi32(_mm_and_si128(y, _mm_set1_epi32(7)), 1));
    return _mm_add_epi32(
        row, _mm_add_epi32(_mm_slli_epi32(_mm_srli_epi32(x, 6), 4), _mm_and_si128(_mm_srli_epi32(x, 5), _mm_set1_epi32(1))));
}

__attribute__((target("avx2"), always_inline)) inline __m256i MaskWordIndex(__m256i x, __m256i y, __m256i blockWords) {
    const __m256i row = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 3), blockWords),
                                         _mm256_slli_epi32(_mm256_and_si256(y, _mm256_set1_epi32(7)), 1));
    return _mm256_add_epi32(row, _mm256_add_epi32(_mm256_slli_epi32(_mm256_srli_epi32(x, 6), 4),
                                                  _mm256_and_si256(_mm256_srli_epi32(x, 5), _mm256_set1_epi32(1))));
}

// The edge mask read as 32-bit words (MaskWordIndex); column x is bit x % 32 of its word.
struct MaskLanes {
    const unsigned char* mask;
    __m128 zero, side;
    __m128i rows, words, bitInWord, one;  // words: blockWords of MaskWordIndex
};

__attribute__((target("avx2"), always_inline)) inline MaskLanes MaskLanesOf(const AnalysisState& s) {
    return MaskLanes{reinterpret_cast<const unsigned char*>(s.edge.Words()),
                     _mm_setzero_ps(),
                     _mm_set1_ps(static_cast<float>(s.side)),
                     _mm_set1_epi32(s.edge.MaskRows()),
                     _mm_set1_epi32(static_cast<int32_t>(2 * EdgePlane::rowsPerBlock * s.edge.WordsPerRow())),
                     _mm_set1_epi32(31),
                     _mm_set1_epi32(1)};
}

// What the four mirrors found, as lane bits: hits (inside the square, on an edge point), misses
// (inside, not on one) and the lanes whose mirror lies inside the square and the mask's rows.
struct MirrorTest {
    int hits, misses, inMask, inside;
};

__attribute__((target("avx2"), always_inline)) inline MirrorTest TestMirrors(const MaskLanes& m, MirrorLanes mirror) {
    // One 32-bit word of the mask, read without breaking the 64-bit words' type.
    const auto maskWord = [&m](int32_t index) {
        int32_t word;
        std::memcpy(&word, m.mask + static_cast<size_t>(index) * sizeof(word), sizeof(word));
        return word;
    };
    // Bounds on the untruncated coordinates, all four strict (false for NaN, like the scalar test).
    const __m128 insideX = _mm_and_ps(_mm_cmp_ps(mirror.x, m.zero, _CMP_GT_OQ), _mm_cmp_ps(mirror.x, m.side, _CMP_LT_OQ));
    const __m128 insideY = _mm_and_ps(_mm_cmp_ps(mirror.y, m.zero, _CMP_GT_OQ), _mm_cmp_ps(mirror.y, m.side, _CMP_LT_OQ));
    const __m128i inside = _mm_castps_si128(_mm_and_ps(insideX, insideY));
    // Lanes inside the square but below the mask's rows are misses; lanes outside read word 0 (and
    // are then not counted).
    const __m128i column = _mm_cvttps_epi32(mirror.x);
    const __m128i row = _mm_cvttps_epi32(mirror.y);
    const __m128i inMask = _mm_and_si128(inside, _mm_cmpgt_epi32(m.rows, row));
    alignas(16) int32_t words[stepLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_and_si128(MaskWordIndex(column, row, m.words), inMask));
    const __m128i word = _mm_setr_epi32(maskWord(words[0]), maskWord(words[1]), maskWord(words[2]), maskWord(words[3]));
    const __m128i bit = _mm_and_si128(_mm_srlv_epi32(word, _mm_and_si128(column, m.bitInWord)), m.one);
    const __m128i isEdge = _mm_and_si128(_mm_cmpeq_epi32(bit, m.one), inMask);
    return MirrorTest{_mm_movemask_ps(_mm_castsi128_ps(isEdge)),
                      _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(isEdge, inside))),
                      _mm_movemask_ps(_mm_castsi128_ps(inMask)), _mm_movemask_ps(_mm_castsi128_ps(inside))};
}

#endif  // ZORVA_AVX2_BUILT
