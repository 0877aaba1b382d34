// The free search's ranking and confidence: an upright object's axis beats a long straight horizon,
// a small object off centre gets a local segment in the right place, two objects come in the order
// of their strength, a picture without mirror symmetry gets a low confidence, and the plain answer
// is the first of any longer list. The ranker's portable arithmetic is checked against the library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "freesearch/free_search.h"
#include "freesearch/ranker.h"
#include "freesearch/synthetic.h"

namespace {

using synthetic::MirroredObject;
using synthetic::Scene;

using synthetic::Describe;
using synthetic::SegmentOf;

TEST(FreeRanking, UprightObjectBeatsAStraightHorizon) {
    // The horizon runs the whole width, through the object's middle or past its ends; the object
    // stands upright or tilted by 15 degrees, past the upright preference's reach.
    struct Case {
        double horizon, axisAngle, cx, cy;
    };
    for (const Case c : {Case{0.5, 90, 0.5, 0.5}, Case{0.62, 90, 0.35, 0.5}, Case{0.3, 90, 0.6, 0.55}, Case{0.55, 105, 0.7, 0.45}}) {
        Scene scene{400, 300, true, 0, 21};
        scene.horizon = c.horizon;
        const MirroredObject object{c.axisAngle, c.cx, c.cy, 0.33, false, 31};
        const FreeAxis found = FindFreeAxis(synthetic::DrawScene(scene, object));
        const accuracy::Segment truth = synthetic::TrueAxis(scene, object);
        EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(found), truth)) << "horizon " << c.horizon << ": " << Describe(found, truth);
    }
}

TEST(FreeRanking, SmallObjectOffCentreGetsALocalSegment) {
    struct Case {
        double axisAngle, cx, cy;
    };
    for (const Case c : {Case{90, 0.22, 0.62}, Case{90, 0.78, 0.35}, Case{60, 0.3, 0.3}}) {
        const Scene scene{480, 360, true, 6, 8};
        const MirroredObject object{c.axisAngle, c.cx, c.cy, 0.22, false, 44};
        const FreeAxis found = FindFreeAxis(synthetic::DrawScene(scene, object));
        const accuracy::Segment truth = synthetic::TrueAxis(scene, object);
        EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(found), truth)) << Describe(found, truth);
        // Local: well short of the picture's height, which a line through it would cross.
        EXPECT_LT(accuracy::Length(SegmentOf(found)), 0.6 * scene.height) << Describe(found, truth);
    }
}

TEST(FreeRanking, TwoObjectsComeInTheOrderOfTheirStrength) {
    // The stronger object is the larger: more of the picture mirrors across its axis.
    const Scene scene{480, 320, true, 4, 12};
    const MirroredObject strong{90, 0.3, 0.5, 0.4, false, 51};
    const MirroredObject weak{40, 0.76, 0.45, 0.28, false, 52};
    const MirroredObject objects[2] = {strong, weak};
    const std::vector<FreeAxis> axes = FindFreeAxes(synthetic::DrawScene(scene, objects, 2), 2);
    ASSERT_EQ(axes.size(), 2u);
    const accuracy::Segment strongTruth = synthetic::TrueAxis(scene, strong), weakTruth = synthetic::TrueAxis(scene, weak);
    EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(axes[0]), strongTruth)) << Describe(axes[0], strongTruth);
    EXPECT_TRUE(accuracy::IsCorrect(SegmentOf(axes[1]), weakTruth)) << Describe(axes[1], weakTruth);
    EXPECT_GT(axes[0].confidence, axes[1].confidence);
}

TEST(FreeRanking, ConfidenceIsLowWithoutMirrorSymmetryAndHighWithIt) {
    // Fine to coarse textures: the coarse ones, a few blobs across the picture, leave one line a
    // margin over the rest by chance more often, and the confidence rises with that margin.
    struct Case {
        double cell;
        float highest;
    };
    for (const Case c : {Case{4, 0.6f}, Case{8, 0.5f}, Case{16, 0.6f}, Case{32, 0.7f}}) {
        const FreeAxis found = FindFreeAxis(synthetic::Unmirrored(320, 240, 9, c.cell));
        EXPECT_LT(found.confidence, c.highest) << "texture cell " << c.cell;
    }
    for (const double angle : {70.0, 90.0, 150.0}) {
        const FreeAxis symmetric = FindFreeAxis(synthetic::DrawScene({320, 240, true, 0, 9}, {angle, 0.5, 0.5, 0.4, false, 3}));
        EXPECT_GT(symmetric.confidence, 0.8f) << angle;
    }
}

TEST(FreeRanking, ListsAreInConfidenceOrderWithEveryValueInRange) {
    const Scene scene{360, 270, true, 5, 14};
    const MirroredObject objects[2] = {{95, 0.35, 0.5, 0.35, false, 61}, {20, 0.7, 0.6, 0.25, true, 62}};
    const std::vector<FreeAxis> axes = FindFreeAxes(synthetic::DrawScene(scene, objects, 2), 16);
    ASSERT_GE(axes.size(), 2u);
    for (size_t i = 0; i < axes.size(); ++i) {
        EXPECT_TRUE(axes[i].confidence >= 0.0f && axes[i].confidence <= 1.0f) << i << ": " << axes[i].confidence;
        if (i > 0) {
            EXPECT_LE(axes[i].confidence, axes[i - 1].confidence) << i;
        }
    }
}

