// Where a decoder puts the rows it reads: straight into the whole picture, or through a box filter
// into a picture reduced by a whole factor, so that the full-size picture is never held. Rows may
// come in any order (BMP and TGA store them bottom-up), each once and whole, or, reduced, in the
// spaced pixels of an interlaced PNG's passes, each pixel once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pixel_image.h"

// The largest whole factor that keeps the longer of these sides at least leastLongerSide pixels
// (rounding partial boxes up); 1 when nothing is asked for or the picture is no larger.
int32_t BoxReduction(int64_t width, int64_t height, int32_t leastLongerSide);

// The reduction libjpeg's DCT scaling gives for the same need: the largest of 8, 4 and 2 (its fast
// scaled transforms) that keeps the longer side at least leastLongerSide; 1 when none does.
int32_t JpegScaleReduction(int64_t width, int64_t height, int32_t leastLongerSide);

// One side reduced by a factor: boxes of `factor` pixels, the last one possibly partial.
inline int32_t ReducedSide(int64_t side, int32_t factor) { return static_cast<int32_t>((side + factor - 1) / factor); }

class PictureRows {
public:
    // A picture of width x height pixels as stored (sizes checked by the caller), held whole when
    // factor is 1 (every pixel `fill`), otherwise as the sums of its factor x factor boxes. The boxes
    // start at the stored picture's left and top, or at its right (boxesFromRight) and bottom
    // (boxesFromBottom): a picture stored turned or mirrored is boxed from the corner that is the top
    // left once it is upright, so that it reduces to what the same picture stored upright does (the
    // partial boxes on the upright right and bottom).
    PictureRows(int32_t width, int32_t height, bool hasAlpha, int32_t factor, uint32_t fill = 0, bool boxesFromRight = false,
                bool boxesFromBottom = false);

    // Where row y's width pixels (0xAARRGGBB) are to be written: into the picture, or into one
    // scratch row that AddRow then takes into the box sums.
    uint32_t* Row(int32_t y);
    void AddRow(int32_t y);
    // Reduced only: `count` pixels written at Row's start belong to row y at columns firstX,
    // firstX + stepX, ... (an interlace pass's row); takes them into the box sums.
    void AddSpacedPixels(int32_t y, int32_t firstX, int32_t stepX, int32_t count);

    // The picture: whole, or each pixel its box's average, every channel rounded to nearest. A
    // reduced picture's rows that never came count as the fill colour.
    PixelImage Finish();

private:
    int32_t width_;
    int32_t height_;
    int32_t factor_;
    uint32_t fill_;
    int32_t shiftX_ = 0;  // reduced: the box of stored pixel x is (x + shiftX_) / factor_
    int32_t shiftY_ = 0;
    PixelImage picture_;                // whole, or the reduced picture's size
    std::vector<uint32_t> scratch_;     // reduced: the row being written
    std::vector<uint64_t> sums_;        // reduced: four channel sums per reduced pixel
    std::vector<int64_t> pixelsAdded_;  // reduced: pixels taken into each reduced row so far
};

// Whether the picture stored in this EXIF orientation is boxed from its right, and from its bottom:
// where its upright top left corner lies.
bool BoxesFromRight(int orientation);
bool BoxesFromBottom(int orientation);

// A whole picture reduced by the same box filter (for a picture another decoder gave whole: a BMP's
// embedded JPEG or PNG).
PixelImage ReduceWholePicture(PixelImage whole, int32_t factor);
