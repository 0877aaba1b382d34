// The scoring pass: mirror every second edge point across a fixed axis and count the mirrors that land
// on edge points, stopping once the pass can no longer beat `best`. Per point only the foot, the
// distance and the mirror are computed; the axis's trigonometry is hoisted and the direction memoised.
// On processors with AVX2 four points go through the same double operations side by side (division
// and square root are correctly rounded at every width, and no multiply-add is ever fused), so the
// vector path gives the scalar path's bits. It is chosen at run time; the build stays plain x86-64.
#include "mirror_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <immintrin.h>

#include "cpu_features.h"

namespace {

// How far a pass got: the counts so far, the next list index to test, and whether the early stop fired.
struct PassTally {
    int32_t hits = 0;
    int32_t misses = 0;
    int32_t next = 0;
    bool stopped = false;
};

// The search's own stop (PassStop::cannotWin): true once even a hit for every untested point that can
// still land inside the square would leave the pass at or below `best`. `next` is the list index of the
// first untested point. Hits plus possible hits never grow, so once true it stays true.
struct PassLimit {
    bool cannotWin = false;
    const int32_t* possibleFromColumn = nullptr;  // see PossibleHitsFromColumn; may be absent
};

bool CannotWin(const AnalysisState& s, const PassLimit& limit, int32_t hits, int32_t next, int32_t best) {
    if (!limit.cannotWin) {
        return false;
    }
    int32_t possible = s.lastEdge / 2 + 1 - next / 2;
    if (limit.possibleFromColumn != nullptr && next <= s.lastEdge) {
        possible = std::min(possible, limit.possibleFromColumn[s.edgeX[static_cast<size_t>(next)]]);
    }
    return hits + possible <= best;
}

PointF MirrorCached(const ReflectionAxis& axis, int32_t px, int32_t py, DirectionCache& cache) {
    if (axis.footCase == FootCase::parallel) {
        return PointF{static_cast<float>(px), static_cast<float>(py)};
    }
    const PointF foot = FootOnAxis(axis, px, py);
    const int32_t footX = static_cast<int32_t>(foot.x);
    const int32_t footY = static_cast<int32_t>(foot.y);
    return MirrorFromFoot(px, py, foot, cache.Get(footX - px, footY - py));
}

// Tests the points from tally.next on, one at a time, in list order.
void FinishPass(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, const PassLimit& limit, DirectionCache& cache,
                PassTally& t) {
    const int32_t reachable = s.lastEdge / 2;
    const float side = static_cast<float>(s.side);
    for (int32_t k = t.next; k <= s.lastEdge; k += 2) {
        const PointF m = MirrorCached(axis, s.edgeX[static_cast<size_t>(k)], s.edgeY[static_cast<size_t>(k)], cache);
        // Bounds on the untruncated coordinates, all four strict.
        if (m.x > 0.0f && m.x < side && m.y > 0.0f && m.y < side) {
            if (s.edge.At(static_cast<int32_t>(m.x), static_cast<int32_t>(m.y)) > edgeThreshold) {
                ++t.hits;
            } else {
                ++t.misses;
            }
        }
        if (reachable - t.misses < best || CannotWin(s, limit, t.hits, k + 2, best)) {
            t.stopped = true;
            return;
        }
    }
}

constexpr int32_t vectorLanes = 4;
// Pixels beyond the square that a true mirror image must lie for its computed mirror to be outside.
constexpr double outsideMargin = 4.0;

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
    const __m128i sideI = _mm_set1_epi32(s.side);
    const __m128i threshold = _mm_set1_epi32(edgeThreshold);
    const __m128i hashX = _mm_set1_epi32(static_cast<int32_t>(DirectionCache::hashX));
    const __m128i hashY = _mm_set1_epi32(static_cast<int32_t>(DirectionCache::hashY));
    const __m128i shift = _mm_cvtsi32_si128(cache.Shift());
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const int32_t reachable = s.lastEdge / 2;
    const int32_t* edgeX = s.edgeX.data();
    const int32_t* edgeY = s.edgeY.data();
    const int32_t* edge = s.edge.cells.data();
    const DirectionCache::Entry* entries = cache.Entries();
    const size_t listSize = s.edgeX.size();

    // Points whose mirrors surely fall outside the square are skipped four at a time. The computed
    // mirror lies within 2 * sqrt(2) pixels of the true mirror image: it goes the true distance from
    // the foot, but towards the truncated foot, whose direction from P is turned by less than the
    // pixel the truncation moves it. With the float roundings of the foot (well under a hundredth of
    // a pixel at any side the analysis takes) a margin of 4 pixels is safe. This needs a foot that is
    // the true perpendicular foot: the general case, or the vertical case of an exactly horizontal axis.
    const bool footIsExact = !vertical || axis.sinBeta == 0.0;
    const __m256d low = _mm256_set1_pd(-outsideMargin);
    const __m256d high = _mm256_set1_pd(static_cast<double>(s.side) + outsideMargin);

