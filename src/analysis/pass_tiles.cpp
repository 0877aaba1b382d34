// The tiles of the sampled points and the hit cells, built once per search.
#include "pass_tiles.h"

#include "pass_plan.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t cellSize = 1 << HitCells::cellShift;

// Marks every cell within hitSlack of an edge point: cell row cy is set where the mask's rows
// 4 cy - 3 to 4 cy + 6, ORed together and widened by three columns each way, hold a bit in the
// cell's four columns.
__attribute__((target("popcnt"))) void MarkHitCells(const AnalysisState& s, HitCells& cells) {
    const int32_t rows = s.edge.MaskRows();
    const size_t wordsPerRow = s.edge.WordsPerRow();
    cells.across = (s.side + cellSize - 1) / cellSize;
    cells.down = (rows + cellSize - 1) / cellSize;
    cells.stride = static_cast<int32_t>(wordsPerRow) * 16;
    cells.bits.assign(2 * wordsPerRow * static_cast<size_t>(cells.down), uint8_t{0});
    cells.set = 0;
    std::vector<uint64_t> near(wordsPerRow);
    static_assert(hitSlack == 3 && cellSize == 4, "the cells are widened by three columns and rows");
    for (int32_t cy = 0; cy < cells.down; ++cy) {
        std::fill(near.begin(), near.end(), uint64_t{0});
        const int32_t first = std::max(cy * cellSize - hitSlack, 0);
        const int32_t last = std::min(cy * cellSize + cellSize - 1 + hitSlack, rows - 1);
        for (int32_t y = first; y <= last; ++y) {
            const uint64_t* row = s.edge.RowStart(y);
            for (size_t w = 0; w < wordsPerRow; ++w) {
                near[w] |= row[w * EdgePlane::rowsPerBlock];
            }
        }
        uint8_t* out = cells.bits.data() + static_cast<size_t>(cy) * wordsPerRow * 2;
        for (size_t w = 0; w < wordsPerRow; ++w) {
            const uint64_t b = near[w];
            const uint64_t before = w > 0 ? near[w - 1] : 0;
            const uint64_t after = w + 1 < wordsPerRow ? near[w + 1] : 0;
            // Bits 4 c to 4 c + 3 of `any` have one when `near` has one in columns 4 c - 3 to 4 c + 6 of
            // this word, the three columns past either end of the word taken from its neighbours.
            uint64_t any = b | b << 1 | b << 2 | b << 3 | b >> 1 | b >> 2 | b >> 3 | before >> 61 | after << 61;
            // Bit 4 c: whether those four have one; then those bits side by side, cell c's as bit c.
            any |= any >> 2;
            any |= any >> 1;
            uint64_t flags = any & 0x1111111111111111ull;
            flags = (flags | flags >> 3) & 0x0303030303030303ull;
            flags = (flags | flags >> 6) & 0x000F000F000F000Full;
            flags = (flags | flags >> 12) & 0x000000FF000000FFull;
            flags = (flags | flags >> 24) & 0xFFFFull;
            const auto cellsOfWord = static_cast<uint16_t>(flags);
            std::memcpy(out + 2 * w, &cellsOfWord, sizeof(cellsOfWord));
            cells.set += __builtin_popcount(cellsOfWord);
        }
    }
}

}  // namespace

void BuildPassTiles(const AnalysisState& s, PassTiles& t) {
    t.tileShift = s.side >= 1024 ? 7 : 6;
    t.tileSize = 1 << t.tileShift;
    t.across = (s.side + t.tileSize - 1) >> t.tileShift;
    t.down = (s.edge.MaskRows() + t.tileSize - 1) >> t.tileShift;
    const size_t tiles = static_cast<size_t>(t.across) * static_cast<size_t>(t.down);
    const int32_t* xs = s.edgeX.data();
    const int32_t* ys = s.edgeY.data();
    const auto tileOf = [&](int32_t k) {
        return static_cast<size_t>(ys[k] >> t.tileShift) * static_cast<size_t>(t.across) +
               static_cast<size_t>(xs[k] >> t.tileShift);
    };
    t.starts.assign(tiles + 1, 0);
    for (int32_t k = 0; k <= s.lastEdge; k += 2) {
        ++t.starts[tileOf(k) + 1];
    }
    t.largestTile = 0;
    for (size_t i = 0; i < tiles; ++i) {
        t.largestTile = std::max(t.largestTile, t.starts[i + 1]);
        t.starts[i + 1] += t.starts[i];
    }
    t.points.assign(static_cast<size_t>(t.starts[tiles]) + 7, uint16_t{0});
    t.order.assign(t.starts.begin(), t.starts.end() - 1);  // where each tile's next point goes
    const int32_t within = t.tileSize - 1;
    for (int32_t k = 0; k <= s.lastEdge; k += 2) {
        t.points[static_cast<size_t>(t.order[tileOf(k)]++)] =
            static_cast<uint16_t>(((ys[k] & within) << t.tileShift) | (xs[k] & within));
    }
    t.bandOf.resize(tiles);
    t.order.resize(tiles);
    t.steps.resize(static_cast<size_t>(t.largestTile + 3) / 4);
    // A step of four stores four entries from the last candidate on.
    t.candidateX.resize(static_cast<size_t>(t.largestTile) + 4);
    t.candidateY.resize(static_cast<size_t>(t.largestTile) + 4);
    MarkHitCells(s, t.cells);
    t.cellsPay = CellsPay(t.cells);
}
