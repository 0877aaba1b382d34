// The free search as zorva-axis runs it on large pictures: on the picture its decoder reduced, the
// axes then placed on the whole picture. They must be the whole picture's axes, where the decode of
// every pixel finds them, also when no side is a whole number of the decoder's boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "accuracy/accuracy_rule.h"
#include "freesearch/held_picture.h"
#include "freesearch/synthetic.h"
#include "platform/decode.h"

namespace {

accuracy::Segment SegmentOf(const FreeAxis& a) { return {a.x1, a.y1, a.x2, a.y2}; }

TEST(HeldPicture, AxesFoundOnTheReducedPictureAreTheWholePicturesAxes) {
    struct HeldCase {
        const char* name;
        synthetic::Scene scene;
        synthetic::MirroredObject object;
    };
    // 1501 x 1001 reduces by 4 to 376 x 251, the last boxes partial; 1001 x 1501 the other way up.
    const HeldCase cases[] = {
        {"upright, off centre", {1501, 1001, true, 0, 5}, {90, 0.4, 0.5, 0.35, false, 3}},
        {"tilted by 30 degrees", {1501, 1001, true, 0, 6}, {60, 0.55, 0.45, 0.35, false, 4}},
        {"tilted the other way, a tall picture", {1001, 1501, true, 0, 7}, {115, 0.5, 0.55, 0.3, false, 5}},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = synthetic::BmpBytes(synthetic::DrawScene(c.scene, c.object));
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size());
        const Result<DecodedPicture> held = DecodeImageBytesFor(bytes, {freeSearchLeastHeldSide});
        const DecodeResult whole = DecodeImageBytes(bytes);
        ASSERT_TRUE(held);
        ASSERT_TRUE(whole);
        ASSERT_GT(held->reduction, 1);
        std::vector<FreeAxis> axes = FindFreeAxes(held->picture, 1);
        ASSERT_FALSE(axes.empty());
        PlaceOnWholePicture(axes, held->picture.width, held->picture.height, held->fullWidth, held->fullHeight);
        const FreeAxis fromWhole = FindFreeAxis(*whole);
        const FreeAxis& found = axes.front();
        EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(found), synthetic::TrueAxis(c.scene, c.object)));
        // The same line as from every pixel: within two degrees, and the found centre within half a
        // working pixel (about 9 whole-picture pixels here) of the line found from every pixel. Where
        // along the line the support ends may differ more.
        const double turn = std::fabs(found.angle - fromWhole.angle);
        EXPECT_LT(std::min(turn, 180.0 - turn), 2.0);
        const double dx = fromWhole.x2 - fromWhole.x1, dy = fromWhole.y2 - fromWhole.y1;
        const double apart = std::fabs((found.centreX - fromWhole.x1) * dy - (found.centreY - fromWhole.y1) * dx) /
                             std::hypot(dx, dy);
        EXPECT_LT(apart, 9.5) << found.centreX << "," << found.centreY;
    }
}

}  // namespace