    PassTally t;
    int32_t k = 0;
    // Eight list entries are loaded per step; the lists have room for side^2 entries, so the loads stay
    // inside them while k + 8 <= their size.
    for (; k + 6 <= s.lastEdge && static_cast<size_t>(k) + 8 <= listSize; k += 2 * vectorLanes) {
        const __m128i px = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edgeX + k)), evenLanes));
        const __m128i py = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edgeY + k)), evenLanes));
        if (footIsExact) {
            // Where the true mirror images lie: C + 2 ((P - C) . a) a - (P - C), a the axis direction.
            const __m256d rx = _mm256_cvtepi32_pd(_mm_sub_epi32(px, cx));
            const __m256d ry = _mm256_cvtepi32_pd(_mm_sub_epi32(py, cy));
            const __m256d along = _mm256_add_pd(_mm256_mul_pd(rx, cosBeta), _mm256_mul_pd(ry, sinBeta));
            const __m256d twice = _mm256_add_pd(along, along);
            const __m256d trueX = _mm256_add_pd(cxd, _mm256_sub_pd(_mm256_mul_pd(twice, cosBeta), rx));
            const __m256d trueY = _mm256_add_pd(cyd, _mm256_sub_pd(_mm256_mul_pd(twice, sinBeta), ry));
            const __m256d outside = _mm256_or_pd(
                _mm256_or_pd(_mm256_cmp_pd(trueX, low, _CMP_LT_OQ), _mm256_cmp_pd(trueX, high, _CMP_GT_OQ)),
                _mm256_or_pd(_mm256_cmp_pd(trueY, low, _CMP_LT_OQ), _mm256_cmp_pd(trueY, high, _CMP_GT_OQ)));
            if (_mm256_movemask_pd(outside) == 0xF) {
                // Four points that are neither hit nor miss: the misses stay, the stops are tested as
                // after the fourth of them (had the exact stop held before, the pass would have ended).
                if (reachable - t.misses < best ||
                    CannotWin(s, limit, t.hits, k + 2 * vectorLanes, best)) {
                    t.stopped = true;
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
        // Lanes outside read cell 0 (and are then not counted).
        alignas(16) int32_t cells[vectorLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells),
                        _mm_and_si128(_mm_add_epi32(_mm_mullo_epi32(_mm_cvttps_epi32(mirrorX), sideI), _mm_cvttps_epi32(mirrorY)),
                                      inside));
        const __m128i value = _mm_setr_epi32(edge[cells[0]], edge[cells[1]], edge[cells[2]], edge[cells[3]]);
        const __m128i isEdge = _mm_cmpgt_epi32(value, threshold);
        const int hitLanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(isEdge, inside)));
        const int missLanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(isEdge, inside)));
        const int32_t stepMisses = std::popcount(static_cast<unsigned>(missLanes));
        // Misses only grow, so if the stop does not fire after the fourth point it fired after none.
        if (reachable - (t.misses + stepMisses) >= best) {
            t.hits += std::popcount(static_cast<unsigned>(hitLanes));
            t.misses += stepMisses;
            if (CannotWin(s, limit, t.hits, k + 2 * vectorLanes, best)) {
                t.stopped = true;
                return t;
            }
            continue;
        }
        for (int lane = 0; lane < vectorLanes; ++lane) {
            t.hits += (hitLanes >> lane) & 1;
            t.misses += (missLanes >> lane) & 1;
            if (reachable - t.misses < best) {
                t.stopped = true;
                return t;
            }
        }
    }
    t.next = k;
    return t;
}

