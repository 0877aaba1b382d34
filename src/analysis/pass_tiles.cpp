// The tiles of the sampled points and the hit cells, built once per search.
#include "pass_tiles.h"

#include <algorithm>

namespace {

constexpr int32_t cellSize = 1 << HitCells::cellShift;

// Marks every cell within hitSlack of an edge point: cell row cy is set where the mask's rows
// 8 cy - 3 to 8 cy + 10, ORed together and widened by three columns each way, hold a bit in the
// cell's eight columns.
void MarkHitCells(const AnalysisState& s, HitCells& cells) {
    const int32_t rows = s.edge.MaskRows();
    const size_t wordsPerRow = s.edge.WordsPerRow();
    cells.across = (s.side + cellSize - 1) / cellSize;
    cells.down = (rows + cellSize - 1) / cellSize;
    cells.stride = static_cast<int32_t>(wordsPerRow) * 8;
    cells.bits.assign(wordsPerRow * static_cast<size_t>(cells.down), uint8_t{0});
    cells.set = 0;
    std::vector<uint64_t> near(wordsPerRow);
    static_assert(hitSlack == 3 && cellSize == 8, "the cells are widened by three columns and rows");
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
        uint8_t* out = cells.bits.data() + static_cast<size_t>(cy) * wordsPerRow;
        for (size_t w = 0; w < wordsPerRow; ++w) {
            const uint64_t b = near[w];
            const uint64_t before = w > 0 ? near[w - 1] : 0;
            const uint64_t after = w + 1 < wordsPerRow ? near[w + 1] : 0;
            // Byte c of `any` has a bit when `near` has one in columns 8 c - 3 to 8 c + 10 of this word,
            // the three columns past either end of the word taken from its neighbours.
            uint64_t any = b | b << 1 | b << 2 | b << 3 | b >> 1 | b >> 2 | b >> 3 | before >> 61 | after << 61;
            // Bit 0 of each byte: whether the byte has a bit; then those bits, byte c's as bit c.
            any |= any >> 4;
            any |= any >> 2;
            any |= any >> 1;
            const uint64_t flags = any & 0x0101010101010101ull;
            out[w] = static_cast<uint8_t>((flags * 0x0102040810204080ull) >> 56);
            cells.set += static_cast<int64_t>((flags * 0x0101010101010101ull) >> 56);  // the flags' sum
        }
    }
}

}  // namespace

void BuildPassTiles(const AnalysisState& s, PassTiles& t) {
    t.across = (s.side + PassTiles::tileSize - 1) >> PassTiles::tileShift;
    t.down = (s.edge.MaskRows() + PassTiles::tileSize - 1) >> PassTiles::tileShift;
    const size_t tiles = static_cast<size_t>(t.across) * static_cast<size_t>(t.down);
    const int32_t* xs = s.edgeX.data();
    const int32_t* ys = s.edgeY.data();
    const auto tileOf = [&](int32_t k) {
        return static_cast<size_t>(ys[k] >> PassTiles::tileShift) * static_cast<size_t>(t.across) +
               static_cast<size_t>(xs[k] >> PassTiles::tileShift);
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
    constexpr int32_t within = PassTiles::tileSize - 1;
    for (int32_t k = 0; k <= s.lastEdge; k += 2) {
        t.points[static_cast<size_t>(t.order[tileOf(k)]++)] =
            static_cast<uint16_t>(((ys[k] & within) << PassTiles::tileShift) | (xs[k] & within));
    }
    t.bandOf.resize(tiles);
    t.order.resize(tiles);
    t.steps.resize(static_cast<size_t>(t.largestTile + 3) / 4);
    MarkHitCells(s, t.cells);
    t.cellsPay = 2 * t.cells.set < static_cast<int64_t>(t.cells.across) * t.cells.down;
}
