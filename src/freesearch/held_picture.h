// The free search over a picture held reduced (its decoder averaged boxes of whole-picture pixels):
// how large a picture to ask the decoder for, and the axes found on it placed on the whole picture.
#pragma once

#include <cstdint>
#include <vector>

#include "freesearch/free_search.h"

// Four times the working side: the decoder's own reduction (whole boxes, the last one partial) then
// moves the working picture's boxes by at most a quarter of a working pixel. With it the scoring tool
// finds the same axes as from every pixel on both labelled folders (44/48 and 57/201); asking for the
// working side alone changed one picture in each (43/48, 58/201). A 24 MP JPEG is still read at 1/8.
inline constexpr int32_t freeSearchLeastHeldSide = 4 * freeSearchWorkingSide;

// Axes found on a picture held at 1 / reduction of the whole one, moved to the whole picture's
// coordinates: a held pixel's centre is the centre of its box. Angles and scores stay as they are.
inline void PlaceOnWholePicture(std::vector<FreeAxis>& axes, int32_t reduction) {
    if (reduction <= 1) return;
    const auto place = [reduction](float& value) {
        value = static_cast<float>((static_cast<double>(value) + 0.5) * reduction - 0.5);
    };
    for (FreeAxis& axis : axes) {
        place(axis.x1);
        place(axis.y1);
        place(axis.x2);
        place(axis.y2);
        place(axis.centreX);
        place(axis.centreY);
    }
}
