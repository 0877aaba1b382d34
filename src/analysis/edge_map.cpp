// Colour planes, edge map and edge point list of one picture, built in one sweep of its pixels.
// The sweep goes through the square in strips of columns: within a strip it reads the picture row by
// row (the picture is stored by rows, the planes by columns, so this keeps both in cache), and as soon
// as a column's right-hand neighbour has been read its edge values are computed, in column order, so
// the list comes out ordered by column, then row, as the column-by-column scan lists it.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <immintrin.h>
#include <string>

#include "analysis.h"
#include "cpu_features.h"
#include "edge_map_internal.h"

namespace {

// Bytes of one analysis: four side x side grids and two side x side lists of 32-bit integers.
constexpr int64_t bytesPerSquarePixel = 6 * static_cast<int64_t>(sizeof(int32_t));
// Columns per strip: 16 pixels are one 64-byte line of a picture row.
constexpr int32_t stripColumns = 16;
// Rows per vector step of the edge values.
constexpr int32_t vectorRows = 8;

// m / 3 rounded down as a multiply and shift: exact for every largest difference 0..765.
constexpr int32_t thirdMultiplier = 43691;
constexpr int32_t thirdShift = 17;
constexpr bool ThirdIsExact() {
    for (int32_t m = 0; m <= 765; ++m) {
        if ((m * thirdMultiplier) >> thirdShift != m / 3) {
            return false;
        }
    }
    return true;
}
static_assert(ThirdIsExact(), "the edge value's division by 3 must be exact");

Grid MakeGrid(int32_t side) {
    Grid grid;
    grid.side = side;
    grid.cells.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    return grid;
}

int32_t ColourDistance(const AnalysisState& s, int32_t x, int32_t y, int32_t nx, int32_t ny) {
    return std::abs(s.red.At(x, y) - s.red.At(nx, ny)) + std::abs(s.green.At(x, y) - s.green.At(nx, ny)) +
           std::abs(s.blue.At(x, y) - s.blue.At(nx, ny));
}

void AppendEdgePoint(AnalysisState& s, int32_t x, int32_t y) {
    ++s.lastEdge;
    s.edgeX[static_cast<size_t>(s.lastEdge)] = x;
    s.edgeY[static_cast<size_t>(s.lastEdge)] = y;
}

// The planes of columns [x0, x1) for the rows the picture has; the rest stay 0.
void FillPlanes(AnalysisState& s, const PixelImage& image, int32_t x0, int32_t x1, int32_t rows) {
    const size_t side = static_cast<size_t>(s.side);
    int32_t* red = s.red.cells.data();
    int32_t* green = s.green.cells.data();
    int32_t* blue = s.blue.cells.data();
    for (int32_t y = 0; y < rows; ++y) {
        const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t p = row[x];
            const size_t cell = static_cast<size_t>(x) * side + static_cast<size_t>(y);
            red[cell] = static_cast<int32_t>((p >> 16) & 0xFF);
            green[cell] = static_cast<int32_t>((p >> 8) & 0xFF);
            blue[cell] = static_cast<int32_t>(p & 0xFF);
        }
    }
}

// Edge values of column x for rows [y0, y1), one at a time, with EdgeStrength.
void EdgeRowsScalar(AnalysisState& s, int32_t x, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t e = EdgeStrength(s, x, y);
        s.edge.At(x, y) = e;
        if (e > edgeThreshold) {
            AppendEdgePoint(s, x, y);
        }
    }
}

__attribute__((target("avx2"))) inline __m256i DifferenceAvx2(const int32_t* const planes[3], size_t centre, size_t neighbour) {
    __m256i sum = _mm256_setzero_si256();
    for (int plane = 0; plane < 3; ++plane) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[plane] + centre));
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[plane] + neighbour));
        sum = _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_sub_epi32(c, n)));
    }
    return sum;
}

