// What the search's tiled passes read besides the state: the sampled points grouped into tiles of the
// square, and the cells of the square where a mirror can still land on an edge point.
//
// In list order (column after column) the mirrors of neighbouring points lie far apart, and so do the
// memo's keys (the distances to the axis): on a photo of many megapixels each point then reads a memo
// entry and a mask word that the cache has long dropped. Tile by tile, and the tiles in bands parallel
// to the axis, neighbouring points mirror onto neighbouring positions at neighbouring distances, so
// the memo and the mask are read where the points just before read them. The order changes no
// winning count (README.md, reason 2).
#pragma once

#include <cstdint>
#include <vector>

#include "analysis.h"
#include "geometry_internal.h"

// A computed mirror lies less than this far from the true mirror image in each coordinate, for the
// axes whose foot is exact (the bound under 2.9 derived at outsideMargin): a hit then truncates to a
// position within this many columns and rows of the true image's floor.
inline constexpr int32_t hitSlack = 3;

// Cells of 4 x 4 positions of the mask's rows; a cell's bit is set when an edge point lies within
// hitSlack positions of the cell (columns 4 cx - 3 to 4 cx + 6, rows likewise). A mirror whose true
// image lies in a cell that is not set cannot be a hit.
struct HitCells {
    static constexpr int32_t cellShift = 2;
    int32_t across = 0;  // cells in a row of the square
    int32_t down = 0;    // rows of cells, over the mask's rows
    // Cell (cx, cy) is bit n % 8 of byte n / 8, n = cy * stride + cx: a row of cells takes two bytes
    // per word of a mask row.
    int32_t stride = 0;
    std::vector<uint8_t> bits;
    int64_t set = 0;  // how many cells are set
};

// The four sampled points of one step of a tiled pass, between its two halves: the feet, distances
// and memo keys of the first half, and the lanes that count.
struct TiledStep {
    float footX[4];
    float footY[4];
    float distance[4];
    int32_t slots[4];
    int32_t dx[4];
    int32_t dy[4];
    int lanes;
};

struct PassTiles {
    // Tiles of 128 x 128 positions on large pictures (more points per tile keep more of them in flight
    // and its mirrors' cache lines busier), 64 x 64 on small ones (finer bands along the axis).
    int32_t tileShift = 6;
    int32_t tileSize = 1 << 6;
    int32_t across = 0;  // tiles per row of tiles
    int32_t down = 0;    // rows of tiles, over the mask's rows (no point lies below them)
    // Tile t (row-major) holds the sampled points points[starts[t]] to points[starts[t + 1] - 1], in
    // list order, each as (y % tileSize) * tileSize + x % tileSize. Seven entries past the last
    // point pad the list, so that a step of eight may always load eight.
    std::vector<int32_t> starts;
    std::vector<uint16_t> points;
    int32_t largestTile = 0;  // points in the fullest tile
    HitCells cells;
    // Whether testing the cells pays: when fewer than half of them are set (on grainy photos nearly
    // every cell is, and the test would only cost).
    bool cellsPay = false;

    // Scratch of one pass, kept for the next: each tile's band, the tiles in band order, and the steps of
    // one tile between their two halves.
    std::vector<int32_t> bandOf;
    std::vector<int32_t> bandStarts;
    std::vector<int32_t> order;
    std::vector<TiledStep> steps;
    std::vector<int32_t> candidateX;  // the points of one tile whose mirrors can be hits
    std::vector<int32_t> candidateY;
};

// Groups the state's sampled points (even list indices) into tiles and marks the hit cells.
void BuildPassTiles(const AnalysisState& state, PassTiles& tiles);
