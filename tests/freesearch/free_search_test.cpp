// The free search on pictures with a known mirror axis: found within the scoring rule's tolerance at
// any angle and position, through clutter and noise; low scores without symmetry; both axes of two
// objects; the same answer every time; any picture size without a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "freesearch/free_search.h"
#include "freesearch/synthetic.h"

namespace {

using synthetic::MirroredObject;
using synthetic::Scene;

using synthetic::Describe;
using synthetic::SegmentOf;

struct AxisCase {
    const char* name;
    Scene scene;
    MirroredObject object;
};

// Upright, level and tilted axes, centred and far off centre, textured and flat, small and large
// pictures (the large ones are worked at reduced scale), with clutter, noise or both.
const AxisCase axisCases[] = {
    {"UprightCentred", {320, 240, true, 0, 1}, {90, 0.5, 0.5, 0.4, false, 11}},
    {"LevelCentred", {320, 240, true, 0, 2}, {0, 0.5, 0.5, 0.4, false, 12}},
    {"Tilted17OffCentre", {400, 300, true, 0, 3}, {17, 0.35, 0.6, 0.3, false, 13}},
    {"Tilted45Corner", {320, 320, true, 8, 4}, {45, 0.3, 0.3, 0.25, false, 14}},
    {"Tilted73Right", {480, 320, true, 0, 5}, {73, 0.7, 0.5, 0.35, false, 15}},
    {"Tilted112Low", {320, 400, true, 12, 6}, {112, 0.45, 0.68, 0.3, false, 16}},
    {"Tilted135", {300, 300, false, 0, 7}, {135, 0.55, 0.45, 0.35, false, 17}},
    {"Tilted160Noisy", {360, 240, true, 20, 8}, {160, 0.4, 0.45, 0.35, false, 18}},
    {"NearlyUpright80OffCentre", {400, 300, true, 0, 9}, {80, 0.25, 0.5, 0.35, false, 19}},
    {"FlatShapeTilted30", {320, 240, true, 0, 10}, {30, 0.6, 0.55, 0.35, true, 20}},
    {"FlatShapeTilted125Noisy", {320, 320, true, 15, 11}, {125, 0.4, 0.4, 0.3, true, 21}},
    {"TallPictureLevelAxis", {200, 500, true, 0, 12}, {0, 0.5, 0.3, 0.4, false, 22}},
    {"LargePictureTilted58", {3000, 2000, true, 6, 13}, {58, 0.6, 0.4, 0.3, false, 23}},
    {"TinyPictureTilted100", {64, 48, false, 0, 14}, {100, 0.5, 0.5, 0.4, true, 24}},
};

class FreeSearchFinds : public ::testing::TestWithParam<AxisCase> {};

TEST_P(FreeSearchFinds, TheMirrorAxisWithinTheRule) {
    const AxisCase& c = GetParam();
    const PixelImage image = synthetic::DrawScene(c.scene, c.object);
    const FreeAxis found = FindFreeAxis(image);
    const accuracy::Segment truth = synthetic::TrueAxis(c.scene, c.object);
    EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(found), truth)) << Describe(found, truth);
    EXPECT_GT(found.score, 0.2f) << Describe(found, truth);
}

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const AxisCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Pictures, FreeSearchFinds, ::testing::ValuesIn(axisCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FreeSearch, PicturesWithoutSymmetryScoreLow) {
    // Fine to coarse textures; the coarsest is a few blobs across the picture, where chance lines
    // up more of the few gradients there are.
    struct Case {
        double cell;
        float highest;
    };
    for (const Case c : {Case{4, 0.15f}, Case{8, 0.15f}, Case{16, 0.15f}, Case{32, 0.25f}}) {
        const PixelImage image = synthetic::Unmirrored(320, 240, 5, c.cell);
        const FreeAxis found = FindFreeAxis(image);
        EXPECT_LT(found.score, c.highest) << "texture cell " << c.cell;
    }
    // Against that, the same texture with a mirrored object in it scores far higher.
    const FreeAxis symmetric = FindFreeAxis(synthetic::DrawScene({320, 240, true, 0, 5}, {90, 0.5, 0.5, 0.4, false, 3}));
    EXPECT_GT(symmetric.score, 0.3f);
}

