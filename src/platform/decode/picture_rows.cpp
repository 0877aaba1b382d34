// The box filter sums whole-number channels, so a reduced picture does not depend on the order its
// rows arrive in; each reduced pixel is the rounded mean of the pixels its box covers.
#include "platform/decode/picture_rows.h"

#include <algorithm>

#include "platform/decode/picture_size.h"

// Worked example: sides 1000 x 600 with leastLongerSide 300 give 999 / 299 = 3. ceil(1000 / 3) =
// 334 keeps at least 300 pixels, while 4 would leave 250.
int32_t BoxReduction(int64_t width, int64_t height, int32_t leastLongerSide) {
    const int64_t longer = std::max(width, height);
    if (leastLongerSide <= 0 || longer <= leastLongerSide) return 1;
    // The formula below divides by leastLongerSide - 1, so 1 is handled here. A factor of the
    // whole longer side leaves exactly one pixel.
    if (leastLongerSide == 1) return static_cast<int32_t>(longer);
    // ceil(longer / factor) >= leastLongerSide exactly while factor <= (longer - 1) / (leastLongerSide - 1).
    return static_cast<int32_t>((longer - 1) / (leastLongerSide - 1));
}

// Unlike BoxReduction there is no early return for a small picture; when even 2 leaves too few
// pixels the loop falls through to 1. For longer 1000 and 300: 8 gives 125, 4 gives 250, 2 gives
// 500, so the result is 2.
int32_t JpegScaleReduction(int64_t width, int64_t height, int32_t leastLongerSide) {
    const int64_t longer = std::max(width, height);
    if (leastLongerSide <= 0) return 1;
    for (int32_t denominator : {8, 4, 2}) {
        if ((longer + denominator - 1) / denominator >= leastLongerSide) return denominator;
    }
    return 1;
}

// These match the start corners in orientation.cpp's WalkFor. Orientations 2, 3, 7 and 8 start in
// the stored last column; 3, 4, 6 and 7 start in the stored last row.
bool BoxesFromRight(int orientation) { return orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8; }
bool BoxesFromBottom(int orientation) { return orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7; }

PictureRows::PictureRows(int32_t width, int32_t height, bool hasAlpha, int32_t factor, uint32_t fill, bool boxesFromRight,
                         bool boxesFromBottom)
    : width_(width), height_(height), factor_(std::max(factor, 1)), fill_(fill) {
    if (factor_ == 1) {
        picture_ = MakeBlankPicture(width, height, hasAlpha, fill);
        return;
    }
    // Boxed from the far side, the partial box comes first.
    if (boxesFromRight) shiftX_ = (factor_ - width % factor_) % factor_;
    // With height 10 and factor 4, shiftY_ is 2. Stored rows 0 and 1 form the partial box 0, and
    // rows 2 to 9 fill boxes 1 and 2. A side that divides evenly gets 0.
    if (boxesFromBottom) shiftY_ = (factor_ - height % factor_) % factor_;
    // The pixels are left at zero because Finish overwrites every reduced pixel from its sums.
    picture_ = MakeBlankPicture(ReducedSide(width, factor_), ReducedSide(height, factor_), hasAlpha);
    // The scratch row starts as fill, so any pixel a decoder or pass never writes counts as fill.
    scratch_.assign(static_cast<size_t>(width), fill);
    sums_.assign(picture_.pixels.size() * 4, 0);
    pixelsAdded_.assign(static_cast<size_t>(picture_.height), 0);
}

uint32_t* PictureRows::Row(int32_t y) {
    // Whole pictures get a pointer into the picture itself, so AddRow has nothing to do for them.
    if (factor_ == 1) return picture_.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    return scratch_.data();
}

