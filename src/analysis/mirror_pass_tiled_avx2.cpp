// The search's scoring pass tile by tile with AVX2 (see pass_tiles.h for why the order), four points
// per step through the column loop's arithmetic (mirror_step_avx2.h), so every point gets the very
// mirror the straightforward pass computes for it.
#include "vector_level.h"

#if ZORVA_AVX2_BUILT  // the vector files build on x86-64 only

#include <immintrin.h>
#include <algorithm>
#include <bit>
#include <climits>

#include "mirror_pass_internal.h"
#include "mirror_step_avx2.h"
#include "pass_bound.h"
#include "pass_tiles.h"

namespace {

// The bounding box of the true images of a tile's corners. The tile's points lie in its square, and
// mirroring is affine, so their true images lie in the convex hull of those four, inside the box.
struct ImageBox {
    double minX, maxX, minY, maxY;
};

ImageBox ImageBoxOfTile(const ReflectionAxis& axis, int32_t size, int32_t tile, int32_t across) {
    const int32_t x0 = (tile % across) * size;
    const int32_t y0 = (tile / across) * size;
    ImageBox box{};
    for (int corner = 0; corner < 4; ++corner) {
        const TrueImage m = TrueImageOf(axis, x0 + ((corner & 1) != 0 ? size - 1 : 0), y0 + ((corner & 2) != 0 ? size - 1 : 0));
        box.minX = corner == 0 ? m.x : std::min(box.minX, m.x);
        box.maxX = corner == 0 ? m.x : std::max(box.maxX, m.x);
        box.minY = corner == 0 ? m.y : std::min(box.minY, m.y);
        box.maxY = corner == 0 ? m.y : std::max(box.maxY, m.y);
    }
    return box;
}

// What one tile is to a pass: none of its mirrors can be a hit (all four corners' images beyond the
// same side of the region), some may be, or some may be and some surely fall outside the region (its
// steps then test that point by point).
enum class TileReach { none, inside, partly };

TileReach ReachOf(const ImageBox& box, const SkipRegion& region) {
    if (box.maxX < region.low || box.minX > region.highX || box.maxY < region.low || box.minY > region.highY) {
        return TileReach::none;
    }
    const bool inside = box.minX >= region.low && box.maxX <= region.highX && box.minY >= region.low && box.maxY <= region.highY;
    return inside ? TileReach::inside : TileReach::partly;
}

// Lays the tiles that can hold a hit out in bands parallel to the axis, a tile wide, the bands in
// order of their distance to the axis, and returns how many sampled points those tiles hold (the
// others' points cannot be hits). Within a band the tiles keep their row-major order, which walks
// along the band.
int32_t OrderTiles(const ReflectionAxis& axis, const SkipRegion& region, PassTiles& tiles, int32_t& used) {
    // The distance of a tile's centre to the axis, along the normal (-sin, cos), lies within
    // 2 side of 0; it is shifted by that to count bands from 0.
    const double reach = 2.0 * tiles.across * tiles.tileSize;
    const int32_t bands = static_cast<int32_t>(2.0 * reach / tiles.tileSize) + 2;
    tiles.bandStarts.assign(static_cast<size_t>(bands) + 1, 0);
    int32_t possible = 0;
    for (int32_t ty = 0; ty < tiles.down; ++ty) {
        for (int32_t tx = 0; tx < tiles.across; ++tx) {
            const size_t tile = static_cast<size_t>(ty) * static_cast<size_t>(tiles.across) + static_cast<size_t>(tx);
            const int32_t points = tiles.starts[tile + 1] - tiles.starts[tile];
            const TileReach reachOf =
                points == 0 ? TileReach::none
                            : ReachOf(ImageBoxOfTile(axis, tiles.tileSize, static_cast<int32_t>(tile), tiles.across), region);
            if (reachOf == TileReach::none) {
                tiles.bandOf[tile] = -1;
                continue;
            }
            const double centreX = (tx + 0.5) * tiles.tileSize - axis.cx;
            const double centreY = (ty + 0.5) * tiles.tileSize - axis.cy;
            const double distance = centreY * axis.cosBeta - centreX * axis.sinBeta;
            const int32_t band = std::clamp(static_cast<int32_t>((distance + reach) / tiles.tileSize), 0, bands - 1);
            // The band in the high bits, whether the tile is partly outside in the lowest.
            tiles.bandOf[tile] = band * 2 + (reachOf == TileReach::partly ? 1 : 0);
            ++tiles.bandStarts[static_cast<size_t>(band) + 1];
            possible += points;
        }
    }
    for (int32_t b = 0; b < bands; ++b) {
        tiles.bandStarts[static_cast<size_t>(b) + 1] += tiles.bandStarts[static_cast<size_t>(b)];
    }
    used = tiles.bandStarts[static_cast<size_t>(bands)];
    const size_t count = tiles.bandOf.size();
    for (size_t tile = 0; tile < count; ++tile) {
        if (const int32_t of = tiles.bandOf[tile]; of >= 0) {
            tiles.order[static_cast<size_t>(tiles.bandStarts[static_cast<size_t>(of / 2)]++)] =
                static_cast<int32_t>(tile) * 2 + (of & 1);
        }
    }
    return possible;
}

// Asks the cache for the mask's lines under the mirrors of tile `tile`: the blocks of eight rows and
// 64 columns that the bounding box of its corners' true images (widened by hitSlack) covers. Issued
// a tile ahead, they arrive while the tile before is tested.
void PrefetchMirrorsOf(const AnalysisState& s, const ReflectionAxis& axis, const PassTiles& tiles, int32_t tile) {
    const auto [minX, maxX, minY, maxY] = ImageBoxOfTile(axis, tiles.tileSize, tile, tiles.across);
    const auto clampTo = [](double v, int32_t last) { return v <= 0.0 ? 0 : v >= last ? last : static_cast<int32_t>(v); };
    const int32_t lastColumn = s.side - 1;
    const int32_t lastRow = s.edge.MaskRows() - 1;
    if (lastRow < 0 || maxX < -hitSlack || minX > lastColumn + hitSlack || maxY < -hitSlack || minY > lastRow + hitSlack) {
        return;
    }
    const size_t firstWord = static_cast<size_t>(clampTo(minX - hitSlack, lastColumn)) / 64;
    const size_t lastWord = static_cast<size_t>(clampTo(maxX + hitSlack, lastColumn)) / 64;
    const int32_t firstBlock = clampTo(minY - hitSlack, lastRow) / static_cast<int32_t>(EdgePlane::rowsPerBlock);
    const int32_t lastBlock = clampTo(maxY + hitSlack, lastRow) / static_cast<int32_t>(EdgePlane::rowsPerBlock);
    for (int32_t block = firstBlock; block <= lastBlock; ++block) {
        const uint64_t* row = s.edge.RowStart(block * static_cast<int32_t>(EdgePlane::rowsPerBlock));
        for (size_t w = firstWord; w <= lastWord; ++w) {
            _mm_prefetch(reinterpret_cast<const char*>(row + w * EdgePlane::rowsPerBlock), _MM_HINT_T0);
        }
    }
}

// For each set of lanes (bit i for lane i), the byte shuffle that moves those 32-bit lanes to the front,
// in order.
struct PackLanes {
    alignas(16) int8_t bytes[16][16];
    constexpr PackLanes() : bytes{} {
        for (int set = 0; set < 16; ++set) {
            int to = 0;
            for (int lane = 0; lane < 4; ++lane) {
                if (((set >> lane) & 1) != 0) {
                    for (int b = 0; b < 4; ++b) {
                        bytes[set][4 * to + b] = static_cast<int8_t>(4 * lane + b);
                    }
                    ++to;
                }
            }
            for (int b = 4 * to; b < 16; ++b) {
                bytes[set][b] = -128;  // zero
            }
        }
    }
};
constexpr PackLanes packLaneTable;
const int8_t (&packLanes)[16][16] = packLaneTable.bytes;

// The hit cells, for the test step by step: the cell of a true image v is floor(floor(v) / 4), as
// (trunc(v + 8) >> 2) - 2 for v >= -8, held to the cells there are.
struct CellLanes {
    const uint8_t* bits;
    __m256d eight;
    __m128i two, lastCellX, lastCellY, stride;
};

__attribute__((target("avx2"), always_inline)) inline CellLanes CellLanesOf(const HitCells& cells) {
    return CellLanes{cells.bits.data(),
                     _mm256_set1_pd(8.0),
                     _mm_set1_epi32(2),
                     _mm_set1_epi32(cells.across - 1),
                     _mm_set1_epi32(cells.down - 1),
                     _mm_set1_epi32(cells.stride)};
}

// The lanes whose true image lies in a cell that is set (bit i for lane i).
__attribute__((target("avx2"), always_inline)) inline int MayHitLanes(const CellLanes& c, const TrueMirrorLanes& images) {
    const __m128i imageX = _mm256_cvttpd_epi32(_mm256_add_pd(images.x, c.eight));
    const __m128i imageY = _mm256_cvttpd_epi32(_mm256_add_pd(images.y, c.eight));
    const __m128i cellX =
        _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm_srai_epi32(imageX, 2), c.two), _mm_setzero_si128()), c.lastCellX);
    const __m128i cellY =
        _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm_srai_epi32(imageY, 2), c.two), _mm_setzero_si128()), c.lastCellY);
    alignas(16) int32_t cell[stepLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm_add_epi32(_mm_mullo_epi32(cellY, c.stride), cellX));
    int mayHit = 0;
    for (int lane = 0; lane < stepLanes; ++lane) {
        const auto n = static_cast<uint32_t>(cell[lane]);
        mayHit |= ((c.bits[n / 8] >> (n % 8)) & 1) << lane;
    }
    return mayHit;
}

