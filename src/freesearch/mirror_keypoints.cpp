// Keypoints found by the smaller eigenvalue of the smoothed structure tensor (large only where the
// gradients point two ways: corners and blobs; an edge has one), at two scales, each described by a
// 4 x 4 x 8 histogram of its gradients' directions in the frame of its dominant direction, and paired
// with the point whose descriptor matches its own mirrored (cells and directions reflected).
#include "freesearch/mirror_keypoints.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "freesearch/free_math.h"
#include "freesearch/working_picture.h"

namespace freesearch {
namespace {

constexpr int32_t cellsAcross = 4;
constexpr int32_t directionBins = 8;
constexpr int32_t descriptorSize = cellsAcross * cellsAcross * directionBins;
// The patch described: 4 cells of 3 pixels of its scale each way.
constexpr int32_t cellSide = 3;
constexpr double patchHalf = cellsAcross * cellSide * 0.5;
// Points kept per scale (the finest first), and the weakest response kept against the scale's strongest.
constexpr int32_t pointsPerScale[2] = {400, 150};
constexpr double leastResponseShare = 0.01;
constexpr double leastResponse = 4.0;  // grey levels squared: below it the point is noise
// A match is kept when its descriptor distance is under this share of the next best's.
constexpr double ratioLimit = 0.85;
// The two points' directions must agree with the reflection across their bisector within this.
constexpr double directionReach = 35.0;
// Points nearer than this (pixels of the finest scale) are one detail, not a pair.
constexpr double leastPairDistance = 6.0;

using Descriptor = std::array<float, descriptorSize>;

struct Field {
    int32_t width = 0, height = 0;
    std::vector<float> grey, gx, gy;
    float At(const std::vector<float>& f, int32_t x, int32_t y) const { return f[static_cast<size_t>(y) * width + x]; }
};

struct Keypoint {
    double x = 0.0, y = 0.0;  // on the finest scale
    double direction = 0.0;   // dominant gradient direction, degrees
    double response = 0.0;
    int32_t scale = 0;
    Descriptor descriptor{}, mirrored{};
};

void Gradient(Field& f) {
    const size_t n = static_cast<size_t>(f.width) * f.height;
    f.gx.assign(n, 0.0f);
    f.gy.assign(n, 0.0f);
    for (int32_t y = 1; y + 1 < f.height; ++y) {
        for (int32_t x = 1; x + 1 < f.width; ++x) {
            const auto g = [&](int32_t dx, int32_t dy) { return f.At(f.grey, x + dx, y + dy); };
            const size_t i = static_cast<size_t>(y) * f.width + x;
            f.gx[i] = ((g(1, -1) + 2.0f * g(1, 0) + g(1, 1)) - (g(-1, -1) + 2.0f * g(-1, 0) + g(-1, 1))) * 0.125f;
            f.gy[i] = ((g(-1, 1) + 2.0f * g(0, 1) + g(1, 1)) - (g(-1, -1) + 2.0f * g(0, -1) + g(1, -1))) * 0.125f;
        }
    }
}

Field Halved(const Field& f) {
    Field h;
    h.width = f.width / 2, h.height = f.height / 2;
    h.grey.resize(static_cast<size_t>(h.width) * h.height);
    for (int32_t y = 0; y < h.height; ++y) {
        for (int32_t x = 0; x < h.width; ++x) {
            h.grey[static_cast<size_t>(y) * h.width + x] =
                0.25f * (f.At(f.grey, 2 * x, 2 * y) + f.At(f.grey, 2 * x + 1, 2 * y) + f.At(f.grey, 2 * x, 2 * y + 1) +
                         f.At(f.grey, 2 * x + 1, 2 * y + 1));
        }
    }
    Gradient(h);
    return h;
}

// Binomial 1 4 6 4 1 smoothing along both sides, the border clamped.
std::vector<float> Smoothed(const std::vector<float>& v, int32_t width, int32_t height) {
    static constexpr float k[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    std::vector<float> across(v.size()), out(v.size());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float s = 0.0f;
            for (int32_t d = -2; d <= 2; ++d) s += k[d + 2] * v[static_cast<size_t>(y) * width + std::clamp(x + d, 0, width - 1)];
            across[static_cast<size_t>(y) * width + x] = s;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float s = 0.0f;
            for (int32_t d = -2; d <= 2; ++d) s += k[d + 2] * across[static_cast<size_t>(std::clamp(y + d, 0, height - 1)) * width + x];
            out[static_cast<size_t>(y) * width + x] = s;
        }
    }
    return out;
}

double BilinearAt(const Field& f, const std::vector<float>& v, double x, double y) {
    return SampleBilinear(v, f.width, f.height, x, y);
}

// The dominant direction of the gradients round (x, y): the peak of a 36-bin histogram.
double DominantDirection(const Field& f, int32_t x, int32_t y) {
    constexpr int32_t bins = 36, radius = 6;
    std::array<double, bins> h{};
    for (int32_t dy = -radius; dy <= radius; ++dy) {
        for (int32_t dx = -radius; dx <= radius; ++dx) {
            const int32_t r2 = dx * dx + dy * dy;
            if (r2 > radius * radius) continue;
            const double gx = f.At(f.gx, x + dx, y + dy), gy = f.At(f.gy, x + dx, y + dy);
            const double m = std::sqrt(gx * gx + gy * gy);
            if (!(m > 0.0)) continue;
            const double a = Atan2Deg(gy, gx) / (360.0 / bins);
            const int32_t b0 = static_cast<int32_t>(a);
            const double t = a - b0;
            const double wgt = m * (1.0 - static_cast<double>(r2) / (radius * radius + 1));
            h[b0 % bins] += wgt * (1.0 - t);
            h[(b0 + 1) % bins] += wgt * t;
        }
    }
    std::array<double, bins> s{};
    for (int32_t b = 0; b < bins; ++b) s[b] = 0.25 * h[(b + bins - 1) % bins] + 0.5 * h[b] + 0.25 * h[(b + 1) % bins];
    int32_t best = 0;
    for (int32_t b = 1; b < bins; ++b)
        if (s[b] > s[best]) best = b;
    const double l = s[(best + bins - 1) % bins], c = s[best], r = s[(best + 1) % bins];
    const double denominator = l - 2.0 * c + r;
    const double shift = denominator < 0.0 ? std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5) : 0.0;
    double direction = (best + shift) * (360.0 / bins);
    if (direction < 0.0) direction += 360.0;
    if (direction >= 360.0) direction -= 360.0;
    return direction;
}

