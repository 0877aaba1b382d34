// The free search's windows: a small object beside a large one, too small for the whole picture's
// working scale, is among the axes listed after the first, with a local segment at its place, at any
// angle; the windows leave the first axis as the search alone finds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "freesearch/free_search.h"
#include "freesearch/synthetic.h"

namespace {

using synthetic::MirroredObject;
using synthetic::Scene;

using synthetic::Describe;
using synthetic::SegmentOf;

TEST(FreeWindows, SmallObjectBesideALargeOneIsListedWithItsOwnSegment) {
    // The small object is about ten working pixels long at the whole picture's scale, where the whole
    // picture's own lines outrank it: upright, level and tilted, in either half.
    struct Case {
        double axisAngle, cx, cy;
    };
    for (const Case c : {Case{90, 0.8, 0.3}, Case{0, 0.78, 0.72}, Case{35, 0.82, 0.25}, Case{120, 0.2, 0.75}}) {
        const Scene scene{640, 480, true, 4, 61};
        const MirroredObject large{90, c.cx < 0.5 ? 0.62 : 0.35, 0.5, 0.36, false, 71};
        const MirroredObject small{c.axisAngle, c.cx, c.cy, 0.14, false, 72};
        const MirroredObject objects[2] = {large, small};
        const PixelImage image = synthetic::DrawScene(scene, objects, 2);
        const std::vector<FreeAxis> axes = FindFreeAxes(image, 5);
        ASSERT_FALSE(axes.empty());
        EXPECT_EQ(std::memcmp(&axes[0], &FindFreeAxes(image, 1)[0], sizeof(FreeAxis)), 0);
        EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(axes[0]), synthetic::TrueAxis(scene, large)))
            << Describe(axes[0], synthetic::TrueAxis(scene, large));
        const accuracy::Segment truth = synthetic::TrueAxis(scene, small);
        bool found = false;
        for (size_t i = 1; i < axes.size(); ++i) {
            if (!accuracy::IsCorrect(SegmentOf(axes[i]), truth)) continue;
            found = true;
            // Local: within the window that found it, short of any line across the whole picture.
            EXPECT_LT(accuracy::Length(SegmentOf(axes[i])), 0.7 * scene.height) << Describe(axes[i], truth);
        }
        std::string listed;
        for (const FreeAxis& a : axes)
            listed += Describe(a, truth) + "\n";
        EXPECT_TRUE(found) << "small object at angle " << c.axisAngle << ":\n" << listed;
    }
}

}  // namespace
