// Building blocks of the plane geometry shared by the straightforward functions and the search's
// per-pass fast path, so both compute every value with the same operations in the same order
// (README.md, reason 1).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "analysis.h"
#include "angles.h"

// How the foot of the perpendicular is found for one axis; the choice depends only on the axis angle.
enum class FootCase {
    parallel,           // the perpendicular pair counts as parallel: no foot, the point is its own mirror
    lineOneVertical,    // |cos(angle + 90)| below the tolerance: u from the x difference, foot on the axis
    lineTwoHorizontal,  // |sin angle| below the tolerance: u from the y difference, foot on the perpendicular
    general,            // u from both differences and the tangents, foot on the axis
};

// Everything about mirroring across one axis that does not depend on the point: the case of the
// intersection and the sines, cosines, tangents and denominator it uses. Each is computed by the same
// operation on the same inputs as in IntersectLines(px, py, angle + 90, cx, cy, angle), so hoisting it
// out of the per-point work changes no bit of any result.
struct ReflectionAxis {
    int32_t cx = 0;
    int32_t cy = 0;
    FootCase footCase = FootCase::general;
    double cosAlpha = 0.0;  // alpha is the perpendicular, angle + 90 rounded to a float
    double sinAlpha = 0.0;
    double tanAlpha = 0.0;
    double cosBeta = 0.0;  // beta is the axis angle itself
    double sinBeta = 0.0;
    double denominator = 0.0;  // sin beta * (1 - tan alpha / tan beta), the general case's divisor
};

inline ReflectionAxis MakeReflectionAxis(int32_t cx, int32_t cy, float angle) {
    ReflectionAxis axis;
    axis.cx = cx;
    axis.cy = cy;
    const float alpha = static_cast<float>(static_cast<double>(angle) + 90.0);
    const float beta = angle;
    const float reducedAlpha = ReduceAngle(alpha);
    const float difference = static_cast<float>(static_cast<double>(reducedAlpha) - ReduceAngle(beta));
    axis.cosAlpha = CosDegrees(alpha);
    axis.sinAlpha = SinDegrees(alpha);
    axis.tanAlpha = TanDegrees(alpha);
    axis.cosBeta = CosDegrees(beta);
    axis.sinBeta = SinDegrees(beta);
    axis.denominator = axis.sinBeta * (1.0 - axis.tanAlpha / TanDegrees(beta));
    if (std::fabs(difference) < geometryTolerance) {
        axis.footCase = FootCase::parallel;
    } else if (std::fabs(axis.cosAlpha) < geometryTolerance) {
        axis.footCase = FootCase::lineOneVertical;
    } else if (std::fabs(axis.sinBeta) < geometryTolerance) {
        axis.footCase = FootCase::lineTwoHorizontal;
    } else {
        axis.footCase = FootCase::general;
    }
    return axis;
}

// The foot of the perpendicular from (px, py), exactly as IntersectLines computes it; not for the
// parallel case. The integer differences are formed before conversion, the quotient is a true division.
inline PointF FootOnAxis(const ReflectionAxis& a, int32_t px, int32_t py) {
    if (a.footCase == FootCase::lineTwoHorizontal) {
        const float u = static_cast<float>((a.cy - py) / a.sinAlpha);
        return PointF{static_cast<float>(px + u * a.cosAlpha), static_cast<float>(py + u * a.sinAlpha)};
    }
    const float u =
        a.footCase == FootCase::lineOneVertical
            ? static_cast<float>((px - a.cx) / a.cosBeta)
            : static_cast<float>((static_cast<double>(py - a.cy) + static_cast<double>(a.cx - px) * a.tanAlpha) / a.denominator);
    return PointF{static_cast<float>(a.cx + u * a.cosBeta), static_cast<float>(a.cy + u * a.sinBeta)};
}

// Cosine and sine of the direction from a point to its truncated foot. The direction depends only on
// the two integer differences, so the search can remember it per difference.
struct DirectionTurn {
    double cosine = 0.0;
    double sine = 0.0;
};

