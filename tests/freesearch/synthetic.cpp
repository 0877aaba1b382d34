/*
 * Draws the test pictures pixel by pixel from a fixed integer hash. Hash feeds Random01, which
 * Texture samples at grid corners and blends into smooth colour. DrawScene then paints layers in a
 * fixed order, so each later layer overwrites the earlier ones: a background (clutter texture or
 * flat colour), an optional horizon, each object's egg shape, and finally per-pixel noise.
 * TrueAxis repeats DrawScene's centre, angle and length arithmetic, so its segment spans each
 * drawn egg from end to end. The remaining functions turn pictures and axes into BMP bytes,
 * scoring segments and failure text.
 */
#include "freesearch/synthetic.h"

#include "support/picture_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace synthetic {

namespace {

constexpr double pi = 3.14159265358979323846;

// A fixed integer hash (the same on every machine, unlike the standard distributions).
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    // Unsigned arithmetic wraps modulo 2^32, so the result is the same on every platform. The
    // xor-shift and multiply rounds after the first line spread each input bit over the whole
    // word.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps the low 24 bits and divides by 2^24, so the result lies in [0, 1). For example, a low part
// of 0x800000 gives exactly 0.5.
double Random01(uint32_t a, uint32_t b, uint32_t c) { return (Hash(a, b, c) & 0xFFFFFF) / double(0x1000000); }

uint32_t Pack(double r, double g, double b) {
    // Clamps before converting, so a channel pushed past the ends saturates at 0 or 255 instead of
    // wrapping (noise taking 250 to 262 gives 255). Fractions are truncated.
    const auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Half the object's width at position t along its axis (t from -1 at one end to 1 at the other):
// an egg, wider towards t = 1 so the shape has no second mirror axis.
double HalfWidth(double t) {
    // The egg has no width at or beyond either end, so no pixel past the axis's ends is ever
    // inside it.
    if (t <= -1.0 || t >= 1.0) return 0.0;
    // The factor sqrt(1 - t²) rounds the ends, and (1 + 0.45 t) makes one end wider. At t = 0.5
    // the half-width is 0.55 * 0.866 * 1.225 ≈ 0.584, while at t = -0.5 it is about 0.369.
    return 0.55 * std::sqrt(1.0 - t * t) * (1.0 + 0.45 * t);
}

}  // namespace

Texture::Texture(uint32_t seed, double cell) : seed_(seed), cell_(cell) {}

double Texture::Channel(int channel, double x, double y) const {
    // Two octaves of value noise: a random value at each grid corner, blended bilinearly inside
    // each cell.
    double value = 0.0, weight = 1.0, cell = cell_;
    for (int octave = 0; octave < 2; ++octave) {
        // The 1000-cell offset keeps gx and gy positive for coordinates above -1000 cells, so the
        // unsigned cast takes the cell's lower corner.
        const double gx = x / cell + 1000.0, gy = y / cell + 1000.0;
        const uint32_t ix = static_cast<uint32_t>(gx), iy = static_cast<uint32_t>(gy);
        const double fx = gx - ix, fy = gy - iy;
        // channel * 2 + octave runs from 0 to 5, below the factor 8, so within one seed each
        // channel and octave draws its own grid.
        const uint32_t key = seed_ * 8 + channel * 2 + octave;
        const double v00 = Random01(key, ix, iy), v10 = Random01(key, ix + 1, iy);
        const double v01 = Random01(key, ix, iy + 1), v11 = Random01(key, ix + 1, iy + 1);
        const double top = v00 + (v10 - v00) * fx, bottom = v01 + (v11 - v01) * fx;
        // Interpolates along x on both rows, then along y between them.
        value += weight * (top + (bottom - top) * fy);
        weight *= 0.5;
        // The second octave has cells half as wide and counts half as much.
        cell *= 0.5;
    }
    // The weights sum to 1.5, so dividing by 1.5 maps the sum into [0, 1) before scaling to 0–255.
    // For example, all corners at 0.6 give (0.6 + 0.3) / 1.5 * 255 = 153.
    return value / 1.5 * 255.0;
}

uint32_t Texture::At(double x, double y) const { return Pack(Channel(0, x, y), Channel(1, x, y), Channel(2, x, y)); }

PixelImage DrawScene(const Scene& scene, const MirroredObject* objects, int count) {
    PixelImage image;
    image.width = scene.width;
    image.height = scene.height;
    // The product is taken in size_t, so a large width times height does not overflow int.
    image.pixels.resize(static_cast<size_t>(scene.width) * scene.height);
    const double shorter = std::min(scene.width, scene.height);
    // Clutter cells are a tenth of the shorter side, for example 24 pixels in a 320 x 240 scene.
    const Texture clutter(scene.seed, shorter / 10.0);
    for (int32_t y = 0; y < scene.height; ++y) {
        for (int32_t x = 0; x < scene.width; ++x) {
            // The flat background, kept when clutter is off.
            uint32_t colour = 0xFF202830u;
            if (scene.clutter) {
                const uint32_t c = clutter.At(x, y);
                // Scales each channel's distance from 128 by clutterContrast. With contrast 0.5, a
                // channel of 200 becomes 164.
                const auto soften = [&](int shift) { return 128.0 + scene.clutterContrast * (((c >> shift) & 0xFF) - 128.0); };
                colour = Pack(soften(16), soften(8), soften(0));
            }
            if (scene.horizon >= 0.0) {
                // For a 320 x 240 scene with horizon 0.5, row is 120 and band is 4, so rows 117 to
                // 123 form the bright edge. The band is never under 2 pixels.
                const double row = scene.horizon * scene.height, band = std::max(2.0, shorter / 60.0);
                // Copies the colour before it is overwritten, so tone reads the background rather
                // than its own result.
                const uint32_t c = colour;
                // Keeps a quarter of the background's variation around each base level.
                const auto tone = [&](int shift, double base) { return base + 0.25 * (((c >> shift) & 0xFF) - 128.0); };
                if (std::fabs(y - row) < band) {
                    colour = Pack(250, 245, 235);
                } else if (y < row) {
                    colour = Pack(tone(16, 190), tone(8, 205), tone(0, 225));
                } else {
                    colour = Pack(tone(16, 60), tone(8, 55), tone(0, 45));
                }
            }
            // Objects are drawn in array order, so a later one covers an earlier one where they
            // overlap.
            for (int k = 0; k < count; ++k) {
                const MirroredObject& o = objects[k];
                const double length = o.size * shorter;
                // (ax, ay) is the unit vector along the axis. With y growing downwards, 90 degrees
                // points straight down the picture.
                const double ax = std::cos(o.axisAngle * pi / 180.0), ay = std::sin(o.axisAngle * pi / 180.0);
                const double px = x - o.cx * scene.width, py = y - o.cy * scene.height;
                // Dividing by length puts the ends of the axis at t = -1 and t = 1, matching
                // HalfWidth.
                const double t = (px * ax + py * ay) / length;  // along the axis
                const double d = (-px * ay + py * ax) / length;  // across it
                // The test compares |d| with the half-width, so the filled shape is symmetric
                // about the axis.
                if (std::fabs(d) >= HalfWidth(t)) continue;
                if (o.flat) {
                    // The colour depends on t and |d| only, so both sides of the axis match.
                    colour = Pack(230, 180 - 60 * t, 40 + 30 * std::fabs(d));
                } else {
                    // The texture of the near side, read at the mirror point on the far side.
                    const double across = std::fabs(d) * length, along = t * length;
                    const Texture texture(o.seed, length / 4.0);
                    // Only |d| enters the reading point, so two pixels at equal distance on either
                    // side of the axis get the same colour. The object's own cells are a quarter
                    // of its half-length wide.
                    colour = texture.At(along * 1.0 + 500.0, across + 500.0);
                }
            }
            if (scene.noise > 0.0) {
                // Rows y*3, y*3+1 and y*3+2 give each channel its own draw. Each offset is uniform
                // in [-noise, noise).
                const double r = (Random01(scene.seed, x, y * 3) * 2 - 1) * scene.noise;
                const double g = (Random01(scene.seed, x, y * 3 + 1) * 2 - 1) * scene.noise;
                const double b = (Random01(scene.seed, x, y * 3 + 2) * 2 - 1) * scene.noise;
                // Pack clamps the noisy channels to 0–255.
                colour = Pack(((colour >> 16) & 0xFF) + r, ((colour >> 8) & 0xFF) + g, (colour & 0xFF) + b);
            }
            // Row-major, with the top row first.
            image.pixels[static_cast<size_t>(y) * scene.width + x] = colour;
        }
    }
    return image;
}

accuracy::Segment TrueAxis(const Scene& scene, const MirroredObject& o) {
    const double length = o.size * std::min(scene.width, scene.height);
    const double ax = std::cos(o.axisAngle * pi / 180.0), ay = std::sin(o.axisAngle * pi / 180.0);
    const double cx = o.cx * scene.width, cy = o.cy * scene.height;
    // Runs from t = -1 to t = 1. For example, a 240 x 180 scene with size 0.42 gives length 75.6,
    // so the segment is 151.2 pixels long.
    return {cx - ax * length, cy - ay * length, cx + ax * length, cy + ay * length};
}

PixelImage Unmirrored(int32_t width, int32_t height, uint32_t seed, double cell) {
    PixelImage image;
    image.width = width;
    image.height = height;
    const Texture texture(seed, cell);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) image.pixels.push_back(texture.At(x, y));
    }
    return image;
}

std::string BmpBytes(const PixelImage& image) {
    BmpFixture bmp;
    bmp.width = image.width;
    bmp.height = image.height;  // positive: bottom row first
    bmp.pixels.assign(image.pixels.begin(), image.pixels.end());  // a 24-bit file keeps the colour and drops the alpha
    return AsString(BuildBmp(bmp));
}

accuracy::Segment SegmentOf(const FreeAxis& axis) { return {axis.x1, axis.y1, axis.x2, axis.y2}; }

std::string Describe(const FreeAxis& a, const accuracy::Segment& truth) {
    // snprintf truncates text longer than the buffer and always terminates it.
    char text[240];
    std::snprintf(text, sizeof text, "found (%.1f, %.1f)-(%.1f, %.1f) score %.3f confidence %.3f, true (%.1f, %.1f)-(%.1f, %.1f)",
                  a.x1, a.y1, a.x2, a.y2, a.score, a.confidence, truth.x1, truth.y1, truth.x2, truth.y2);
    return text;
}

}  // namespace synthetic