// What a tiled pass holds for the whole pass: the axis, the mask, the memo's slots, the skip's region
// and the hit cells, each in lanes.
struct TiledLanes {
    AxisLanes axis;
    MaskLanes mask;
    SlotLanes slots;
    RegionLanes region;
    CellLanes cells;
    __m128i within, tileShift;
    bool cellsPay;
};

// The points of tile `tile` whose mirrors can be hits, side by side in tiles.candidateX and
// candidateY: all of them, or, where some of its mirrors surely fall outside the region (`partly`) or
// the hit cells pay, those that pass. Points whose mirrors cannot be hits count as neither, which
// only ever ends a pass later. Returns how many.
__attribute__((target("avx2"), always_inline)) inline int32_t PackCandidates(const TiledLanes& l, PassTiles& tiles, int32_t tile,
                                                                             bool partly) {
    const int32_t first = tiles.starts[static_cast<size_t>(tile)];
    const int32_t end = tiles.starts[static_cast<size_t>(tile) + 1];
    const __m128i x0 = _mm_set1_epi32((tile % tiles.across) * tiles.tileSize);
    const __m128i y0 = _mm_set1_epi32((tile / tiles.across) * tiles.tileSize);
    int32_t* candidateX = tiles.candidateX.data();
    int32_t* candidateY = tiles.candidateY.data();
    int32_t candidates = 0;
    for (int32_t k = first; k < end; k += stepLanes) {
        const __m128i local = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tiles.points.data() + k)));
        const __m128i px = _mm_add_epi32(_mm_and_si128(local, l.within), x0);
        const __m128i py = _mm_add_epi32(_mm_srl_epi32(local, l.tileShift), y0);
        int counted = end - k >= stepLanes ? 0xF : (1 << (end - k)) - 1;
        if (partly || l.cellsPay) {
            const TrueMirrorLanes images = TrueMirrorsOf(l.axis, px, py);
            if (partly) {
                counted &= ~SurelyOutsideLanes(images, l.region);
            }
            if (l.cellsPay) {
                counted &= MayHitLanes(l.cells, images);
            }
        }
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(packLanes[counted]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(candidateX + candidates), _mm_shuffle_epi8(px, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(candidateY + candidates), _mm_shuffle_epi8(py, order));
        candidates += std::popcount(static_cast<unsigned>(counted));
    }
    return candidates;
}