// GCC 12's AVX-512 headers build some results from a deliberately undefined register, which it then
// reports as maybe uninitialised; nothing here reads an undefined lane.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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
    const __m256i sideI = _mm256_set1_epi32(s.side);
    const __m256i threshold = _mm256_set1_epi32(edgeThreshold);
    const __m256i hashX = _mm256_set1_epi32(static_cast<int32_t>(DirectionCache::hashX));
    const __m256i hashY = _mm256_set1_epi32(static_cast<int32_t>(DirectionCache::hashY));
    const __m128i shift = _mm_cvtsi32_si128(cache.Shift());
    const __m512i evenLanes = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const int32_t reachable = s.lastEdge / 2;
    const int32_t* edgeX = s.edgeX.data();
    const int32_t* edgeY = s.edgeY.data();
    const int32_t* edge = s.edge.cells.data();
    const double* entries = reinterpret_cast<const double*>(cache.Entries());
    const size_t listSize = s.edgeX.size();
    // See StartPassAvx2 for the margin and when the foot is the true one.
    const bool footIsExact = !vertical || axis.sinBeta == 0.0;
    const __m512d low = _mm512_set1_pd(-outsideMargin);
    const __m512d high = _mm512_set1_pd(static_cast<double>(s.side) + outsideMargin);

    PassTally t;
    int32_t k = 0;
    for (; k + 2 * (lanes - 1) <= s.lastEdge && static_cast<size_t>(k) + 2 * lanes <= listSize; k += 2 * lanes) {
        const __m256i px = _mm512_castsi512_si256(_mm512_permutexvar_epi32(evenLanes, _mm512_loadu_si512(edgeX + k)));
        const __m256i py = _mm512_castsi512_si256(_mm512_permutexvar_epi32(evenLanes, _mm512_loadu_si512(edgeY + k)));
        const __m512d pxd = _mm512_cvtepi32_pd(px);
        const __m512d pyd = _mm512_cvtepi32_pd(py);
        if (footIsExact) {
            const __m512d rx = _mm512_cvtepi32_pd(_mm256_sub_epi32(px, cx));
            const __m512d ry = _mm512_cvtepi32_pd(_mm256_sub_epi32(py, cy));
            const __m512d along = _mm512_add_pd(_mm512_mul_pd(rx, cosBeta), _mm512_mul_pd(ry, sinBeta));
            const __m512d twice = _mm512_add_pd(along, along);
            const __m512d trueX = _mm512_add_pd(cxd, _mm512_sub_pd(_mm512_mul_pd(twice, cosBeta), rx));
            const __m512d trueY = _mm512_add_pd(cyd, _mm512_sub_pd(_mm512_mul_pd(twice, sinBeta), ry));
            const __mmask8 outside = _mm512_cmp_pd_mask(trueX, low, _CMP_LT_OQ) | _mm512_cmp_pd_mask(trueX, high, _CMP_GT_OQ) |
                                     _mm512_cmp_pd_mask(trueY, low, _CMP_LT_OQ) | _mm512_cmp_pd_mask(trueY, high, _CMP_GT_OQ);
            if (outside == 0xFF) {
                if (reachable - t.misses < best ||
                    CannotWin(s, limit, t.hits, k + 2 * lanes, best)) {
                    t.stopped = true;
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
        __m512d cosines;
        __m512d sines;
        if (_mm512_cmpeq_epi64_mask(stored, key) == 0xFF) [[likely]] {
            cosines = _mm512_i32gather_pd(slot3, entries + 1, 8);
            sines = _mm512_i32gather_pd(slot3, entries + 2, 8);
        } else {
            // Lane by lane through the memo (two lanes may even share a slot).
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
        const __m256i cell = _mm256_and_si256(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(mirrorX), sideI), _mm256_cvttps_epi32(mirrorY)), inside);
        const __m256i value = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), edge, cell, inside, 4);
        const __m256i isEdge = _mm256_cmpgt_epi32(value, threshold);
        const int hitLanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(isEdge, inside)));
        const int missLanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(isEdge, inside)));
        const int32_t stepMisses = std::popcount(static_cast<unsigned>(missLanes));
        if (reachable - (t.misses + stepMisses) >= best) {
            t.hits += std::popcount(static_cast<unsigned>(hitLanes));
            t.misses += stepMisses;
            if (CannotWin(s, limit, t.hits, k + 2 * lanes, best)) {
                t.stopped = true;
                return t;
            }
            continue;
        }
        for (int lane = 0; lane < lanes; ++lane) {
            t.hits += (hitLanes >> lane) & 1;
            t.misses += (missLanes >> lane) & 1;
            if (reachable - t.misses < best) {
                t.stopped = true;
                return t;
            }
        }
    }
    t.next = k;
    return t;
}

#pragma GCC diagnostic pop

bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

}  // namespace

int32_t CountMirrorHitsAcross(const AnalysisState& s, const ReflectionAxis& axis, int32_t best, PassStop stop,
                              DirectionCache& cache, MirrorPassPath path, const int32_t* possibleFromColumn) {
    const PassLimit limit{stop == PassStop::cannotWin, stop == PassStop::cannotWin ? possibleFromColumn : nullptr};
    PassTally t;
    // A pass that cannot win from the start is not run at all; its count (0) is at most `best`.
    if (s.lastEdge >= 0 && CannotWin(s, limit, 0, 0, best)) {
        return 0;
    }
    const bool footOnAxis = axis.footCase == FootCase::general || axis.footCase == FootCase::lineOneVertical;
    if (path == MirrorPassPath::fastest && footOnAxis && HasAvx512()) {
        t = StartPassAvx512(s, axis, best, limit, cache);
    } else if (path != MirrorPassPath::scalar && footOnAxis && HasAvx2()) {
        t = StartPassAvx2(s, axis, best, limit, cache);
    }
    if (!t.stopped) {
        FinishPass(s, axis, best, limit, cache, t);
    }
    return t.hits;
}

