// The scoring pass eight points at a time with AVX-512: the AVX2 loop at twice the width, the doubles
// in 512-bit registers, the floats and integers in 256-bit ones, the memo and the edge grid read with
// gathers. The same operations on the same inputs as the scalar code, lane by lane.
#include <bit>
#include <immintrin.h>

#include "mirror_pass_internal.h"
#include "mirror_step_avx2.h"
#include "pass_bound.h"

// GCC 12's AVX-512 headers build some results from a deliberately undefined register, which it then
// reports as maybe uninitialised; nothing here reads an undefined lane.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The AVX2 step at twice the width: eight tested points (list indices k to k + 14) per step, the
// doubles in 512-bit registers, the floats and integers in 256-bit ones, the memo and the edge grid
// read with gathers. The same operations on the same inputs as the scalar code, lane by lane.
__attribute__((target("avx2,avx512f"))) PassTally StartPassAvx512(const AnalysisState& s, const ReflectionAxis& axis,
                                                                 int32_t best, const PassLimit& limit, DirectionCache& cache) {
    constexpr int32_t lanes = 8;
    const bool vertical = axis.footCase == FootCase::lineOneVertical;
    const __m256i cx = _mm256_set1_epi32(axis.cx);
    const __m256i cy = _mm256_set1_epi32(axis.cy);
    const __m512d cxd = _mm512_set1_pd(static_cast<double>(axis.cx));
    const __m512d cyd = _mm512_set1_pd(static_cast<double>(axis.cy));
    const __m512d tanAlpha = _mm512_set1_pd(axis.tanAlpha);
    const __m512d divisor = _mm512_set1_pd(vertical ? axis.cosBeta : axis.denominator);
    const __m512d cosBeta = _mm512_set1_pd(axis.cosBeta);
    const __m512d sinBeta = _mm512_set1_pd(axis.sinBeta);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 sideF = _mm256_set1_ps(static_cast<float>(s.side));
    const __m256i maskRows = _mm256_set1_epi32(s.edge.MaskRows());
    const __m256i blockWords = _mm256_set1_epi32(static_cast<int32_t>(2 * EdgePlane::rowsPerBlock * s.edge.WordsPerRow()));
    const __m256i bitInWord = _mm256_set1_epi32(31);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i hashX = _mm256_set1_epi32(static_cast<int32_t>(cache.HashX()));
    const __m256i hashY = _mm256_set1_epi32(static_cast<int32_t>(cache.HashY()));
    const __m128i shift = _mm_cvtsi32_si128(cache.Shift());
    const __m512i evenLanes = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const int32_t* edgeX = s.edgeX.data();
    const int32_t* edgeY = s.edgeY.data();
    const int* mask = reinterpret_cast<const int*>(s.edge.Words());
    const double* entries = reinterpret_cast<const double*>(cache.Entries());
    const size_t listSize = s.edgeX.size();
    // Points whose mirrors surely fall outside the region (MirrorSurelyOutside, the same operations) are skipped eight at a time.
    const bool footIsExact = FootIsExact(axis);
    const SkipRegion region = SkipRegionFor(s.side, s.edge.MaskRows(), limit.cannotWin);
    const __m512d low = _mm512_set1_pd(region.low);
    const __m512d highX = _mm512_set1_pd(region.highX);
    const __m512d highY = _mm512_set1_pd(region.highY);

    PassTally t;
    int32_t k = 0;
    // The skip's test only after a step whose mirrors all fell outside, as in the AVX2 loop.
    bool mayBeOutside = true;
    for (; k + 2 * (lanes - 1) <= s.lastEdge && static_cast<size_t>(k) + 2 * lanes <= listSize; k += 2 * lanes) {
        const __m256i px = _mm512_castsi512_si256(_mm512_permutexvar_epi32(evenLanes, _mm512_loadu_si512(edgeX + k)));
        const __m256i py = _mm512_castsi512_si256(_mm512_permutexvar_epi32(evenLanes, _mm512_loadu_si512(edgeY + k)));
        const __m512d pxd = _mm512_cvtepi32_pd(px);
        const __m512d pyd = _mm512_cvtepi32_pd(py);
        if (footIsExact && mayBeOutside) {
            const __m512d rx = _mm512_cvtepi32_pd(_mm256_sub_epi32(px, cx));
            const __m512d ry = _mm512_cvtepi32_pd(_mm256_sub_epi32(py, cy));
            const __m512d along = _mm512_add_pd(_mm512_mul_pd(rx, cosBeta), _mm512_mul_pd(ry, sinBeta));
            const __m512d twice = _mm512_add_pd(along, along);
            const __m512d trueX = _mm512_add_pd(cxd, _mm512_sub_pd(_mm512_mul_pd(twice, cosBeta), rx));
            const __m512d trueY = _mm512_add_pd(cyd, _mm512_sub_pd(_mm512_mul_pd(twice, sinBeta), ry));
            const __mmask8 outside = _mm512_cmp_pd_mask(trueX, low, _CMP_LT_OQ) | _mm512_cmp_pd_mask(trueX, highX, _CMP_GT_OQ) |
                                     _mm512_cmp_pd_mask(trueY, low, _CMP_LT_OQ) | _mm512_cmp_pd_mask(trueY, highY, _CMP_GT_OQ);
            if (outside == 0xFF) {
                if (EndsAfterSkippedStep(s, limit, best, k + 2 * lanes, t)) {
                    return t;
                }
                continue;
            }
        }
        const __m512d numerator =
            vertical ? _mm512_cvtepi32_pd(_mm256_sub_epi32(px, cx))
                     : _mm512_add_pd(_mm512_cvtepi32_pd(_mm256_sub_epi32(py, cy)),
                                     _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_sub_epi32(cx, px)), tanAlpha));
        const __m512d u = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_div_pd(numerator, divisor)));
        const __m256 footX = _mm512_cvtpd_ps(_mm512_add_pd(cxd, _mm512_mul_pd(u, cosBeta)));
        const __m256 footY = _mm512_cvtpd_ps(_mm512_add_pd(cyd, _mm512_mul_pd(u, sinBeta)));
        const __m256i dx = _mm256_sub_epi32(_mm256_cvttps_epi32(footX), px);
        const __m256i dy = _mm256_sub_epi32(_mm256_cvttps_epi32(footY), py);
        const __m512d footXd = _mm512_cvtps_pd(footX);
        const __m512d footYd = _mm512_cvtps_pd(footY);
        const __m512d ddx = _mm512_sub_pd(pxd, footXd);
        const __m512d ddy = _mm512_sub_pd(pyd, footYd);
        const __m512d distance =
            _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(ddx, ddx), _mm512_mul_pd(ddy, ddy)))));

        const __m256i slot = _mm256_srl_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dx, hashX), _mm256_mullo_epi32(dy, hashY)), shift);
        const __m256i slot3 = _mm256_add_epi32(slot, _mm256_add_epi32(slot, slot));
        const __m512i key = _mm512_or_si512(_mm512_slli_epi64(_mm512_cvtepu32_epi64(dx), 32), _mm512_cvtepu32_epi64(dy));
        const __m512i stored = _mm512_i32gather_epi64(slot3, entries, 8);
        __mmask8 found = _mm512_cmpeq_epi64_mask(stored, key);
        if (found != 0xFF) {
            // Fill the missing lanes' slots, then look again: two lanes of one step may share a slot,
            // and then they go lane by lane.
            alignas(32) int32_t dxs[lanes];
            alignas(32) int32_t dys[lanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(dxs), dx);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dys), dy);
            for (unsigned missing = static_cast<unsigned>(~found) & 0xFFu; missing != 0; missing &= missing - 1) {
                const int lane = std::countr_zero(missing);
                cache.Get(dxs[lane], dys[lane]);
            }
            found = _mm512_cmpeq_epi64_mask(_mm512_i32gather_epi64(slot3, entries, 8), key);
        }
        __m512d cosines;
        __m512d sines;
        if (found == 0xFF) [[likely]] {
            cosines = _mm512_i32gather_pd(slot3, entries + 1, 8);
            sines = _mm512_i32gather_pd(slot3, entries + 2, 8);
        } else {
            alignas(32) int32_t dxs[lanes];
            alignas(32) int32_t dys[lanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(dxs), dx);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dys), dy);
            alignas(64) double cosineLanes[lanes];
            alignas(64) double sineLanes[lanes];
            for (int lane = 0; lane < lanes; ++lane) {
                const DirectionTurn turn = cache.Get(dxs[lane], dys[lane]);
                cosineLanes[lane] = turn.cosine;
                sineLanes[lane] = turn.sine;
            }
            cosines = _mm512_load_pd(cosineLanes);
            sines = _mm512_load_pd(sineLanes);
        }
        const __m256 mirrorX = _mm512_cvtpd_ps(_mm512_add_pd(footXd, _mm512_mul_pd(distance, cosines)));
        const __m256 mirrorY = _mm512_cvtpd_ps(_mm512_add_pd(footYd, _mm512_mul_pd(distance, sines)));

        const __m256 insideX = _mm256_and_ps(_mm256_cmp_ps(mirrorX, zero, _CMP_GT_OQ), _mm256_cmp_ps(mirrorX, sideF, _CMP_LT_OQ));
        const __m256 insideY = _mm256_and_ps(_mm256_cmp_ps(mirrorY, zero, _CMP_GT_OQ), _mm256_cmp_ps(mirrorY, sideF, _CMP_LT_OQ));
        const __m256i inside = _mm256_castps_si256(_mm256_and_ps(insideX, insideY));
        // The edge mask as 32-bit words, as in the AVX2 step; lanes below the mask's rows are misses.
        const __m256i column = _mm256_cvttps_epi32(mirrorX);
        const __m256i row = _mm256_cvttps_epi32(mirrorY);
        const __m256i inMask = _mm256_and_si256(inside, _mm256_cmpgt_epi32(maskRows, row));
        const __m256i wordIndex =
            _mm256_and_si256(MaskWordIndex(column, row, blockWords), inMask);
        const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), mask, wordIndex, inMask, 4);
        const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(column, bitInWord)), one);
        const __m256i isEdge = _mm256_and_si256(_mm256_cmpeq_epi32(bit, one), inMask);
        const int hitLanes = _mm256_movemask_ps(_mm256_castsi256_ps(isEdge));
        const int missLanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(isEdge, inside)));
        mayBeOutside = _mm256_movemask_ps(_mm256_castsi256_ps(limit.cannotWin ? inMask : inside)) == 0;
        if (TallyVectorStep(s, limit, best, lanes, hitLanes, missLanes, k + 2 * lanes, t)) {
            return t;
        }
    }
    t.next = k;
    return t;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