// The first half of the candidates' reflections: the feet and the memo's slots, into tiles.steps.
// Kept apart from the second half, whose reads of the memo and the mask would otherwise hold up the
// divisions behind them. Returns the steps.
__attribute__((target("avx2"), always_inline)) inline int32_t FindFeet(const TiledLanes& l, PassTiles& tiles,
                                                                       int32_t candidates) {
    const int32_t* candidateX = tiles.candidateX.data();
    const int32_t* candidateY = tiles.candidateY.data();
    TiledStep* steps = tiles.steps.data();
    int32_t count = 0;
    for (int32_t k = 0; k < candidates; k += stepLanes) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidateX + k));
        const __m128i py = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidateY + k));
        const int counted = candidates - k >= stepLanes ? 0xF : (1 << (candidates - k)) - 1;
        const FootLanes feet = FeetOf(l.axis, px, py);
        TiledStep& step = steps[count++];
        _mm_storeu_ps(step.footX, feet.footX);
        _mm_storeu_ps(step.footY, feet.footY);
        _mm_storeu_ps(step.distance, feet.distance);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(step.slots), SlotsOf(l.slots, feet.dx, feet.dy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(step.dx), feet.dx);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(step.dy), feet.dy);
        step.lanes = counted;
    }
    return count;
}

