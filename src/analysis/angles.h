// Degrees, the parallel test's reduction and the segment drawn through the winner: the pieces of the
// geometry that the reference analysis and the fast one share, written once.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "analysis.h"

// Every result is defined to the bit. That rests on each double and float operation being rounded
// once, to nearest, at its own width (SSE arithmetic; x87's wider intermediates would round twice),
// and on this C library's sin, cos, tan and atan, whose last bit another library may round otherwise.
static_assert(FLT_EVAL_METHOD == 0, "the analysis needs every operation rounded at its own width");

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

// The axis segment drawn for a winner: axisHalfLength either side of its centre along its angle.
inline AxisSegment SegmentThrough(PointF centre, float angle) {
    const double c = CosDegrees(angle);
    const double s = SinDegrees(angle);
    return AxisSegment{static_cast<float>(centre.x - axisHalfLength * c), static_cast<float>(centre.y - axisHalfLength * s),
                       static_cast<float>(centre.x + axisHalfLength * c), static_cast<float>(centre.y + axisHalfLength * s)};
}
