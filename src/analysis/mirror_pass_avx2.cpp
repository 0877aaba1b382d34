// The scoring pass four points at a time with AVX2. Each lane goes through the same double operations
// as FootOnAxis and MirrorFromFoot, in the same order (division and square root are correctly rounded
// at every width; no multiply-add is ever fused), so it gives the scalar loop's bits.
#include <bit>
#include <cstring>
#include <immintrin.h>

#include "mirror_pass_internal.h"
#include "pass_bound.h"

namespace {

constexpr int32_t vectorLanes = 4;

}  // namespace

// Four tested points (list indices k, k + 2, k + 4, k + 6) per step, through the same double
// operations as FootOnAxis and MirrorFromFoot: integer differences first, true division and square
// root, every stored value rounded to a float where the scalar code rounds it. Only for the cases whose
// foot lies on the axis (general and line one vertical). Returns where the scalar pass must carry on,
// or that the pass stopped.
__attribute__((target("avx2"))) PassTally StartPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best,
                                                       const PassLimit& limit, DirectionCache& cache) {
    const bool vertical = axis.footCase == FootCase::lineOneVertical;
    const __m128i cx = _mm_set1_epi32(axis.cx);
    const __m128i cy = _mm_set1_epi32(axis.cy);
    const __m256d cxd = _mm256_set1_pd(static_cast<double>(axis.cx));
    const __m256d cyd = _mm256_set1_pd(static_cast<double>(axis.cy));
    const __m256d tanAlpha = _mm256_set1_pd(axis.tanAlpha);
    const __m256d divisor = _mm256_set1_pd(vertical ? axis.cosBeta : axis.denominator);
    const __m256d cosBeta = _mm256_set1_pd(axis.cosBeta);
    const __m256d sinBeta = _mm256_set1_pd(axis.sinBeta);
    const __m128 zero = _mm_setzero_ps();
    const __m128 sideF = _mm_set1_ps(static_cast<float>(s.side));
    // The edge mask read as 32-bit words: row y starts at word y * maskWords, column x is bit x % 32 of
    // its word x / 32.
    const __m128i maskRows = _mm_set1_epi32(s.edge.MaskRows());
    const __m128i maskWords = _mm_set1_epi32(static_cast<int32_t>(2 * s.edge.WordsPerRow()));
    const __m128i bitInWord = _mm_set1_epi32(31);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i hashX = _mm_set1_epi32(static_cast<int32_t>(cache.HashX()));
    const __m128i hashY = _mm_set1_epi32(static_cast<int32_t>(cache.HashY()));
    const __m128i shift = _mm_cvtsi32_si128(cache.Shift());
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const int32_t* edgeX = s.edgeX.data();
    const int32_t* edgeY = s.edgeY.data();
    const unsigned char* mask = reinterpret_cast<const unsigned char*>(s.edge.Words());
    // One 32-bit word of the mask, read without breaking the 64-bit words' type.
    const auto maskWord = [mask](int32_t index) {
        int32_t word;
        std::memcpy(&word, mask + static_cast<size_t>(index) * sizeof(word), sizeof(word));
        return word;
    };
    const DirectionCache::Entry* entries = cache.Entries();
    const size_t listSize = s.edgeX.size();

    // Points whose mirrors surely fall outside the region (MirrorSurelyOutside, the same operations) are skipped four at a time.
    const bool footIsExact = FootIsExact(axis);
    const SkipRegion region = SkipRegionFor(s.side, s.edge.MaskRows(), limit.cannotWin);
    const __m256d low = _mm256_set1_pd(region.low);
    const __m256d highX = _mm256_set1_pd(region.highX);
    const __m256d highY = _mm256_set1_pd(region.highY);

    PassTally t;
    int32_t k = 0;
    // Whether the next step is worth the skip's test: only after a step whose mirrors all fell outside
    // the region.
    // Points mirror outside in runs (whole stretches of columns), and where they mirror inside the
    // test would only ever fail.
    bool mayBeOutside = true;
    // Eight list entries are loaded per step; the lists have room for side^2 entries, so the loads stay
    // inside them while k + 8 <= their size.
    for (; k + 6 <= s.lastEdge && static_cast<size_t>(k) + 8 <= listSize; k += 2 * vectorLanes) {
        const __m128i px = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edgeX + k)), evenLanes));
        const __m128i py = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edgeY + k)), evenLanes));
        if (footIsExact && mayBeOutside) {
            // Where the true mirror images lie: C + 2 ((P - C) . a) a - (P - C), a the axis direction.
            const __m256d rx = _mm256_cvtepi32_pd(_mm_sub_epi32(px, cx));
            const __m256d ry = _mm256_cvtepi32_pd(_mm_sub_epi32(py, cy));
            const __m256d along = _mm256_add_pd(_mm256_mul_pd(rx, cosBeta), _mm256_mul_pd(ry, sinBeta));
            const __m256d twice = _mm256_add_pd(along, along);
            const __m256d trueX = _mm256_add_pd(cxd, _mm256_sub_pd(_mm256_mul_pd(twice, cosBeta), rx));
            const __m256d trueY = _mm256_add_pd(cyd, _mm256_sub_pd(_mm256_mul_pd(twice, sinBeta), ry));
            const __m256d outside = _mm256_or_pd(
                _mm256_or_pd(_mm256_cmp_pd(trueX, low, _CMP_LT_OQ), _mm256_cmp_pd(trueX, highX, _CMP_GT_OQ)),
                _mm256_or_pd(_mm256_cmp_pd(trueY, low, _CMP_LT_OQ), _mm256_cmp_pd(trueY, highY, _CMP_GT_OQ)));
            if (_mm256_movemask_pd(outside) == 0xF) {
                if (EndsAfterSkippedStep(s, limit, best, k + 2 * vectorLanes, t)) {
                    return t;
                }
                continue;
            }
        }
        const __m256d numerator =
            vertical ? _mm256_cvtepi32_pd(_mm_sub_epi32(px, cx))
                     : _mm256_add_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(py, cy)),
                                     _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(cx, px)), tanAlpha));
        const __m256d u = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(numerator, divisor)));
        const __m128 footX = _mm256_cvtpd_ps(_mm256_add_pd(cxd, _mm256_mul_pd(u, cosBeta)));
        const __m128 footY = _mm256_cvtpd_ps(_mm256_add_pd(cyd, _mm256_mul_pd(u, sinBeta)));
        const __m128i dx = _mm_sub_epi32(_mm_cvttps_epi32(footX), px);
        const __m128i dy = _mm_sub_epi32(_mm_cvttps_epi32(footY), py);
        const __m256d footXd = _mm256_cvtps_pd(footX);
        const __m256d footYd = _mm256_cvtps_pd(footY);
        const __m256d ddx = _mm256_sub_pd(_mm256_cvtepi32_pd(px), footXd);
        const __m256d ddy = _mm256_sub_pd(_mm256_cvtepi32_pd(py), footYd);
        const __m256d distance = _mm256_cvtps_pd(
            _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ddx, ddx), _mm256_mul_pd(ddy, ddy)))));

        // The memoised directions, slot by slot (vector gathers are slower than four loads here).
        alignas(16) int32_t slots[vectorLanes];
        alignas(16) int32_t dxs[vectorLanes];
        alignas(16) int32_t dys[vectorLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(slots),
                        _mm_srl_epi32(_mm_add_epi32(_mm_mullo_epi32(dx, hashX), _mm_mullo_epi32(dy, hashY)), shift));
        _mm_store_si128(reinterpret_cast<__m128i*>(dxs), dx);
        _mm_store_si128(reinterpret_cast<__m128i*>(dys), dy);
        // Lane by lane into registers: four narrow stores read back as one wide load would stall.
        const auto turnOf = [&](int lane) {
            const DirectionCache::Entry& e = entries[slots[lane]];
            if (e.key == DirectionCache::Key(dxs[lane], dys[lane])) [[likely]] {
                return DirectionTurn{e.cosine, e.sine};
            }
            return cache.Get(dxs[lane], dys[lane]);
        };
        const DirectionTurn t0 = turnOf(0);
        const DirectionTurn t1 = turnOf(1);
        const DirectionTurn t2 = turnOf(2);
        const DirectionTurn t3 = turnOf(3);
        const __m256d cosines = _mm256_setr_pd(t0.cosine, t1.cosine, t2.cosine, t3.cosine);
        const __m256d sines = _mm256_setr_pd(t0.sine, t1.sine, t2.sine, t3.sine);
        const __m128 mirrorX = _mm256_cvtpd_ps(_mm256_add_pd(footXd, _mm256_mul_pd(distance, cosines)));
        const __m128 mirrorY = _mm256_cvtpd_ps(_mm256_add_pd(footYd, _mm256_mul_pd(distance, sines)));

        // Bounds on the untruncated coordinates, all four strict (false for NaN, like the scalar test).
        const __m128 insideX = _mm_and_ps(_mm_cmp_ps(mirrorX, zero, _CMP_GT_OQ), _mm_cmp_ps(mirrorX, sideF, _CMP_LT_OQ));
        const __m128 insideY = _mm_and_ps(_mm_cmp_ps(mirrorY, zero, _CMP_GT_OQ), _mm_cmp_ps(mirrorY, sideF, _CMP_LT_OQ));
        const __m128i inside = _mm_castps_si128(_mm_and_ps(insideX, insideY));
        // Lanes inside the square but below the mask's rows are misses; lanes outside read word 0 (and
        // are then not counted).
        const __m128i column = _mm_cvttps_epi32(mirrorX);
        const __m128i row = _mm_cvttps_epi32(mirrorY);
        const __m128i inMask = _mm_and_si128(inside, _mm_cmpgt_epi32(maskRows, row));
        alignas(16) int32_t words[vectorLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(words),
                        _mm_and_si128(_mm_add_epi32(_mm_mullo_epi32(row, maskWords), _mm_srli_epi32(column, 5)), inMask));
        const __m128i word = _mm_setr_epi32(maskWord(words[0]), maskWord(words[1]), maskWord(words[2]), maskWord(words[3]));
        const __m128i bit = _mm_and_si128(_mm_srlv_epi32(word, _mm_and_si128(column, bitInWord)), one);
        const __m128i isEdge = _mm_and_si128(_mm_cmpeq_epi32(bit, one), inMask);
        const int hitLanes = _mm_movemask_ps(_mm_castsi128_ps(isEdge));
        const int missLanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(isEdge, inside)));
        mayBeOutside = _mm_movemask_ps(_mm_castsi128_ps(limit.cannotWin ? inMask : inside)) == 0;
        if (TallyVectorStep(s, limit, best, vectorLanes, hitLanes, missLanes, k + 2 * vectorLanes, t)) {
            return t;
        }
    }
    t.next = k;
    return t;
}