// The second half: the memoised directions, the mirrors and the mask; adds the steps' hits and misses.
__attribute__((target("avx2"), always_inline)) inline void TestSteps(const TiledLanes& l, const PassTiles& tiles, int32_t count,
                                                                     DirectionCache& cache, int32_t& hits, int32_t& misses) {
    const DirectionCache::Entry* entries = cache.Entries();
    const TiledStep* steps = tiles.steps.data();
    for (int32_t j = 0; j < count; ++j) {
        const TiledStep& step = steps[j];
        // Lanes that do not count need no direction (their memo entry might be missing).
        const auto turnOf = [&](int lane) {
            return ((step.lanes >> lane) & 1) != 0 ? TurnOf(cache, entries, step.slots[lane], step.dx[lane], step.dy[lane])
                                                   : DirectionTurn{};
        };
        const DirectionTurn turns[stepLanes] = {turnOf(0), turnOf(1), turnOf(2), turnOf(3)};
        const MirrorTest test = TestMirrors(
            l.mask, MirrorsOf(_mm_loadu_ps(step.footX), _mm_loadu_ps(step.footY), _mm_loadu_ps(step.distance), turns));
        hits += std::popcount(static_cast<unsigned>(test.hits & step.lanes));
        misses += std::popcount(static_cast<unsigned>(test.misses & step.lanes));
    }
}

}  // namespace

__attribute__((target("avx2"))) int32_t TiledPassAvx2(const AnalysisState& s, const ReflectionAxis& axis, int32_t best,
                                                      PassTiles& tiles, DirectionCache& cache) {
    const SkipRegion skipRegion = SkipRegionFor(s.side, s.edge.MaskRows(), true);
    const TiledLanes lanes{AxisLanesOf(axis),
                           MaskLanesOf(s),
                           SlotLanesOf(cache),
                           RegionLanesOf(skipRegion),
                           CellLanesOf(tiles.cells),
                           _mm_set1_epi32(tiles.tileSize - 1),
                           _mm_cvtsi32_si128(tiles.tileShift),
                           tiles.cellsPay};
    int32_t used = 0;
    const int32_t possible = OrderTiles(axis, skipRegion, tiles, used);
    if (CannotWinStop(0, possible, best)) {
        return 0;  // even a hit for every point that can hit leaves the pass at or below the best
    }
    const int32_t tested = TestedPoints(s);
    int32_t hits = 0;
    int32_t misses = 0;
    int32_t done = 0;  // points of the tiles in order so far
    for (int32_t i = 0; i < used; ++i) {
        const int32_t tile = tiles.order[static_cast<size_t>(i)] / 2;
        const bool partly = (tiles.order[static_cast<size_t>(i)] & 1) != 0;
        if (i + 1 < used) {
            PrefetchMirrorsOf(s, axis, tiles, tiles.order[static_cast<size_t>(i) + 1] / 2);
        }
        const int32_t candidates = PackCandidates(lanes, tiles, tile, partly);
        TestSteps(lanes, tiles, FindFeet(lanes, tiles, candidates), cache, hits, misses);
        done += tiles.starts[static_cast<size_t>(tile) + 1] - tiles.starts[static_cast<size_t>(tile)];
        // Both stops are safe at any test (see CannotWinStop); here after every tile.
        if (ExactStop(tested, misses, best) || CannotWinStop(hits, possible - done, best)) {
            return hits;
        }
    }
    return hits;
}

#endif  // ZORVA_AVX2_BUILT