TEST(FreeRanking, PlainAnswerIsTheFirstOfEveryLongerList) {
    // Random scenes: one to three objects anywhere at any angle, or none.
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const auto random = [&](uint32_t salt) { return ((seed * 2654435761u + salt * 40503u) >> 8 & 0xFFFF) / 65536.0; };
        const Scene scene{200 + static_cast<int32_t>(random(1) * 300), 150 + static_cast<int32_t>(random(2) * 250), seed % 3 != 0,
                          random(3) * 15, seed};
        MirroredObject objects[3];
        const int count = static_cast<int>(seed % 4);
        for (int k = 0; k < count; ++k) {
            objects[k] = {random(10 + k) * 180.0, 0.2 + 0.6 * random(20 + k), 0.2 + 0.6 * random(30 + k),
                          0.1 + 0.3 * random(40 + k), k == 1, seed * 10 + k};
        }
        const PixelImage image = synthetic::DrawScene(scene, objects, count);
        const FreeAxis plain = FindFreeAxis(image);
        for (int32_t k = 1; k <= 16; ++k) {
            const std::vector<FreeAxis> axes = FindFreeAxes(image, k);
            ASSERT_FALSE(axes.empty());
            EXPECT_LE(axes.size(), static_cast<size_t>(k));
            EXPECT_EQ(std::memcmp(&axes[0], &plain, sizeof(FreeAxis)), 0) << "seed " << seed << ", " << k << " axes";
        }
    }
}

TEST(FreeRanking, PortableExpAndLogAgreeWithTheLibrary) {
    for (const double x : {-30.0, -5.5, -1.0, -1e-9, 0.0, 0.3, 1.0, 2.7, 12.0, 300.0}) {
        EXPECT_NEAR(freesearch::PortableExp(x) / std::exp(x), 1.0, 1e-13) << x;
    }
    for (const double x : {1e-12, 0.005, 0.1, 0.7071, 1.0, 1.5, 2.0, 10.0, 1e6}) {
        EXPECT_NEAR(freesearch::PortableLog(x), std::log(x), 1e-13) << x;
    }
    EXPECT_EQ(freesearch::PortableExp(-800.0), 0.0);
    EXPECT_TRUE(std::isfinite(freesearch::PortableExp(800.0)));
    // The confidence is finite and within 0 to 1 at its bounds, a picture whose other lines all
    // match alike (no deviation) included.
    for (const double rank : {0.0, 0.005, 0.3, 1.0}) {
        for (const double rival : {0.0, 0.2, 1.0}) {
            for (const freesearch::RankSpread others : {freesearch::RankSpread{}, freesearch::RankSpread{0.2, 0.0},
                                                        freesearch::RankSpread{0.1, 0.05}}) {
                const double c = freesearch::Confidence(rank, rival, others);
                EXPECT_TRUE(c >= 0.0 && c <= 1.0) << rank << ", " << rival << ", " << others.mean << ": " << c;
            }
        }
    }
}

TEST(FreeRanking, ConfidenceGrowsWithTheRankWithinAPicture) {
    // A picture's first axis is judged beside its next axis and the candidates after it; the later
    // axes beside the first and all the candidates. Each later confidence must grow with the rank and
    // none pass the first's, or the list would leave rank order.
    for (const std::vector<double>& ranks : {std::vector<double>{0.4, 0.2, 0.19, 0.1, 0.05, 0.0}, {0.05, 0.049, 0.048, 0.047},
                                             {0.9, 0.01}, {0.3, 0.3, 0.3, 0.3}, {0.2, 0.0, 0.0}, {0.6, 0.55, 0.1, 0.1, 0.1}}) {
        const freesearch::RankSpread afterBest = freesearch::SpreadOf(ranks.data() + 1, ranks.size() - 1);
        const freesearch::RankSpread all = freesearch::SpreadOf(ranks.data(), ranks.size());
        const double best = ranks[0];
        const double first = freesearch::Confidence(best, ranks[1], afterBest);
        double before = 1.0;
        for (double rank = best; rank >= 0.0; rank -= 0.02 * best + 1e-3) {
            const double later = freesearch::Confidence(rank, best, all);
            EXPECT_LE(later, before) << "best " << best << ", rank " << rank;
            if (later < 0.99) {
                EXPECT_LT(later, before) << "best " << best << ", rank " << rank;
            }
            before = later;
        }
        EXPECT_LE(freesearch::Confidence(ranks[1], best, all), first) << "best " << best;
    }
    EXPECT_EQ(freesearch::SpreadOf(nullptr, 0).deviation, 0.0);
    const double alike[3] = {0.25, 0.25, 0.25};
    EXPECT_EQ(freesearch::SpreadOf(alike, 3).deviation, 0.0);
    EXPECT_EQ(freesearch::SpreadOf(alike, 3).mean, 0.25);
}

}  // namespace