// The patch's histogram in the frame of `direction` (u along it, v across), cells by position and
// bins by the gradient's direction against it, each shared between its two nearest bins; normalised,
// large bins clipped so one strong edge does not decide the match, and normalised again.
Descriptor Describe(const Field& f, double x, double y, double direction) {
    Descriptor d{};
    double s, c;
    SinCosDeg(direction, s, c);
    const int32_t steps = cellsAcross * cellSide;
    for (int32_t j = 0; j < steps; ++j) {
        const double v = -patchHalf + 0.5 + j;
        for (int32_t i = 0; i < steps; ++i) {
            const double u = -patchHalf + 0.5 + i;
            const double px = x + u * c - v * s, py = y + u * s + v * c;
            const double gx = BilinearAt(f, f.gx, px, py), gy = BilinearAt(f, f.gy, px, py);
            // The gradient in the patch's frame.
            const double gu = gx * c + gy * s, gv = -gx * s + gy * c;
            const double m = std::sqrt(gu * gu + gv * gv);
            if (!(m > 0.0)) continue;
            const double a = Atan2Deg(gv, gu) / (360.0 / directionBins);
            const int32_t b0 = static_cast<int32_t>(a);
            const double t = a - b0;
            const int32_t cell = (j / cellSide) * cellsAcross + i / cellSide;
            d[static_cast<size_t>(cell * directionBins + b0 % directionBins)] += static_cast<float>(m * (1.0 - t));
            d[static_cast<size_t>(cell * directionBins + (b0 + 1) % directionBins)] += static_cast<float>(m * t);
        }
    }
    for (int32_t pass = 0; pass < 2; ++pass) {
        double energy = 0.0;
        for (float b : d) energy += static_cast<double>(b) * b;
        const double norm = std::sqrt(energy);
        if (!(norm > 0.0)) return d;
        for (float& b : d) b = static_cast<float>(pass == 0 ? std::min(b / norm, 0.2) : b / norm);
    }
    return d;
}

