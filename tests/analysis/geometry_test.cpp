// Plane geometry against the worked examples: directions, intersections, reflections.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis.h"

namespace {

// The worked figures are four-decimal views of exact float results; whole ones are exact.
constexpr float fourDecimals = 0.00005f;

struct DirectionCase {
    int ax, ay, bx, by;
    float expected;
};

TEST(DirectionAngle, CoversEveryQuadrantAndTheAxes) {
    const DirectionCase cases[] = {
        {0, 0, 10, 0, 360.0f},   {0, 0, 10, 10, 45.0f},    {0, 0, 0, 10, 90.0f},   {0, 0, -10, 10, 135.0f},
        {0, 0, -10, 0, 180.0f},  {0, 0, -10, -10, 225.0f}, {0, 0, 0, -10, 270.0f}, {0, 0, 10, -10, 315.0f},
        {0, 0, 10, 3, 16.6992f}, {3, 4, 0, 0, 233.1301f},  {5, 5, 5, 5, 270.0f},
    };
    for (const auto& c : cases) {
        const float got = DirectionAngle(c.ax, c.ay, c.bx, c.by);
        EXPECT_NEAR(got, c.expected, fourDecimals) << "(" << c.ax << "," << c.ay << ") to (" << c.bx << "," << c.by << ")";
        EXPECT_GT(got, 0.0f);
        EXPECT_LE(got, 360.0f);
    }
}

TEST(IntersectLines, ParallelLinesGiveNoPoint) {
    EXPECT_FALSE(IntersectLines(0, 0, 30.0f, 5, 5, 210.0f));
    EXPECT_FALSE(IntersectLines(0, 0, 30.0f, 5, 5, 30.0005f));
    // Negative angles reduce into [0, 180): parallel exactly when the lines are.
    EXPECT_FALSE(IntersectLines(0, 0, -150.0f, 5, 5, 30.0f));
    EXPECT_TRUE(IntersectLines(0, 0, -30.0f, 5, 5, 30.0f));
    // The perpendicular pair of any axis angle the search uses is never parallel, -45 included.
    for (float a : {-45.0f, -40.0f, 0.0f, 50.0f, 130.0f}) {
        EXPECT_TRUE(IntersectLines(0, 0, a + 90.0f, 5, 5, a)) << a;
    }
}

struct IntersectCase {
    const char* name;
    int ax, ay;
    float alpha;
    int bx, by;
    float beta;
    float x, y;
};

TEST(IntersectLines, EachCaseOfTheFormula) {
    const IntersectCase cases[] = {
        {"line 1 vertical", 10, 20, 90.0f, 0, 5, 0.0f, 10.0f, 5.0f},
        {"line 2 horizontal", 0, 0, 45.0f, 10, 5, 0.0f, 5.0f, 5.0f},
        {"general", 0, 0, 45.0f, 10, 0, 135.0f, 5.0f, 5.0f},
        {"general, slanted", 40, 70, 150.0f, 50, 30, 60.0f, 64.8205f, 55.6699f},
    };
    for (const auto& c : cases) {
        const auto p = IntersectLines(c.ax, c.ay, c.alpha, c.bx, c.by, c.beta);
        ASSERT_TRUE(p) << c.name;
        EXPECT_NEAR(p->x, c.x, fourDecimals) << c.name;
        EXPECT_NEAR(p->y, c.y, fourDecimals) << c.name;
    }
}

struct ReflectCase {
    int px, py, cx, cy;
    float angle;
    float x, y;
    float tolerance;
};

TEST(ReflectPoint, WorkedExamples) {
    const ReflectCase cases[] = {
        // Axes at 0 and 90 through a pixel mirror exactly.
        {40, 70, 50, 30, 90.0f, 60.0f, 70.0f, 0.0f},
        {60, 70, 50, 30, 90.0f, 40.0f, 70.0f, 0.0f},
        {50, 70, 50, 30, 90.0f, 50.0f, 70.0f, 0.0f},
        {40, 45, 30, 50, 0.0f, 40.0f, 55.0f, 0.0f},
        {40, 55, 30, 50, 0.0f, 40.0f, 45.0f, 0.0f},
        // Slanted axes: up to rounding, and the truncated direction turns the result.
        {60, 50, 50, 50, 45.0f, 50.0f, 60.0f, fourDecimals},
        {10, 10, 50, 50, 45.0f, 10.0f, 10.0f, fourDecimals},
        {40, 70, 50, 30, 60.0f, 89.1244f, 40.4800f, fourDecimals},
        {80, 20, 58, 50, 100.0f, 47.5878f, 14.2825f, fourDecimals},
        {20, 80, 50, 58, -10.0f, 14.2825f, 47.5878f, fourDecimals},
    };
    for (const auto& c : cases) {
        const PointF m = ReflectPoint(c.px, c.py, c.cx, c.cy, c.angle);
        EXPECT_NEAR(m.x, c.x, c.tolerance) << "(" << c.px << "," << c.py << ") across " << c.angle;
        EXPECT_NEAR(m.y, c.y, c.tolerance) << "(" << c.px << "," << c.py << ") across " << c.angle;
    }
}

TEST(ReflectPoint, FootDirectionAndDistanceOfTheSlantedExample) {
    // Axis at 60 through (50, 30), point (40, 70): the intermediate values the result is built from.
    const auto foot = IntersectLines(40, 70, 150.0f, 50, 30, 60.0f);
    ASSERT_TRUE(foot);
    EXPECT_NEAR(DirectionAngle(40, 70, static_cast<int>(foot->x), static_cast<int>(foot->y)), 327.9946f, fourDecimals);
    const double d = std::sqrt(std::pow(40.0 - foot->x, 2) + std::pow(70.0 - foot->y, 2));
    EXPECT_NEAR(static_cast<float>(d), 28.6603f, fourDecimals);
}

}  // namespace