// Edge values of column x for rows [y0, y1), eight rows per step (the same integer operations as
// EdgeStrength; the largest difference is the same whatever order the maxima are taken in). Returns
// the first row it left to the scalar loop.
__attribute__((target("avx2"))) int32_t EdgeRowsAvx2(AnalysisState& s, int32_t x, int32_t y0, int32_t y1) {
    const size_t side = static_cast<size_t>(s.side);
    const int32_t* const planes[3] = {s.red.cells.data(), s.green.cells.data(), s.blue.cells.data()};
    int32_t* edge = s.edge.cells.data();
    const __m256i threshold = _mm256_set1_epi32(edgeThreshold);
    const __m256i multiplier = _mm256_set1_epi32(thirdMultiplier);
    // Neighbour offsets within the column-first grid: one column is `side` cells.
    const ptrdiff_t left = -static_cast<ptrdiff_t>(side);
    const ptrdiff_t right = static_cast<ptrdiff_t>(side);
    const ptrdiff_t offsets[8] = {left - 1, -1, right - 1, left, right, left + 1, 1, right + 1};
    int32_t y = y0;
    for (; y + vectorRows <= y1; y += vectorRows) {
        const size_t centre = static_cast<size_t>(x) * side + static_cast<size_t>(y);
        __m256i largest = DifferenceAvx2(planes, centre, centre + offsets[0]);
        for (int i = 1; i < 8; ++i) {
            largest = _mm256_max_epi32(largest, DifferenceAvx2(planes, centre, centre + offsets[i]));
        }
        const __m256i e = _mm256_srli_epi32(_mm256_mullo_epi32(largest, multiplier), thirdShift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(edge + centre), e);
        unsigned points = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(e, threshold))));
        if (points == 0xFF) {
            // Eight edge points in a row (common in busy pictures): list them in two stores.
            const size_t next = static_cast<size_t>(s.lastEdge) + 1;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.edgeX.data() + next), _mm256_set1_epi32(x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.edgeY.data() + next),
                                _mm256_add_epi32(_mm256_set1_epi32(y), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
            s.lastEdge += vectorRows;
            continue;
        }
        while (points != 0) {
            AppendEdgePoint(s, x, y + std::countr_zero(points));
            points &= points - 1;
        }
    }
    return y;
}

// The edge values of column x (rows 1 to side - 3), appended to the list in row order.
void EdgeColumn(AnalysisState& s, int32_t x, EdgeMapPath path) {
    const int32_t y1 = s.side - 2;
    int32_t y = 1;
    if (path == EdgeMapPath::fastest && HasAvx2()) {
        y = EdgeRowsAvx2(s, x, y, y1);
    }
    EdgeRowsScalar(s, x, y, y1);
}

}  // namespace

std::optional<std::string> AnalysisSizeProblem(int32_t side) {
    if (side < 0) {
        return "picture width " + std::to_string(side) + " is negative";
    }
    if (side > maxAnalysisSide) {
        const int64_t needed = bytesPerSquarePixel * side * static_cast<int64_t>(side);
        return "picture is " + std::to_string(side) + " pixels wide; the largest that can be analysed is " +
               std::to_string(maxAnalysisSide) + " (its analysis would need " +
               std::to_string(needed / (1024 * 1024)) + " MiB)";
    }
    return std::nullopt;
}

int32_t EdgeStrength(const AnalysisState& s, int32_t x, int32_t y) {
    static constexpr int32_t offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    int32_t largest = ColourDistance(s, x, y, x + offsets[0][0], y + offsets[0][1]);
    for (int i = 1; i < 8; ++i) {
        largest = std::max(largest, ColourDistance(s, x, y, x + offsets[i][0], y + offsets[i][1]));
    }
    return largest / 3;
}

std::optional<std::string> BuildEdgeMapWith(AnalysisState& s, const PixelImage& image, int32_t side, EdgeMapPath path) {
    s = AnalysisState{};  // releases the previous picture's grids and lists
    if (auto problem = AnalysisSizeProblem(side)) {
        return problem;
    }
    s.side = side;
    s.third = static_cast<int32_t>(side / 3.0);
    s.red = MakeGrid(side);
    s.green = MakeGrid(side);
    s.blue = MakeGrid(side);
    s.edge = MakeGrid(side);
    s.edgeX.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    s.edgeY.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    s.lastEdge = -1;

    // Only the top side x side square is read, and nothing outside the picture: the rows a picture
    // shorter than it is wide lacks stay 0 in every plane (and so do columns, should a caller ever pass
    // a side wider than the picture).
    const int32_t rows = std::min(side, image.height);
    const int32_t columns = std::min(side, image.width);
    // Edge values exist for columns and rows 1 to side - 3: the scan computes the value of (x - 1, y - 1)
    // only while x < side - 1 and y < side - 1, which leaves column and row side - 2 at 0, as intended.
    const int32_t lastEdgeColumn = side - 3;
    int32_t nextEdgeColumn = 1;
    for (int32_t x0 = 0; x0 < side; x0 += stripColumns) {
        const int32_t x1 = std::min(x0 + stripColumns, side);
        FillPlanes(s, image, x0, std::min(x1, columns), rows);
        // A column's values need its right-hand neighbour read: columns up to x1 - 2 are complete.
        for (; nextEdgeColumn <= std::min(x1 - 2, lastEdgeColumn); ++nextEdgeColumn) {
            EdgeColumn(s, nextEdgeColumn, path);
        }
    }
    return std::nullopt;
}

std::optional<std::string> BuildEdgeMap(AnalysisState& s, const PixelImage& image, int32_t side) {
    return BuildEdgeMapWith(s, image, side, EdgeMapPath::fastest);
}