inline DirectionTurn TurnTowards(int32_t dx, int32_t dy) {
    // DirectionAngle reads only the differences of its two points (and their signs).
    const float direction = DirectionAngle(0, 0, dx, dy);
    return DirectionTurn{CosDegrees(direction), SinDegrees(direction)};
}

// The second half of a reflection: from the foot F of the perpendicular, go on by the distance from P to
// F, in the direction (given by its cosine and sine) from P to F truncated to a pixel.
inline PointF MirrorFromFoot(int32_t px, int32_t py, PointF foot, DirectionTurn turn) {
    const double dx = static_cast<double>(px) - foot.x;
    const double dy = static_cast<double>(py) - foot.y;
    const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    return PointF{static_cast<float>(foot.x + distance * turn.cosine), static_cast<float>(foot.y + distance * turn.sine)};
}

inline PointF MirrorAcrossFoot(int32_t px, int32_t py, PointF foot) {
    const int32_t footX = static_cast<int32_t>(foot.x);
    const int32_t footY = static_cast<int32_t>(foot.y);
    return MirrorFromFoot(px, py, foot, TurnTowards(footX - px, footY - py));
}

// Axes across which every pixel mirrors onto a pixel: the upright axis (90 degrees) through a pixel
// position mirrors (x, y) onto (2 cx - x, y), the level axis (0 degrees) onto (x, 2 cy - y), both bit
// for bit as the reflection computes them. Upright: the general case with sin = 1 and a denominator of
// 1, cos and tan alpha below 1e-15, puts the foot at (cx, y) exactly (the stray terms, under 1e-15 times
// coordinates below 2^17, are far below half a float ulp of a coordinate of 1 or more); the distance is
// |x - cx|, the truncated foot lies in the point's row, so the direction is 180 or 360 degrees, whose
// cosine is -1 or 1 and sine under 1e-15: the mirror is (cx + (cx - x), y). Level: the line-one-vertical
// case with cos = 1 and sin = 0 puts the foot at (x, cy), the direction is 90 or 270 degrees, and the
// mirror is (x, cy + (cy - y)). (A point on the axis has distance 0 and stays where it is.) The cosines
// and sines of those four directions are this C library's, checked once.
enum class LatticeMirror { none, acrossColumn, acrossRow };

inline bool LatticeTurnsAreExact() {
    static const bool exact = [] {
        const double tiny = 1e-15;
        const DirectionTurn right = TurnTowards(1, 0), left = TurnTowards(-1, 0);
        const DirectionTurn down = TurnTowards(0, 1), up = TurnTowards(0, -1);
        return right.cosine == 1.0 && left.cosine == -1.0 && std::fabs(right.sine) < tiny && std::fabs(left.sine) < tiny &&
               down.sine == 1.0 && up.sine == -1.0 && std::fabs(down.cosine) < tiny && std::fabs(up.cosine) < tiny;
    }();
    return exact;
}

// Which lattice mirror an axis is, if any; only for centres from 1 to 2^16 (the foot's coordinates must
// be whole numbers of 1 or more for the stray terms to vanish in their rounding).
inline LatticeMirror LatticeMirrorOf(const ReflectionAxis& a) {
    const double tiny = 1e-15;
    if (a.cx < 1 || a.cy < 1 || a.cx > (1 << 16) || a.cy > (1 << 16) || !LatticeTurnsAreExact()) {
        return LatticeMirror::none;
    }
    if (a.footCase == FootCase::general && a.sinBeta == 1.0 && a.denominator == 1.0 && std::fabs(a.cosBeta) < tiny &&
        std::fabs(a.tanAlpha) < tiny) {
        return LatticeMirror::acrossColumn;
    }
    if (a.footCase == FootCase::lineOneVertical && a.cosBeta == 1.0 && a.sinBeta == 0.0) {
        return LatticeMirror::acrossRow;
    }
    return LatticeMirror::none;
}