// The descriptor of the patch mirrored about its own direction: row v of cells to -v, direction
// phi to -phi (bin centres at multiples of 45 degrees map onto each other).
Descriptor Mirrored(const Descriptor& d) {
    Descriptor m{};
    for (int32_t row = 0; row < cellsAcross; ++row) {
        for (int32_t col = 0; col < cellsAcross; ++col) {
            for (int32_t b = 0; b < directionBins; ++b) {
                m[static_cast<size_t>(((cellsAcross - 1 - row) * cellsAcross + col) * directionBins + (directionBins - b) % directionBins)] =
                    d[static_cast<size_t>((row * cellsAcross + col) * directionBins + b)];
            }
        }
    }
    return m;
}

void FindKeypoints(const Field& f, int32_t scale, int32_t most, std::vector<Keypoint>& points) {
    const int32_t w = f.width, h = f.height;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<float> xx(n), xy(n), yy(n);
    for (size_t i = 0; i < n; ++i) xx[i] = f.gx[i] * f.gx[i], xy[i] = f.gx[i] * f.gy[i], yy[i] = f.gy[i] * f.gy[i];
    xx = Smoothed(xx, w, h), xy = Smoothed(xy, w, h), yy = Smoothed(yy, w, h);
    std::vector<float> response(n, 0.0f);
    float strongest = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const double half = 0.5 * (xx[i] - yy[i]);
        const double smaller = 0.5 * (xx[i] + yy[i]) - std::sqrt(half * half + static_cast<double>(xy[i]) * xy[i]);
        response[i] = static_cast<float>(std::max(0.0, smaller));
        strongest = std::max(strongest, response[i]);
    }
    const double floor = std::max(leastResponse, leastResponseShare * strongest);
    // The patch must lie inside the picture whatever its direction.
    const int32_t margin = static_cast<int32_t>(patchHalf * 1.42) + 2;
    struct Peak {
        float value;
        int32_t index;
    };
    std::vector<Peak> peaks;
    for (int32_t y = margin; y < h - margin; ++y) {
        for (int32_t x = margin; x < w - margin; ++x) {
            const int32_t i = y * w + x;
            const float v = response[static_cast<size_t>(i)];
            if (v < floor) continue;
            // A peak of its 5 x 5 neighbourhood; of equal values the first in reading order.
            bool peak = true;
            for (int32_t dy = -2; dy <= 2 && peak; ++dy) {
                for (int32_t dx = -2; dx <= 2 && peak; ++dx) {
                    const int32_t j = i + dy * w + dx;
                    if (j == i) continue;
                    const float u = response[static_cast<size_t>(j)];
                    peak = j < i ? v > u : v >= u;
                }
            }
            if (peak) peaks.push_back({v, i});
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.value > b.value; });
    if (static_cast<int32_t>(peaks.size()) > most) peaks.resize(static_cast<size_t>(most));
    const double factor = scale == 0 ? 1.0 : 2.0;
    for (const Peak& p : peaks) {
        Keypoint k;
        const int32_t x = p.index % w, y = p.index / w;
        k.x = (x + 0.5) * factor - 0.5, k.y = (y + 0.5) * factor - 0.5;
        k.direction = DominantDirection(f, x, y);
        k.response = p.value;
        k.scale = scale;
        k.descriptor = Describe(f, x, y, k.direction);
        k.mirrored = Mirrored(k.descriptor);
        points.push_back(k);
    }
}

// The squared distance in eight running sums (each a fixed order of additions, so the same on every
// machine, and independent so the compiler may do them side by side).
float Distance2(const Descriptor& a, const Descriptor& b) {
    float lane[8] = {};
    for (int32_t i = 0; i < descriptorSize; i += 8) {
        for (int32_t k = 0; k < 8; ++k) {
            const float d = a[static_cast<size_t>(i + k)] - b[static_cast<size_t>(i + k)];
            lane[k] += d * d;
        }
    }
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

// An angle in degrees brought into (-180, 180].
double Wrapped(double degrees) {
    while (degrees > 180.0) degrees -= 360.0;
    while (degrees <= -180.0) degrees += 360.0;
    return degrees;
}

}  // namespace

