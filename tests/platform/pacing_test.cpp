// Present pacing: targets one refresh period apart, kept fractional, restarting from now when late.
#include <gtest/gtest.h>

#include "platform/desktop_helpers.h"

TEST(PresentPacing, NextTargetIsOnePeriodLaterWhileOnTime) {
    EXPECT_DOUBLE_EQ(NextPresentTarget(1000.0, 1005.0, 60), 1000.0 + 1000.0 / 60.0);
    EXPECT_DOUBLE_EQ(NextPresentTarget(1000.0, 1005.0, 50), 1020.0);
}

TEST(PresentPacing, LateTargetBecomesNow) {
    EXPECT_DOUBLE_EQ(NextPresentTarget(1000.0, 1030.5, 60), 1030.5);
    // Exactly due is not late.
    EXPECT_DOUBLE_EQ(NextPresentTarget(1000.0, 1020.0, 50), 1020.0);
}

TEST(PresentPacing, TargetsAtSixtyHertzAddUpWithoutRoundingDrift) {
    double target = 0.0;
    for (int frame = 0; frame < 600; ++frame) {
        target = NextPresentTarget(target, target, 60);
    }
    EXPECT_NEAR(target, 10000.0, 1e-6);
}

TEST(PresentPacing, NoRefreshRateMeansNoWait) {
    EXPECT_DOUBLE_EQ(NextPresentTarget(1000.0, 1001.0, 0), 1001.0);
    EXPECT_DOUBLE_EQ(NextPresentTarget(1000.0, 1001.0, -5), 1001.0);
}
