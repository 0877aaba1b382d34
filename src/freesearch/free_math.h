// Trigonometry for the free search built from +, -, *, / and sqrt only, so the search gives the same
// answer on every machine kind: those operations round the same everywhere, while the C library's
// sin, cos and atan2 may differ in the last bit between libraries and architectures.
#pragma once

#include <cmath>

namespace freesearch {

inline constexpr double pi = 3.14159265358979323846;

// sin and cos of an angle in degrees (any value), to about 1e-15.
inline void SinCosDeg(double degrees, double& s, double& c) {
    double turns = degrees / 360.0;
    turns -= static_cast<double>(static_cast<long long>(turns));
    if (turns < 0.0) turns += 1.0;
    // Quadrant and the remainder in [-45, 45] degrees.
    const double quarter = turns * 4.0;
    int quadrant = static_cast<int>(quarter + 0.5);
    const double x = (quarter - quadrant) * (pi / 2.0);
    quadrant &= 3;
    const double x2 = x * x;
    const double sx = x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0 * (1.0 - x2 / 156.0))))));
    const double cx = 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0 * (1.0 - x2 / 56.0 * (1.0 - x2 / 90.0 * (1.0 - x2 / 132.0 * (1.0 - x2 / 182.0))))));
    switch (quadrant) {
        case 0: s = sx, c = cx; break;
        case 1: s = cx, c = -sx; break;
        case 2: s = -sx, c = -cx; break;
        default: s = -cx, c = sx; break;
    }
}

// atan of z in [0, 1], in radians: two half-angle steps bring z below tan(pi/16), where the series
// converges fast.
inline double AtanUnit(double z) {
    z = z / (1.0 + std::sqrt(1.0 + z * z));
    z = z / (1.0 + std::sqrt(1.0 + z * z));
    const double z2 = z * z;
    double sum = 0.0;
    for (int k = 17; k >= 1; k -= 2) sum = 1.0 / k - z2 * sum;  // 1 - z2/3 + z2^2/5 - ...
    return 4.0 * z * sum;
}

// Direction of (x, y) in degrees, [0, 360); 0 for the zero vector.
inline double Atan2Deg(double y, double x) {
    const double ax = x < 0 ? -x : x;
    const double ay = y < 0 ? -y : y;
    if (ax == 0.0 && ay == 0.0) return 0.0;
    double a = ay <= ax ? AtanUnit(ay / ax) : pi / 2.0 - AtanUnit(ax / ay);
    if (x < 0) a = pi - a;
    if (y < 0) a = 2.0 * pi - a;
    double degrees = a * (180.0 / pi);
    if (degrees >= 360.0) degrees -= 360.0;
    return degrees;
}

}  // namespace freesearch
