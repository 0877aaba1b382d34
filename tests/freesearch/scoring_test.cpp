// The scoring tool's figures on a fixture with answers worked out by hand: top-1 against the
// most-marked axis, top-k, the best F over a confidence threshold (an axis that only repeats a
// matched one counts as false), the ROC area with its ties, and the calibration bins.
#include <gtest/gtest.h>

#include "accuracy/accuracy_scores.h"

namespace {

using accuracy::Found;
using accuracy::Labelled;
using accuracy::Segment;

const Segment upright{100, 50, 100, 250};
const Segment level{20, 150, 180, 150};
const Segment tilted{40, 40, 160, 160};
const Segment elsewhere{300, 50, 300, 250};  // upright, far from every marked axis

struct Fixture {
    std::vector<Labelled> pictures;
    std::vector<Found> found;
};

Fixture Make() {
    Fixture f;
    // A: the most-marked axis is listed second; B: one tilted axis; C: missed first, found second;
    // D: an upright axis answered level.
    f.pictures = {{"a", {{level, 1}, {upright, 3}}}, {"b", {{tilted, 2}}}, {"c", {{upright, 1}}}, {"d", {{upright, 1}}}};
    f.found = {{&f.pictures[0], {{upright, 0.9}, {elsewhere, 0.8}, {level, 0.3}}},
               {&f.pictures[1], {{tilted, 0.5}, {tilted, 0.4}}},
               {&f.pictures[2], {{elsewhere, 0.7}, {upright, 0.1}}},
               {&f.pictures[3], {{level, 0.2}}}};
    return f;
}

TEST(Scoring, TopOneTopKPerClassAndLevelAnswers) {
    const Fixture f = Make();
    const accuracy::Report r = accuracy::Score(f.found, 5);
    EXPECT_EQ(r.pictures, 4);
    EXPECT_EQ(r.top1, 2);  // a (against its most-marked, upright axis) and b
    EXPECT_EQ(r.topK, 3);  // and c's second axis
    EXPECT_EQ(r.upright, 3);
    EXPECT_EQ(r.top1Upright, 1);
    EXPECT_EQ(r.tilted, 1);
    EXPECT_EQ(r.top1Tilted, 1);
    EXPECT_EQ(r.level, 0);
    EXPECT_EQ(r.levelWhereUpright, 1);  // d
    EXPECT_EQ(r.markedAxes, 5);
    // Only the first axis counts for top-1.
    EXPECT_EQ(accuracy::Score(f.found, 1).topK, 2);
}

TEST(Scoring, BestFOverTheConfidenceThreshold) {
    // Pooled by confidence: 0.9 right, 0.8 wrong, 0.7 wrong, 0.5 right, 0.4 a repeat of b's (wrong),
    // 0.3 right, 0.2 wrong, 0.1 right. F at each: .333 .286 .25 .444 .4 .545 .5, and at 0.1,
    // 4 of 8 kept and 4 of 5 marked: P .5, R .8, F .615, the best.
    const Fixture f = Make();
    const accuracy::Report r = accuracy::Score(f.found, 5);
    EXPECT_NEAR(r.bestF, 2 * 0.5 * 0.8 / 1.3, 1e-12);
    EXPECT_NEAR(r.bestP, 0.5, 1e-12);
    EXPECT_NEAR(r.bestR, 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(r.bestThreshold, 0.1);
    // With two axes a picture, c's right second axis is in but a's third is not: the best is
    // then at 0.1 again, 3 of 7 kept and 3 of 5 marked.
    const accuracy::Report two = accuracy::Score(f.found, 2);
    EXPECT_NEAR(two.bestF, 0.5, 1e-12);
    EXPECT_NEAR(two.bestP, 3.0 / 7.0, 1e-12);
    EXPECT_DOUBLE_EQ(two.bestThreshold, 0.1);
}

TEST(Scoring, RocAreaAndCalibrationOfTheFirstAxes) {
    Fixture f = Make();
    // First axes: right at 0.9 and 0.5, wrong at 0.7 and 0.2: 3 of the 4 pairs ordered right.
    accuracy::Report r = accuracy::Score(f.found, 5);
    EXPECT_EQ(r.firstRightAny, 2);
    EXPECT_DOUBLE_EQ(r.rocArea, 0.75);
    struct Bin {
        int32_t bin, count, right;
        double mean;
    };
    for (const Bin b : {Bin{9, 1, 1, 0.9}, Bin{7, 1, 0, 0.7}, Bin{5, 1, 1, 0.5}, Bin{2, 1, 0, 0.2}}) {
        EXPECT_EQ(r.bins[b.bin].count, b.count) << b.bin;
        EXPECT_EQ(r.bins[b.bin].right, b.right) << b.bin;
        EXPECT_DOUBLE_EQ(r.bins[b.bin].confidenceSum / b.count, b.mean) << b.bin;
    }
    EXPECT_EQ(r.bins[0].count + r.bins[1].count + r.bins[3].count + r.bins[4].count + r.bins[6].count + r.bins[8].count, 0);
    // A tie between a right and a wrong first axis counts half; confidence 1 falls in the top bin.
    f.found[2].axes[0].confidence = 0.5;
    f.found[0].axes[0].confidence = 1.0;
    r = accuracy::Score(f.found, 5);
    EXPECT_DOUBLE_EQ(r.rocArea, (1.0 + 1.0 + 1.0 + 0.5) / 4.0);
    EXPECT_EQ(r.bins[9].count, 1);
    // Every first axis right: no wrong one to order against, the area is left at chance.
    for (Found& found : f.found) found.axes.resize(1);
    f.found[2].axes[0].segment = upright, f.found[3].axes[0].segment = upright;
    EXPECT_DOUBLE_EQ(accuracy::Score(f.found, 5).rocArea, 0.5);
}

}  // namespace
