// The image analysis: colour planes and edge map, plane geometry, and the symmetry-axis search.
// Pure computation over a PixelImage; nothing here touches files, windows or clocks.
//
// Precision is behaviour here: positions, angles, distances and line parameters are stored as 32-bit
// floats, the arithmetic between stores is done in double, and float-to-int conversions truncate
// toward zero. The build uses -ffp-contract=off so no multiply-add is fused. What defines each
// result, and why the fast code gives it to the bit, is in README.md beside this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/pixel_image.h"
#include "base/result.h"
#include "prefault.h"

// A position is an edge point, and a mirror point a hit, when the edge value there is above this.
inline constexpr int32_t edgeThreshold = 32;
// Step of both candidate angles of the search, in degrees.
inline constexpr float angleStep = 10.0f;
// Half the length of the returned axis segment, in pixels.
inline constexpr double axisHalfLength = 188.0;

// The widest picture the analysis takes. It holds no side x side grid: its memory grows with the
// picture's pixels and its edge points (see AnalysisState). The limit is where the positions of the
// square stop fitting the 32-bit counts the search works with: (side - 3)^2 edge points must be
// countable, which also keeps every list index and cell number inside 32 bits.
inline constexpr int32_t maxAnalysisSide = 46340;

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

// The found axis, 376 pixels long, in picture coordinates.
struct AxisSegment {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

// The picture as the colour planes read it: no copy, the pixels of the PixelImage itself. Positions
// of the square the picture lacks (rows below it, columns beyond it) read as 0 in every plane.
struct PictureView {
    const uint32_t* pixels = nullptr;
    int32_t width = 0;    // pixels per stored row
    int32_t columns = 0;  // columns of the square the picture has: min(side, width)
    int32_t rows = 0;     // rows of the square the picture has: min(side, height)

    uint32_t Pixel(int32_t x, int32_t y) const {
        return x < columns && y < rows ? pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]
                                       : 0u;
    }
};

// One colour plane, read as [x][y] like a side x side grid of 0..255 values.
struct ColourPlane {
    PictureView picture;
    int shift = 0;  // 16 red, 8 green, 0 blue

    int32_t At(int32_t x, int32_t y) const { return static_cast<int32_t>((picture.Pixel(x, y) >> shift) & 0xFFu); }
};

// The edge map: for every position of the square whether it is an edge point (one bit each, kept
// only for the rows that can hold one), and its edge value, read as [x][y] like a side x side grid.
// The value is worked out from the picture when it is asked for (the search needs only the bits).
// A large mask lives in large pages of its own (LargePageAllocator).
//
// The mask's 64-bit words are laid out in blocks of eight rows: word w of row y (columns 64 w to
// 64 w + 63) is word (y / 8 * WordsPerRow() + w) * 8 + y % 8, so that one cache line holds 64 columns
// of eight rows. The search reads the mask where points mirror to, which for neighbouring points are
// neighbouring positions in every direction, not along one row.

class EdgePlane {
public:
    // An empty mask for a square of `side` whose edge points can only lie in rows below `maskRows`.
    void Reset(int32_t side, int32_t maskRows, PictureView picture);

    // Edge value 0..255 at (x, y) of the square: computed for 1 <= x, y <= side - 3, 0 elsewhere.
    int32_t At(int32_t x, int32_t y) const;
    // Whether (x, y) of the square is an edge point: its edge value is above the edge threshold.
    bool IsEdgePoint(int32_t x, int32_t y) const {
        return y < maskRows_ && ((words_[WordIndex(static_cast<uint32_t>(x) >> 6, y)] >> (x & 63)) & 1u) != 0;
    }
    void MarkEdgePoint(int32_t x, int32_t y) { words_[WordIndex(static_cast<uint32_t>(x) >> 6, y)] |= uint64_t{1} << (x & 63); }