void PictureRows::AddRow(int32_t y) {
    if (factor_ == 1) return;
    const int32_t reducedY = (y + shiftY_) / factor_;
    uint64_t* sums = sums_.data() + static_cast<size_t>(reducedY) * static_cast<size_t>(picture_.width) * 4;
    const uint32_t* in = scratch_.data();
    for (int32_t box = 0; box < picture_.width; ++box, sums += 4) {
        // Each box takes the stored columns it covers, clipped to the picture's edges. For width
        // 10, factor 4 and shift 2, box 0 takes only columns 0 and 1.
        const int32_t end = std::min(width_, (box + 1) * factor_ - shiftX_);
        uint64_t a = 0, r = 0, g = 0, b = 0;
        for (int32_t x = std::max(0, box * factor_ - shiftX_); x < end; ++x) {
            const uint32_t pixel = in[x];
            a += pixel >> 24;
            r += (pixel >> 16) & 0xFF;
            g += (pixel >> 8) & 0xFF;
            b += pixel & 0xFF;
        }
        sums[0] += a;
        sums[1] += r;
        sums[2] += g;
        sums[3] += b;
    }
    // The row counts as whole even where pixels went unwritten, since those already hold fill.
    pixelsAdded_[static_cast<size_t>(reducedY)] += width_;
    // Resetting here makes the next row's unwritten pixels fill again, not leftovers from this
    // row.
    std::fill(scratch_.begin(), scratch_.end(), fill_);
}

void PictureRows::AddSpacedPixels(int32_t y, int32_t firstX, int32_t stepX, int32_t count) {
    const int32_t reducedY = (y + shiftY_) / factor_;
    uint64_t* sums = sums_.data() + static_cast<size_t>(reducedY) * static_cast<size_t>(picture_.width) * 4;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t pixel = scratch_[static_cast<size_t>(i)];
        // The column is computed in 64 bits so it cannot overflow. For an Adam7 pass with firstX 0
        // and stepX 8, pixel i lies in column 8i.
        uint64_t* box = sums + static_cast<size_t>((firstX + int64_t{i} * stepX + shiftX_) / factor_) * 4;
        box[0] += pixel >> 24;
        box[1] += (pixel >> 16) & 0xFF;
        box[2] += (pixel >> 8) & 0xFF;
        box[3] += pixel & 0xFF;
    }
    pixelsAdded_[static_cast<size_t>(reducedY)] += count;
}

PixelImage PictureRows::Finish() {
    if (factor_ == 1) return std::move(picture_);
    const uint32_t fill[4] = {fill_ >> 24, (fill_ >> 16) & 0xFF, (fill_ >> 8) & 0xFF, fill_ & 0xFF};
    for (int32_t y = 0; y < picture_.height; ++y) {
        // The box height is clipped the same way AddRow clips widths. Rows of the box that never
        // arrived are added below as fill, boxWidth pixels each.
        const int64_t boxHeight =
            std::min<int64_t>(height_, int64_t{y + 1} * factor_ - shiftY_) - std::max<int64_t>(0, int64_t{y} * factor_ - shiftY_);
        // Rows come whole, or all of a row's pixels come over the passes: what is missing is rows.
        const int64_t missingRows = boxHeight - pixelsAdded_[static_cast<size_t>(y)] / width_;
        for (int32_t x = 0; x < picture_.width; ++x) {
            const int64_t boxWidth = std::min<int64_t>(width_, int64_t{x + 1} * factor_ - shiftX_) -
                                     std::max<int64_t>(0, int64_t{x} * factor_ - shiftX_);
            const uint64_t count = static_cast<uint64_t>(boxWidth * boxHeight);
            uint64_t* sums = sums_.data() + (static_cast<size_t>(y) * static_cast<size_t>(picture_.width) + x) * 4;
            uint32_t channel[4];
            for (int c = 0; c < 4; ++c) {
                const uint64_t sum = sums[c] + static_cast<uint64_t>(missingRows * boxWidth) * fill[c];
                // Rounds to nearest: a 2 x 4 box whose red channel sums to 1021 gives (1021 + 4) /
                // 8 = 128.
                channel[c] = static_cast<uint32_t>((sum + count / 2) / count);
            }
            picture_.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture_.width) + x] =
                PackARGB(channel[0], channel[1], channel[2], channel[3]);
        }
    }
    // The sums are released before the picture is moved out, since Finish ends the object's use.
    sums_ = {};
    return std::move(picture_);
}

PixelImage ReduceWholePicture(PixelImage whole, int32_t factor) {
    // A factor of 1 or less returns the picture untouched, without copying any rows.
    if (factor <= 1) return whole;
    // Fill 0 is harmless here: every row is added below, so Finish counts no missing rows.
    PictureRows rows(whole.width, whole.height, whole.hasAlpha, factor);
    for (int32_t y = 0; y < whole.height; ++y) {
        std::copy_n(whole.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(whole.width), whole.width, rows.Row(y));
        rows.AddRow(y);
    }
    return rows.Finish();
}
