// Upper bounds for the search's passes: per column, the sampled points whose true mirror image lies
// within the margin of the square, found from each column's range of rows instead of point by point.
#include "pass_bound.h"

#include <algorithm>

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

// The first row at or past `row` (or, with `after`, past it) in the ascending rows [first, first + n),
// found without a branch on the rows: the passes ask this for every column, where the branches of a
// plain binary search are a coin toss.
const int32_t* FirstRowFrom(const int32_t* first, size_t n, int32_t row, bool after) {
    if (n == 0) {
        return first;
    }
    const int32_t* base = first;
    while (n > 1) {
        const size_t half = n / 2;
        const int32_t probe = base[half];
        base = (after ? probe <= row : probe < row) ? base + half : base;
        n -= half;
    }
    return base + ((after ? *base <= row : *base < row) ? 1 : 0);
}

// Sampled points (even list indices) among the indices [from, to).
int32_t SampledBetween(int32_t from, int32_t to) { return (to + 1) / 2 - (from + 1) / 2; }

// Where a computed mirror can be a hit, widened by outsideMargin for the true mirror image: columns
// and rows from lo, columns to hiX, rows to hiY.
struct HitRegion {
    double lo, hiX, hiY;
};

// The sampled points among list indices [from, to) (column x's points, rows ascending) whose true
// mirror image lies in the region. The true mirror image of (x, y) is affine in y for a fixed column x:
//   X = ax + bx y, Y = ay + by y (C + 2 ((P - C) . a) a - (P - C), a = (cos, sin) of the axis),
// so the rows whose image lies in the region form one range, found without mirroring a point. The
// range is widened by one more row against the rounding of this arithmetic.
int32_t PossibleInColumn(const AnalysisState& s, const ReflectionAxis& axis, const HitRegion& region, int32_t x, int32_t from,
                         int32_t to) {
    const double c = axis.cosBeta;
    const double sn = axis.sinBeta;
    const int32_t lastRow = s.side - 1;
    const double rx = static_cast<double>(x) - axis.cx;
    const double ry0 = -static_cast<double>(axis.cy);  // (y - cy) = ry0 + y
    // along = rx c + (ry0 + y) sn; X = cx + 2 along c - rx; Y = cy + 2 along sn - (ry0 + y)
    const double ax = axis.cx + 2.0 * (rx * c + ry0 * sn) * c - rx;
    const double bx = 2.0 * sn * c;
    const double ay = axis.cy + 2.0 * (rx * c + ry0 * sn) * sn - ry0;
    const double by = 2.0 * sn * sn - 1.0;
    double first = 0.0;
    double last = lastRow;
    KeepRowsWhere(ax, bx, region.lo, region.hiX, first, last);
    KeepRowsWhere(ay, by, region.lo, region.hiY, first, last);
    // first only grows from 0 and last only falls from lastRow, so once they are within two rows
    // of each other both lie in [-2, lastRow + 2], and truncation (floor for first, at most one
    // below ceil for last) with a row to spare keeps the range wide enough.
    if (!(first <= last + 2.0)) {
        return 0;
    }
    const int32_t firstRow = std::max(static_cast<int32_t>(first) - 1, 0);
    const int32_t endRow = std::min(static_cast<int32_t>(last) + 1, lastRow);
    const int32_t* rows = s.edgeY.data();
    // The column's rows ascend: a range covering them all needs no search.
    if (firstRow <= rows[from] && endRow >= rows[to - 1]) {
        return SampledBetween(from, to);
    }
    if (firstRow > endRow) {
        return 0;
    }
    const size_t n = static_cast<size_t>(to - from);
    const int32_t a = static_cast<int32_t>(FirstRowFrom(rows + from, n, firstRow, false) - rows);
    const int32_t b = static_cast<int32_t>(FirstRowFrom(rows + from, n, endRow, true) - rows);
    return SampledBetween(a, b);
}

}  // namespace

const int32_t* PossibleHitsFromColumn(const AnalysisState& s, const ReflectionAxis& axis,
                                      const std::vector<int32_t>& columnStarts, std::vector<int32_t>& possible) {
    if (!FootIsExact(axis) || s.side <= 0) {
        return nullptr;
    }
    possible.assign(static_cast<size_t>(s.side) + 1, 0);
    // A computed mirror can only be a hit when it lands on a position that can be an edge point:
    // columns 1 to side - 3 and rows 1 to the edge mask's last row, i.e. 1 <= m < side - 2 (and below
    // the mask's rows). The true mirror then lies within outsideMargin of that region.
    const HitRegion region{1.0 - outsideMargin, static_cast<double>(s.side - 2) + outsideMargin,
                           static_cast<double>(std::min(s.side - 2, s.edge.MaskRows())) + outsideMargin};
    // Only the columns that hold points, last to first: the pass asks only for those.
    int32_t fromHere = 0;
    for (int32_t k = s.lastEdge; k >= 0;) {
        const int32_t x = s.edgeX[static_cast<size_t>(k)];
        const int32_t from = columnStarts[static_cast<size_t>(x)];
        fromHere += PossibleInColumn(s, axis, region, x, from, k + 1);
        possible[static_cast<size_t>(x)] = fromHere;
        k = from - 1;
    }
    return possible.data();
}