    int32_t MaskRows() const { return maskRows_; }
    static constexpr size_t rowsPerBlock = 8;
    // 64-bit words per mask row: bit x % 64 of the row's word x / 64 is column x.
    size_t WordsPerRow() const { return wordsPerRow_; }
    // Where word w of row y lies among the mask's words (see above).
    size_t WordIndex(size_t w, int32_t y) const {
        return ((static_cast<size_t>(y) / rowsPerBlock) * wordsPerRow_ + w) * rowsPerBlock +
               static_cast<size_t>(y) % rowsPerBlock;
    }
    // Row y's first word; its word w is RowStart(y)[w * rowsPerBlock].
    const uint64_t* RowStart(int32_t y) const { return words_.data() + WordIndex(0, y); }
    uint64_t* RowStart(int32_t y) { return words_.data() + WordIndex(0, y); }
    const uint64_t* Words() const { return words_.data(); }
    size_t MaskBytes() const { return words_.size() * sizeof(uint64_t); }
    // What the mask's storage takes, its rounding up included.
    size_t HeldBytes() const { return LargePageAllocator<uint64_t>::HeldBytes(words_.capacity()); }

private:
    int32_t side_ = 0;
    int32_t maskRows_ = 0;
    size_t wordsPerRow_ = 0;
    std::vector<uint64_t, LargePageAllocator<uint64_t>> words_;
    PictureView picture_;
};

// The per-picture record: rebuilt from scratch by BuildEdgeMap, read by the search. What it holds
// grows with the picture, not with side^2: the planes are read from the picture itself, the edge map
// keeps one bit per position of the rows that can hold an edge point, and the lists hold exactly the
// edge points found. The planes and edge values read the picture BuildEdgeMap was given, so that
// picture must outlive reading them; the search reads only the edge points and the lists.
struct AnalysisState {
    int32_t side = 0;
    int32_t third = 0;
    ColourPlane red{{}, 16};
    ColourPlane green{{}, 8};
    ColourPlane blue{{}, 0};
    EdgePlane edge;
    // lastEdge + 1 entries, the edge points by column, then row.
    std::vector<int32_t, LargePageAllocator<int32_t>> edgeX, edgeY;
    int32_t lastEdge = -1;

    // Heap bytes the record holds (the picture it reads is not counted).
    size_t HeldBytes() const {
        return edge.HeldBytes() + LargePageAllocator<int32_t>::HeldBytes(edgeX.capacity()) +
               LargePageAllocator<int32_t>::HeldBytes(edgeY.capacity());
    }
};

// Whether a picture of this width can be analysed: nothing, or why not (over the limit, or negative).
Result<void> CheckAnalysisSize(int32_t side);

// Rebuilds `state` from the top side x side square of `image`, which `state` then reads (keep it alive
// while its planes or edge values are read). Rows the picture lacks (when it is wider than tall) read
// as 0 in every channel. Returns the reason when the width is over the limit;
// `state` is then left empty (side 0, no edge points).
Result<void> BuildEdgeMap(AnalysisState& state, const PixelImage& image, int32_t side);

// Largest colour difference to the eight neighbours of (x, y), divided by 3: 0..255.
// Needs 1 <= x, y <= side - 2. The same as state.edge.At(x, y) for 1 <= x, y <= side - 3.
// Only the tests and the analysis's interface call it: the edge map never does (it compares the
// differences with the threshold directly), so it is written to be plain, not fast.
int32_t EdgeStrength(const AnalysisState& state, int32_t x, int32_t y);

// Direction from A to B in degrees, above 0 up to and including 360.
float DirectionAngle(int32_t ax, int32_t ay, int32_t bx, int32_t by);

// Intersection of the line through (ax, ay) at alpha with the line through (bx, by) at beta;
// nothing when they count as parallel.
std::optional<PointF> IntersectLines(int32_t ax, int32_t ay, float alpha, int32_t bx, int32_t by, float beta);

// Mirror of (px, py) across the line through (cx, cy) at angle.
PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle);

// One scoring pass: how many sampled edge points mirror onto edge points across the line through
// (cx, cy) at angle, stopping as soon as the pass can no longer beat `best`. Only the tests and the
// analysis's interface call it: the search runs its passes through CountMirrorHitsAcross
// (mirror_pass.h), so it is written to be plain, not fast.
int32_t CountMirrorHits(const AnalysisState& state, int32_t cx, int32_t cy, float angle, int32_t best);

// The winner of the search with what decided it: the segment drawn, the centre and angle it was built
// from, and the winning hit count (0 when no candidate had a hit, with the default segment).
struct AxisSearchResult {
    AxisSegment axis;
    PointF centre;
    float angle = 0.0f;
    int32_t hits = 0;
};
AxisSearchResult SearchSymmetryAxis(const AnalysisState& state);

// The best of the 50 candidate axes for the state's edge points.
AxisSegment FindSymmetryAxis(const AnalysisState& state);
