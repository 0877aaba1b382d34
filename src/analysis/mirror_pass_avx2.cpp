// The scoring pass four points at a time with AVX2. Each lane goes through the same double operations
// as FootOnAxis and MirrorFromFoot, in the same order (division and square root are correctly rounded
// at every width; no multiply-add is ever fused), so it gives the scalar loop's bits.
#include "vector_level.h"

#if ZORVA_AVX2_BUILT  // the vector files build on x86-64 only

#include <immintrin.h>

#include "mirror_pass_internal.h"
#include "mirror_step_avx2.h"
#include "pass_bound.h"

// Four tested points (list indices k, k + 2, k + 4, k + 6) per step, through the same double
// operations as FootOnAxis and MirrorFromFoot: integer differences first, true division and square
// root, every stored value rounded to a float where the scalar code rounds it. Only for the cases whose
// foot lies on the axis (general and line one vertical). Returns where the scalar pass must carry on,
// or that the pass stopped.
__attribute__((target("avx2"))) PassTally StartPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best,
                                                        const PassLimit& limit, DirectionCache& cache) {
    const AxisLanes lanes = AxisLanesOf(axis);
    const MaskLanes maskLanes = MaskLanesOf(s);
    const SlotLanes slotLanes = SlotLanesOf(cache);
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const int32_t* edgeX = s.edgeX.data();
    const int32_t* edgeY = s.edgeY.data();
    const DirectionCache::Entry* entries = cache.Entries();
    const size_t listSize = s.edgeX.size();

    // Points whose mirrors surely fall outside the region (MirrorSurelyOutside, the same operations) are skipped four at a time.
    const bool footIsExact = FootIsExact(axis);
    const RegionLanes region = RegionLanesOf(SkipRegionFor(s.side, s.edge.MaskRows(), limit.cannotWin));

    PassTally t;
    int32_t k = 0;
    // Whether the next step is worth the skip's test: only after a step whose mirrors all fell outside
    // the region.
    // Points mirror outside in runs (whole stretches of columns), and where they mirror inside the
    // test would only ever fail.
    bool mayBeOutside = true;
    // Eight list entries are loaded per step; the lists have room for side^2 entries, so the loads stay
    // inside them while k + 8 <= their size.
    for (; k + 6 <= s.lastEdge && static_cast<size_t>(k) + 8 <= listSize; k += 2 * stepLanes) {
        const __m128i px = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edgeX + k)), evenLanes));
        const __m128i py = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edgeY + k)), evenLanes));
        if (footIsExact && mayBeOutside && SurelyOutsideLanes(TrueMirrorsOf(lanes, px, py), region) == 0xF) {
            if (EndsAfterSkippedStep(s, limit, best, k + 2 * stepLanes, t)) {
                return t;
            }
            continue;
        }
        const FootLanes feet = FeetOf(lanes, px, py);
        // The memoised directions, slot by slot (vector gathers are slower than four loads here).
        alignas(16) int32_t slots[stepLanes];
        alignas(16) int32_t dxs[stepLanes];
        alignas(16) int32_t dys[stepLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(slots), SlotsOf(slotLanes, feet.dx, feet.dy));
        _mm_store_si128(reinterpret_cast<__m128i*>(dxs), feet.dx);
        _mm_store_si128(reinterpret_cast<__m128i*>(dys), feet.dy);
        // Lane by lane into registers: four narrow stores read back as one wide load would stall.
        const DirectionTurn turns[stepLanes] = {
            TurnOf(cache, entries, slots[0], dxs[0], dys[0]), TurnOf(cache, entries, slots[1], dxs[1], dys[1]),
            TurnOf(cache, entries, slots[2], dxs[2], dys[2]), TurnOf(cache, entries, slots[3], dxs[3], dys[3])};
        const MirrorTest test = TestMirrors(maskLanes, MirrorsOf(feet.footX, feet.footY, feet.distance, turns));
        mayBeOutside = (limit.cannotWin ? test.inMask : test.inside) == 0;
        if (TallyVectorStep(s, limit, best, stepLanes, test.hits, test.misses, k + 2 * stepLanes, t)) {
            return t;
        }
    }
    t.next = k;
    return t;
}

#endif  // ZORVA_AVX2_BUILT