TEST(FreeSearch, TwoSymmetricObjectsGiveBothAxes) {
    const Scene scene{480, 320, true, 0, 31};
    const MirroredObject objects[2] = {{80, 0.27, 0.5, 0.38, false, 41}, {35, 0.74, 0.45, 0.3, false, 42}};
    const PixelImage image = synthetic::DrawScene(scene, objects, 2);
    const std::vector<FreeAxis> axes = FindFreeAxes(image, 2);
    ASSERT_EQ(axes.size(), 2u);
    for (const MirroredObject& object : objects) {
        const accuracy::Segment truth = synthetic::TrueAxis(scene, object);
        const bool found = accuracy::IsCorrect(SegmentOf(axes[0]), truth) || accuracy::IsCorrect(SegmentOf(axes[1]), truth);
        EXPECT_TRUE(found) << Describe(axes[0], truth) << "; " << Describe(axes[1], truth);
    }
    EXPECT_GE(axes[0].score, axes[1].score);
}

TEST(FreeSearch, AxesAreDistinctAndBestFirst) {
    const PixelImage image = synthetic::DrawScene({320, 240, true, 0, 2}, {60, 0.5, 0.5, 0.4, false, 9});
    const std::vector<FreeAxis> axes = FindFreeAxes(image, 5);
    ASSERT_FALSE(axes.empty());
    for (size_t i = 1; i < axes.size(); ++i) {
        // Best first by the judged confidence (the match alone no longer sets the order).
        EXPECT_LE(axes[i].confidence, axes[i - 1].confidence);
        for (size_t j = 0; j < i; ++j) {
            const bool sameAngle = accuracy::AngleApart(SegmentOf(axes[i]), SegmentOf(axes[j])) < 1.0;
            const bool sameCentre = std::hypot(axes[i].centreX - axes[j].centreX, axes[i].centreY - axes[j].centreY) < 1.0;
            EXPECT_FALSE(sameAngle && sameCentre) << "axes " << j << " and " << i << " are the same";
        }
    }
    EXPECT_TRUE(FindFreeAxes(image, 0).empty());
    // The first of several is the single best.
    EXPECT_EQ(std::memcmp(&axes[0], &FindFreeAxes(image, 1)[0], sizeof(FreeAxis)), 0);
}

TEST(FreeSearch, SamePictureSameAxesBitForBit) {
    const PixelImage image = synthetic::DrawScene({300, 220, true, 10, 3}, {125, 0.45, 0.5, 0.35, false, 5});
    const std::vector<FreeAxis> first = FindFreeAxes(image, 3);
    const std::vector<FreeAxis> second = FindFreeAxes(image, 3);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(FreeAxis)), 0) << i;
}

TEST(FreeSearch, AnyPictureSizeGivesOneAxisInsideIt) {
    struct Size {
        int32_t width, height;
    };
    for (const Size size : {Size{1, 1}, Size{2, 7}, Size{7, 300}, Size{300, 5}, Size{9, 9}, Size{50, 50}}) {
        for (const bool flat : {true, false}) {
            PixelImage image = synthetic::Unmirrored(size.width, size.height, 3, 4.0);
            if (flat) std::fill(image.pixels.begin(), image.pixels.end(), 0xFF808080u);
            const std::vector<FreeAxis> axes = FindFreeAxes(image, 3);
            ASSERT_FALSE(axes.empty()) << size.width << " x " << size.height;
            for (const FreeAxis& a : axes) {
                EXPECT_GE(a.score, 0.0f);
                EXPECT_LE(a.score, 1.0f);
                for (const float x : {a.x1, a.x2}) EXPECT_TRUE(x >= -1.0f && x <= size.width) << x;
                for (const float y : {a.y1, a.y2}) EXPECT_TRUE(y >= -1.0f && y <= size.height) << y;
                EXPECT_TRUE(a.angle >= 0.0f && a.angle < 180.0f) << a.angle;
            }
            if (flat) {
                EXPECT_EQ(axes[0].score, 0.0f) << size.width << " x " << size.height;
            }
        }
    }
    EXPECT_TRUE(FindFreeAxes(PixelImage{}, 1).empty());
}

}  // namespace
