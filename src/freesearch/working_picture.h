// The reduced-scale grey picture the free search works on, and its gradient field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pixel_image.h"

namespace freesearch {

struct WorkingPicture {
    int32_t width = 0;
    int32_t height = 0;
    // Picture pixels per working pixel along each side (1 when the picture is not reduced).
    double scaleX = 1.0;
    double scaleY = 1.0;
    // Where working column and row 0 start in the picture (picture pixels): 0 for the whole picture,
    // the window's corner for a window cut from a finer one.
    double originX = 0.0;
    double originY = 0.0;
    std::vector<float> grey;  // width * height, row-major, 0..255
    std::vector<float> gx;    // Sobel gradient, 0 on the outermost ring
    std::vector<float> gy;
    // gx and gy interleaved, with one extra zero column and row so a bilinear read at any position
    // inside the picture can take its four cells without a bounds check: row stride width + 1.
    std::vector<float> gradientPairs;

    float Grey(int32_t x, int32_t y) const { return grey[static_cast<size_t>(y) * width + x]; }
};

// Box-averages the picture's luma down so its longer side is at most `longerSide`, then takes the
// gradient. Pictures already that small are used at their own size.
WorkingPicture MakeWorkingPicture(const PixelImage& image, int32_t longerSide);

// The width x height window of `from` whose corner is working pixel (x0, y0), with its own gradient
// (0 on its outermost ring, as for a whole picture), placed on the same picture.
WorkingPicture CutWorkingPicture(const WorkingPicture& from, int32_t x0, int32_t y0, int32_t width, int32_t height);

// Where working position (x, y) of `w` lies on the picture (pixel centres at whole numbers), and back.
inline void WorkingToPicture(const WorkingPicture& w, double x, double y, double& pictureX, double& pictureY) {
    pictureX = (x + 0.5) * w.scaleX - 0.5 + w.originX;
    pictureY = (y + 0.5) * w.scaleY - 0.5 + w.originY;
}
inline void PictureToWorking(const WorkingPicture& w, double pictureX, double pictureY, double& x, double& y) {
    x = (pictureX - w.originX + 0.5) / w.scaleX - 0.5;
    y = (pictureY - w.originY + 0.5) / w.scaleY - 0.5;
}

// Bilinear sample of a width x height field at (x, y); 0 outside.
float SampleBilinear(const std::vector<float>& field, int32_t width, int32_t height, double x, double y);

}  // namespace freesearch
