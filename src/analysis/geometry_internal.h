// Building blocks of the plane geometry shared by the straightforward functions and the search's
// per-pass fast path, so both compute every value with the same operations in the same order.
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis.h"

// 0.001 as a 32-bit float: every tolerance test compares with this widened value.
inline constexpr float geometryTolerance = 0.001f;
inline constexpr double radiansPerDegree = 0.017453292519943295;
inline constexpr double degreesPerRadian = 57.29577951308232;

inline double SinDegrees(double degrees) { return std::sin(degrees * radiansPerDegree); }
inline double CosDegrees(double degrees) { return std::cos(degrees * radiansPerDegree); }
inline double TanDegrees(double degrees) { return std::tan(degrees * radiansPerDegree); }
inline double ArcTangentDegrees(double value) { return std::atan(value) * degreesPerRadian; }

// An angle reduced modulo 180 for the parallel test, stored as a float. Negative angles are brought
// into [0, 180) like positive ones (-30 becomes 150), so that two angles reduce to the same value
// exactly when their lines are parallel; the remainder alone would call -30 and 30 parallel.
inline float ReduceAngle(float angle) {
    double reduced = std::fmod(static_cast<double>(angle), 180.0);
    if (reduced < 0.0) {
        reduced += 180.0;
    }
    return static_cast<float>(reduced);
}

// The second half of a reflection: from the foot F of the perpendicular, go on by the distance from P to
// F, in the direction from P to F truncated to a pixel.
inline PointF MirrorAcrossFoot(int32_t px, int32_t py, PointF foot) {
    const float direction =
        DirectionAngle(px, py, static_cast<int32_t>(foot.x), static_cast<int32_t>(foot.y));
    const double dx = static_cast<double>(px) - foot.x;
    const double dy = static_cast<double>(py) - foot.y;
    const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    return PointF{static_cast<float>(foot.x + distance * CosDegrees(direction)),
                  static_cast<float>(foot.y + distance * SinDegrees(direction))};
}
