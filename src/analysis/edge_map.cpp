// Colour planes, edge map and edge point list of one picture, built in one scan of its pixels.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "analysis.h"

namespace {

// Bytes of one analysis: four side x side grids and two side x side lists of 32-bit integers.
constexpr int64_t bytesPerSquarePixel = 6 * static_cast<int64_t>(sizeof(int32_t));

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

std::optional<std::string> BuildEdgeMap(AnalysisState& s, const PixelImage& image, int32_t side) {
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
    for (int32_t x = 0; x < side; ++x) {
        for (int32_t y = 0; y < side; ++y) {
            if (x < columns && y < rows) {
                const uint32_t p = ReadPixelARGB(image, x, y);
                s.red.At(x, y) = static_cast<int32_t>((p >> 16) & 0xFF);
                s.green.At(x, y) = static_cast<int32_t>((p >> 8) & 0xFF);
                s.blue.At(x, y) = static_cast<int32_t>(p & 0xFF);
            }
            // The edge value of (x - 1, y - 1) is computed once its lower-right neighbour (x, y) has
            // been read. The strict bounds leave column and row side - 2 uncomputed, as intended.
            if (x > 1 && y > 1 && x < side - 1 && y < side - 1) {
                const int32_t e = EdgeStrength(s, x - 1, y - 1);
                s.edge.At(x - 1, y - 1) = e;
                if (e > edgeThreshold) {
                    ++s.lastEdge;
                    s.edgeX[static_cast<size_t>(s.lastEdge)] = x - 1;
                    s.edgeY[static_cast<size_t>(s.lastEdge)] = y - 1;
                }
            }
        }
    }
    return std::nullopt;
}