bool FootIsExact(const ReflectionAxis& axis) {
    return axis.footCase == FootCase::general || (axis.footCase == FootCase::lineOneVertical && axis.sinBeta == 0.0);
}

std::vector<int32_t> ColumnStarts(const AnalysisState& s) {
    std::vector<int32_t> starts(static_cast<size_t>(s.side) + 1, s.lastEdge + 1);
    for (int32_t k = s.lastEdge; k >= 0; --k) {
        starts[static_cast<size_t>(s.edgeX[static_cast<size_t>(k)])] = k;
    }
    // Columns without points start where the next column with points does.
    for (int32_t x = s.side - 1; x >= 0; --x) {
        starts[static_cast<size_t>(x)] = std::min(starts[static_cast<size_t>(x)], starts[static_cast<size_t>(x) + 1]);
    }
    return starts;
}

namespace {

// The rows y (as doubles) where lo <= a + b y <= hi, intersected into [first, last].
void KeepRowsWhere(double a, double b, double lo, double hi, double& first, double& last) {
    if (b > 0.0) {
        first = std::max(first, (lo - a) / b);
        last = std::min(last, (hi - a) / b);
    } else if (b < 0.0) {
        first = std::max(first, (hi - a) / b);
        last = std::min(last, (lo - a) / b);
    } else if (a < lo || a > hi) {
        last = first - 1.0;
    }
}

// Sampled points (even list indices) among the indices [from, to).
int32_t SampledBetween(int32_t from, int32_t to) { return (to + 1) / 2 - (from + 1) / 2; }

}  // namespace

const int32_t* PossibleHitsFromColumn(const AnalysisState& s, const ReflectionAxis& axis, const std::vector<int32_t>& columnStarts,
                                      std::vector<int32_t>& possible) {
    if (!FootIsExact(axis) || s.side <= 0) {
        return nullptr;
    }
    possible.assign(static_cast<size_t>(s.side) + 1, 0);
    // The true mirror image of (x, y) is affine in y for a fixed column x:
    //   X = ax + bx y, Y = ay + by y (C + 2 ((P - C) . a) a - (P - C), a = (cos, sin) of the axis).
    // A computed mirror can only be inside when the true one lies within outsideMargin of the square;
    // the row range is widened by one more row against the rounding of this arithmetic.
    const double c = axis.cosBeta;
    const double sn = axis.sinBeta;
    const double lo = -outsideMargin;
    const double hi = static_cast<double>(s.side) + outsideMargin;
    const int32_t lastRow = s.side - 1;
    for (int32_t x = s.side - 1; x >= 0; --x) {
        int32_t count = 0;
        const int32_t from = columnStarts[static_cast<size_t>(x)];
        const int32_t to = columnStarts[static_cast<size_t>(x) + 1];
        if (from < to) {
            const double rx = static_cast<double>(x) - axis.cx;
            const double ry0 = -static_cast<double>(axis.cy);  // (y - cy) = ry0 + y
            // along = rx c + (ry0 + y) sn; X = cx + 2 along c - rx; Y = cy + 2 along sn - (ry0 + y)
            const double ax = axis.cx + 2.0 * (rx * c + ry0 * sn) * c - rx;
            const double bx = 2.0 * sn * c;
            const double ay = axis.cy + 2.0 * (rx * c + ry0 * sn) * sn - ry0;
            const double by = 2.0 * sn * sn - 1.0;
            double first = 0.0;
            double last = lastRow;
            KeepRowsWhere(ax, bx, lo, hi, first, last);
            KeepRowsWhere(ay, by, lo, hi, first, last);
            if (first - 1.0 <= last + 1.0) {
                const int32_t firstRow = static_cast<int32_t>(std::max(std::floor(first) - 1.0, 0.0));
                const int32_t endRow = static_cast<int32_t>(std::min(std::ceil(last) + 1.0, static_cast<double>(lastRow)));
                const int32_t* rows = s.edgeY.data();
                // The column's rows ascend: a range covering them all needs no search.
                if (firstRow <= rows[from] && endRow >= rows[to - 1]) {
                    count = SampledBetween(from, to);
                } else if (firstRow <= endRow) {
                    const int32_t a = static_cast<int32_t>(std::lower_bound(rows + from, rows + to, firstRow) - rows);
                    const int32_t b = static_cast<int32_t>(std::upper_bound(rows + from, rows + to, endRow) - rows);
                    count = SampledBetween(a, b);
                }
            }
        }
        possible[static_cast<size_t>(x)] = possible[static_cast<size_t>(x) + 1] + count;
    }
    return possible.data();
}
