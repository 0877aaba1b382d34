// The reduced working picture: every working pixel the exact mean of the luma of its box of picture
// pixels, for boxes of any width (the sum goes four pixels at a time, then one by one) and for the
// brightest and darkest pixels, where the weighted channels add up to nearly 16 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "freesearch/working_picture.h"

namespace {

uint32_t NaiveLuma(uint32_t argb) { return (77 * ((argb >> 16) & 0xFF) + 150 * ((argb >> 8) & 0xFF) + 29 * (argb & 0xFF)) >> 8; }

TEST(WorkingPicture, EachPixelIsTheMeanLumaOfItsBox) {
    struct Size {
        int32_t width, height, longerSide;
    };
    for (const Size size : {Size{13, 7, 5}, Size{97, 40, 9}, Size{641, 3, 80}, Size{3, 500, 80}, Size{50, 50, 80}}) {
        PixelImage image;
        image.width = size.width;
        image.height = size.height;
        uint32_t state = 12345;
        for (int32_t i = 0; i < size.width * size.height; ++i) {
            state = state * 1664525u + 1013904223u;
            // Every fifth pixel white or black, the others any colour.
            image.pixels.push_back(i % 5 == 0 ? (i % 2 ? 0xFFFFFFFFu : 0xFF000000u) : (0xFF000000u | (state >> 8)));
        }
        const freesearch::WorkingPicture w = freesearch::MakeWorkingPicture(image, size.longerSide);
        ASSERT_GT(w.width, 0);
        for (int32_t y = 0; y < w.height; ++y) {
            for (int32_t x = 0; x < w.width; ++x) {
                const int64_t x0 = int64_t{x} * size.width / w.width, x1 = int64_t{x + 1} * size.width / w.width;
                const int64_t y0 = int64_t{y} * size.height / w.height, y1 = int64_t{y + 1} * size.height / w.height;
                uint64_t sum = 0;
                for (int64_t sy = y0; sy < y1; ++sy) {
                    for (int64_t sx = x0; sx < x1; ++sx) sum += NaiveLuma(image.pixels[sy * size.width + sx]);
                }
                const float mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>((x1 - x0) * (y1 - y0)));
                ASSERT_EQ(w.Grey(x, y), mean) << size.width << " x " << size.height << " at " << x << ", " << y;
            }
        }
    }
}

}  // namespace
