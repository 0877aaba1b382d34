// Which loop each scoring pass runs, and what the search gives it, decided here and nowhere else.
// Every choice here is for speed only: whichever loop runs, a pass gives the same count when it is
// exact, and the same winning count in the search (the stops are in pass_stops.h).
#pragma once

#include <cstdint>

#include "analysis.h"
#include "geometry_internal.h"
#include "vector_level.h"

// When a pass ends early. `exactCount` is the stop of CountMirrorHits (ExactStop); the count returned
// is then exactly that of the reference pass. The search also uses `cannotWin`, which adds the
// search's own stop (CannotWinStop).
enum class PassStop { exactCount, cannotWin };

struct HitCells;

// Tiles pay (for the whole search): with AVX2, on large pictures always (tile by tile the memo and
// the mask are read where the points just before read them, pass_tiles.h); small pictures sit in the
// cache whatever the order, so there the tiles only pay for their hit cells, and not when the edge
// points outnumber the cells (of 4 x 4 positions) several times over: then nearly every cell is set.
bool TilesPay(const AnalysisState& state, VectorLevel level);

// Cells pay: testing the hit cells costs less than it saves when fewer than half of them are set (on
// grainy photos nearly every cell is, and the test would only cost).
bool CellsPay(const HitCells& cells);

// The column bound pays (for one pass, given the best so far): it ends a pass once the hits so far and
// the points that can still mirror where a hit is possible come to no more than the best, so it cuts
// a pass short only where the best is a good share of those points. They are about the tested points
// times the share of the square's rows the picture has (mirrors into the rows it lacks never hit);
// while the best is under half of that, the bound ends a pass at best a little before its end, and
// costs a look at every column.
bool ColumnBoundPays(const AnalysisState& state, int32_t best);

// What the search gives one pass besides the state: the column bound where it pays, unless the tiles'
// hit cells pay (they cut more); else the tiles, when the search built them.
struct SearchPassAid {
    bool columnBound = false;
    bool tiles = false;
};
SearchPassAid AidForSearchPass(bool tilesBuilt, bool cellsPay, bool columnBoundPays);

// The loops a pass can run. Lattice axes (LatticeMirrorOf) need no float arithmetic at all; the
// others go tile by tile or in list order, the latter with an AVX2 start where the foot lies on the
// axis, finished one point at a time.
enum class PassLoop { latticeTiles, latticeList, tiles, list };

struct PassPlan {
    PassLoop loop = PassLoop::list;
    LatticeMirror lattice = LatticeMirror::none;
    bool vectorStart = false;  // the list loops: AVX2 steps first
};

// The loop of one pass: the lattice loops and the tiles only for the search's stop, the tiles and every
// AVX2 loop only at the AVX2 level, the tiles only where given and the foot is exact and on the axis.
PassPlan PlanPass(const ReflectionAxis& axis, PassStop stop, VectorLevel level, bool haveTiles);
