// The two stops of a scoring pass, each written once, and the count of the points a pass tests.
#pragma once

#include <algorithm>
#include <cstdint>

#include "analysis.h"

// The points a pass tests: every second edge point, list indices 0, 2, ..., lastEdge. (For a state
// without edge points this is 1, as -1 / 2 truncates to 0; no pass then tests a point, and the search
// runs none.)
inline int32_t TestedPoints(const AnalysisState& s) { return s.lastEdge / 2 + 1; }

// The untested points of a pass whose next point to test is list index `next`.
inline int32_t UntestedFrom(const AnalysisState& s, int32_t next) { return TestedPoints(s) - next / 2; }

// The exact stop, that of CountMirrorHits: once the misses leave fewer than `best` possible hits, that
// is, once even a hit for every tested point that is not a miss leaves the pass at or below `best`.
// (The reference writes it `lastEdge / 2 - misses < best`, the same test: lastEdge / 2 is
// TestedPoints - 1.) The misses only grow, so once it holds it holds for the rest of the pass, and the
// count it leaves is exactly the count of the reference pass.
inline bool ExactStop(int32_t tested, int32_t misses, int32_t best) { return tested - misses <= best; }

// The search's own stop: once the hits so far plus every point that can still be a hit come to no
// more than `best`. Such a pass can no longer replace the best, and its count (at most `best`) is
// not used, so which line wins, and with how many hits, stays the same.
//
// Why stopping is safe. Let H be the count the whole pass would end with. At the moment of a test,
// H <= hits + (hits still to come) <= hits + possible, as long as `possible` counts every untested
// point that can still be a hit (all untested points; or the column bound, every sampled point from
// the column of the next one on whose mirror can land on an edge point, tested ones of that column
// included; or the points of the tiles not yet tested). So each test that is true shows, on its own,
// that H <= best. Nothing here needs hits + possible to fall from one test to the next (with the
// column bound it does not: a hit inside the current column raises the sum by one), and testing less
// often, as the vector loops do at the end of each step or tile only, merely stops later. A pass that
// would end above `best` never stops this way, since every test then sees hits + possible >= H > best,
// so a winning pass always gets its exact count.
inline bool CannotWinStop(int32_t hits, int32_t possible, int32_t best) { return hits + possible <= best; }

// What a pass in list order may use of the search's stop.
struct PassLimit {
    bool cannotWin = false;
    const int32_t* possibleFromColumn = nullptr;  // see PossibleHitsFromColumn; may be absent
};

// The search's stop for a pass in list order whose next point is list index `next`; always false for
// an exact count.
inline bool CannotWin(const AnalysisState& s, const PassLimit& limit, int32_t hits, int32_t next, int32_t best) {
    if (!limit.cannotWin) {
        return false;
    }
    int32_t possible = UntestedFrom(s, next);
    if (limit.possibleFromColumn != nullptr && next <= s.lastEdge) {
        possible = std::min(possible, limit.possibleFromColumn[s.edgeX[static_cast<size_t>(next)]]);
    }
    return CannotWinStop(hits, possible, best);
}
