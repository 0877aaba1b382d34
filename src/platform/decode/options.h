// What the front asks of a format's decoder beyond the bytes: whether to turn the picture upright by
// its EXIF orientation, and how far it may reduce it.
#pragma once

#include <cstdint>

#include "platform/decode.h"

struct DecodeOptions {
    // Turn the picture by the orientation its EXIF block gives (JPEG and PNG). Off for pictures
    // embedded in a BMP, whose header states the size as stored.
    bool upright = false;
    // As DecodeRequest::leastLongerSide: 0 for every pixel.
    int32_t leastLongerSide = 0;
    // As DecodeRequest::threads.
    int32_t threads = 1;
};
