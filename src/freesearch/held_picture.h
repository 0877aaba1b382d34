// The free search over a picture held reduced (its decoder averaged boxes of whole-picture pixels):
// how large a picture to ask the decoder for, and the axes found on it placed on the whole picture.
#pragma once

#include <cstdint>
#include <vector>

#include "freesearch/free_math.h"
#include "freesearch/free_search.h"

// Four times the working side: the decoder's own reduction (whole boxes, the last one partial) then
// moves the working picture's boxes by at most a quarter of a working pixel. With it the scoring tool
// finds the same axes as from every pixel on both labelled folders (44/48 and 57/201); asking for the
// working side alone changed one picture in each (43/48, 58/201). A 24 MP JPEG is still read at 1/8.
inline constexpr int32_t freeSearchLeastHeldSide = 4 * freeSearchWorkingSide;

// Axes found on a held picture of heldWidth x heldHeight moved onto the whole picture of
// fullWidth x fullHeight. The search takes the held pixels as equal squares, so the held picture
// spans the whole one evenly along each side (a partial last box included), and a held pixel's centre
// lands at the centre of its share. Scores stay; an angle changes only where the two sides were
// reduced by different amounts.
inline void PlaceOnWholePicture(std::vector<FreeAxis>& axes, int32_t heldWidth, int32_t heldHeight, int32_t fullWidth,
                                int32_t fullHeight) {
    if (heldWidth <= 0 || heldHeight <= 0 || (heldWidth == fullWidth && heldHeight == fullHeight)) return;
    const double scaleX = static_cast<double>(fullWidth) / heldWidth, scaleY = static_cast<double>(fullHeight) / heldHeight;
    const auto place = [](float& value, double scale) {
        value = static_cast<float>((static_cast<double>(value) + 0.5) * scale - 0.5);
    };
    for (FreeAxis& axis : axes) {
        place(axis.x1, scaleX);
        place(axis.y1, scaleY);
        place(axis.x2, scaleX);
        place(axis.y2, scaleY);
        place(axis.centreX, scaleX);
        place(axis.centreY, scaleY);
        if (scaleX != scaleY) {
            // Both scales are positive, so the direction stays within [0, 180).
            const double angle = freesearch::Atan2Deg(static_cast<double>(axis.y2) - axis.y1,
                                                      static_cast<double>(axis.x2) - axis.x1);
            axis.angle = static_cast<float>(angle >= 180.0 ? 0.0 : angle);
        }
    }
}
