// The choice of loop for each pass; see pass_plan.h.
#include "pass_plan.h"

#include "pass_bound.h"
#include "pass_stops.h"
#include "pass_tiles.h"

// True only for a built and chosen AVX2 level, and then for sides of at least 1024 or fewer edge
// points than four per 4-by-4 cell; side 512 with 512 mask rows gives 129 × 129 = 16641 cells, so
// under 66564 points.
bool TilesPay(const AnalysisState& s, VectorLevel level) {
    const int64_t cells = (static_cast<int64_t>(s.side) / 4 + 1) * (static_cast<int64_t>(s.edge.MaskRows()) / 4 + 1);
    return avx2Built && level == VectorLevel::avx2 && (s.side >= 1024 || static_cast<int64_t>(s.lastEdge) + 1 < 4 * cells);
}

// True when fewer than half the cells are set.
bool CellsPay(const HitCells& cells) { return 2 * cells.set < static_cast<int64_t>(cells.across) * cells.down; }

// True when best × side reaches half of tested × mask rows.
bool ColumnBoundPays(const AnalysisState& s, int32_t best) {
    const int64_t tested = TestedPoints(s);
    return 2 * static_cast<int64_t>(best) * s.side >= tested * s.edge.MaskRows();
}

// The column bound wins unless tiles are built and their cells pay; otherwise the tiles flag
// passes straight through.
SearchPassAid AidForSearchPass(bool tilesBuilt, bool cellsPay, bool columnBoundPays) {
    if (columnBoundPays && !(tilesBuilt && cellsPay)) {
        return SearchPassAid{true, false};
    }
    return SearchPassAid{false, tilesBuilt};
}

PassPlan PlanPass(const ReflectionAxis& axis, PassStop stop, VectorLevel level, bool haveTiles) {
    const bool vector = avx2Built && level == VectorLevel::avx2;
    if (stop == PassStop::cannotWin) {
        if (const LatticeMirror lattice = LatticeMirrorOf(axis); lattice != LatticeMirror::none) {
            return PassPlan{haveTiles && vector ? PassLoop::latticeTiles : PassLoop::latticeList, lattice, vector};
        }
    }
    const bool footOnAxis = axis.footCase == FootCase::general || axis.footCase == FootCase::lineOneVertical;
    // The tiled loop relies on the margin skip, so it also needs FootIsExact and a cannotWin stop.
    if (haveTiles && vector && stop == PassStop::cannotWin && footOnAxis && FootIsExact(axis)) {
        return PassPlan{PassLoop::tiles, LatticeMirror::none, true};
    }
    // The vector step only handles feet on the axis, so other foot cases keep the list loop
    // scalar.
    return PassPlan{PassLoop::list, LatticeMirror::none, vector && footOnAxis};
}