std::vector<MirrorPair> FindMirrorPairs(const WorkingPicture& reduced) {
    std::vector<MirrorPair> pairs;
    const int32_t margin = static_cast<int32_t>(patchHalf * 1.42) + 2;
    if (reduced.width < 2 * margin + 1 || reduced.height < 2 * margin + 1) return pairs;
    Field fine;
    fine.width = reduced.width, fine.height = reduced.height;
    fine.grey = reduced.grey;
    Gradient(fine);
    std::vector<Keypoint> points;
    FindKeypoints(fine, 0, pointsPerScale[0], points);
    const Field coarse = Halved(fine);
    if (coarse.width >= 2 * margin + 1 && coarse.height >= 2 * margin + 1) FindKeypoints(coarse, 1, pointsPerScale[1], points);

    // The distance of p's descriptor to q's mirrored is q's to p's mirrored (mirroring only moves
    // bins about), so each is taken once.
    const size_t n = points.size();
    constexpr float none = 1e30f;
    std::vector<float> distance(n * n, none);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (points[j].scale != points[i].scale) continue;
            const double dx = points[j].x - points[i].x, dy = points[j].y - points[i].y;
            if (dx * dx + dy * dy < leastPairDistance * leastPairDistance) continue;
            distance[i * n + j] = distance[j * n + i] = Distance2(points[i].descriptor, points[j].mirrored);
        }
    }
    std::vector<int32_t> partner(n, -1);
    for (size_t i = 0; i < n; ++i) {
        float best = none, second = none;
        int32_t bestIndex = -1;
        for (size_t j = 0; j < n; ++j) {
            const float d = distance[i * n + j];
            if (d < best) second = best, best = d, bestIndex = static_cast<int32_t>(j);
            else if (d < second) second = d;
        }
        if (bestIndex >= 0 && best < ratioLimit * ratioLimit * second) partner[i] = bestIndex;
    }
    for (size_t i = 0; i < n; ++i) {
        const int32_t j = partner[i];
        if (j < 0) continue;
        // Each pair once: from its first point, or from the second when the first chose another.
        if (static_cast<size_t>(j) < i && partner[static_cast<size_t>(j)] == static_cast<int32_t>(i)) continue;
        const Keypoint& p = points[i];
        const Keypoint& q = points[static_cast<size_t>(j)];
        const double dx = q.x - p.x, dy = q.y - p.y;
        // Across the bisector (direction angle a) a direction t goes to 2a - t.
        const double axisDirection = Atan2Deg(dy, dx) + 90.0;
        if (std::fabs(Wrapped(p.direction + q.direction - 2.0 * axisDirection)) > directionReach) continue;
        MirrorPair pair;
        double mx, my;
        WorkingToPicture(reduced, 0.5 * (p.x + q.x), 0.5 * (p.y + q.y), mx, my);
        pair.midX = mx, pair.midY = my;
        pair.stepX = dx * reduced.scaleX, pair.stepY = dy * reduced.scaleY;
        pair.weight = 1.0;
        pairs.push_back(pair);
    }
    return pairs;
}

std::vector<MirrorPair> FindMirrorPairs(const PixelImage& image, int32_t longerSide) {
    if (image.width <= 0 || image.height <= 0) return {};
    return FindMirrorPairs(MakeWorkingPicture(image, longerSide));
}

std::vector<PairLine> PairLinesOn(const WorkingPicture& w, const std::vector<MirrorPair>& pairs) {
    std::vector<PairLine> lines;
    lines.reserve(pairs.size());
    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    for (const MirrorPair& p : pairs) {
        double x, y;
        PictureToWorking(w, p.midX, p.midY, x, y);
        const double sx = p.stepX / w.scaleX, sy = p.stepY / w.scaleY;
        if (!(sx * sx + sy * sy > 0.0)) continue;
        double normal = Atan2Deg(sy, sx);
        if (normal >= 180.0) normal -= 180.0;
        double s, c;
        SinCosDeg(normal, s, c);
        lines.push_back({{normal, c * (x - cx) + s * (y - cy)}, p.weight});
    }
    return lines;
}

double PairMassOn(const std::vector<PairLine>& pairs, const Line& line, double angleReach, double offsetReach) {
    double mass = 0.0;
    for (const PairLine& p : pairs) {
        double apart = std::fabs(p.line.normal - line.normal);
        double offset = p.line.offset;
        if (apart > 90.0) apart = 180.0 - apart, offset = -offset;
        if (apart >= angleReach) continue;
        const double across = std::fabs(offset - line.offset);
        if (across >= offsetReach) continue;
        mass += p.weight * (1.0 - apart / angleReach) * (1.0 - across / offsetReach);
    }
    return mass;
}

}  // namespace freesearch
