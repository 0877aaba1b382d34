// Plane geometry in picture coordinates: directions, line intersections and reflections, in degrees.
// Every stored value is rounded to a 32-bit float exactly where noted; the arithmetic between stores is
// double. Do not merge or reorder these expressions: the rounding is part of the result.
#include <cmath>

#include "analysis.h"
#include "geometry_internal.h"

float DirectionAngle(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    if (ax < bx) {
        const double r = ArcTangentDegrees(static_cast<double>(by - ay) / static_cast<double>(bx - ax));
        return static_cast<float>(ay < by ? r : 360.0 + r);
    }
    if (bx < ax) {
        const double r = ArcTangentDegrees(static_cast<double>(by - ay) / static_cast<double>(bx - ax));
        return static_cast<float>(180.0 + r);
    }
    return ay < by ? 90.0f : 270.0f;
}

std::optional<PointF> IntersectLines(int32_t ax, int32_t ay, float alpha, int32_t bx, int32_t by, float beta) {
    const float reducedAlpha = ReduceAngle(alpha);
    const float difference = static_cast<float>(static_cast<double>(reducedAlpha) - ReduceAngle(beta));
    if (std::fabs(difference) < geometryTolerance) {
        return std::nullopt;
    }
    if (std::fabs(CosDegrees(alpha)) < geometryTolerance) {
        const float u = static_cast<float>((ax - bx) / CosDegrees(beta));
        return PointF{static_cast<float>(bx + u * CosDegrees(beta)), static_cast<float>(by + u * SinDegrees(beta))};
    }
    if (std::fabs(SinDegrees(beta)) < geometryTolerance) {
        const float u = static_cast<float>((by - ay) / SinDegrees(alpha));
        return PointF{static_cast<float>(ax + u * CosDegrees(alpha)), static_cast<float>(ay + u * SinDegrees(alpha))};
    }
    const double tanAlpha = TanDegrees(alpha);
    const float u = static_cast<float>((static_cast<double>(ay - by) + static_cast<double>(bx - ax) * tanAlpha) /
                                       (SinDegrees(beta) * (1.0 - tanAlpha / TanDegrees(beta))));
    return PointF{static_cast<float>(bx + u * CosDegrees(beta)), static_cast<float>(by + u * SinDegrees(beta))};
}

PointF ReflectPoint(int32_t px, int32_t py, int32_t cx, int32_t cy, float angle) {
    // The same foot as IntersectLines(px, py, angle + 90, cx, cy, angle), from the axis's hoisted
    // constants, so one reflection and a whole pass of the search agree to the bit.
    const ReflectionAxis axis = MakeReflectionAxis(cx, cy, angle);
    // The search only passes axis angles whose perpendicular pair is never parallel; should a caller
    // pass one, the point is its own mirror (there is no foot to mirror it across).
    if (axis.footCase == FootCase::parallel) {
        return PointF{static_cast<float>(px), static_cast<float>(py)};
    }
    return MirrorAcrossFoot(px, py, FootOnAxis(axis, px, py));
}
