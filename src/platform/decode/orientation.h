// EXIF orientation: the tag a camera writes to say how the stored picture is turned, read from the
// EXIF block of a JPEG (APP1) or a PNG (eXIf), and the turn that shows the picture upright, as
// photo viewers show it.
#pragma once

#include <cstdint>
#include <span>

#include "base/pixel_image.h"

// EXIF's eight orientations: 1 upright, 2 mirrored left to right, 3 turned half round, 4 mirrored
// top to bottom, 5 mirrored across the main diagonal, 6 turned a quarter clockwise to be upright,
// 7 mirrored across the other diagonal, 8 turned a quarter anticlockwise to be upright.
inline constexpr int uprightOrientation = 1;

// The orientation in a TIFF-structured EXIF block (starting at its byte-order mark, "II" or "MM"):
// the first picture directory's orientation tag. Any block that does not hold a valid one, whole,
// inside the bytes gives uprightOrientation: a broken tag never stops a picture from being shown.
int ReadExifOrientation(std::span<const uint8_t> tiff);

// The same for a JPEG APP1 segment's data, which begins "Exif\0\0"; uprightOrientation otherwise.
int ReadJpegExifOrientation(std::span<const uint8_t> app1);

// Whether the orientation swaps width and height (5 to 8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The picture as shown: turned and mirrored by the orientation (any value other than 2 to 8 leaves
// it as it is).
void TurnUpright(PixelImage& picture, int orientation);
