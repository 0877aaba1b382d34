// The map is read at each overlay pixel's centre: the place of the region it falls on (nearest grid
// point), so the map's cells show as they were measured, and nothing is drawn outside the region or
// where the map has no value (the place or its mirror image outside the picture).
#include "overlay/map_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "overlay/picture_overlay.h"

namespace {

// How much of the picture shows through: faded to grey so the map's colours read on any picture.
constexpr double pictureShare = 0.45;
constexpr double fadeGrey = 40.0;
// How much of the map's colour covers the faded picture inside a region.
constexpr double mapShare = 0.7;

// Stops of the ramp, evenly spaced from 0 to 1.
constexpr std::array<std::array<double, 3>, 5> rampStops = {{
    {68, 1, 84},     // dark violet: nothing mirrors
    {59, 82, 139},   // blue
    {33, 145, 140},  // teal
    {94, 201, 98},   // green
    {253, 231, 37},  // yellow: a perfect mirror image
}};

uint32_t Pack(double r, double g, double b) {
    const auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

uint32_t MapColour(double value) {
    const double at = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0) * (rampStops.size() - 1);
    const size_t low = std::min(static_cast<size_t>(at), rampStops.size() - 2);
    const double share = at - low;
    const auto& a = rampStops[low];
    const auto& b = rampStops[low + 1];
    return Pack(a[0] + (b[0] - a[0]) * share, a[1] + (b[1] - a[1]) * share, a[2] + (b[2] - a[2]) * share);
}

Canvas RenderMapOverlay(const PixelImage& picture, int32_t fullWidth, int32_t fullHeight, std::span<const MappedAxis> axes,
                        int32_t longestSide) {
    const OverlayFrame frame = FrameForPicture(picture.width, picture.height, longestSide);
    Canvas canvas = ScaledPictureCanvas(picture, frame);
    Surface& surface = canvas.surface;
    // Whole-picture pixels per overlay pixel.
    const double toFullX = static_cast<double>(fullWidth) / surface.width,
                 toFullY = static_cast<double>(fullHeight) / surface.height;
    for (uint32_t& pixel : surface.pixels) {
        const double grey = 0.299 * ((pixel >> 16) & 0xFF) + 0.587 * ((pixel >> 8) & 0xFF) + 0.114 * (pixel & 0xFF);
        const double faded = fadeGrey + pictureShare * grey;
        pixel = Pack(faded, faded, faded);
    }
    for (const MappedAxis& axis : axes) {
        const scoring::AxisRegion& r = axis.region;
        const scoring::SymmetryMap& map = axis.map;
        if (map.rows <= 0 || map.columns <= 0) continue;
        const double acrossX = r.alongY, acrossY = -r.alongX;
        for (int32_t oy = 0; oy < surface.height; ++oy) {
            for (int32_t ox = 0; ox < surface.width; ++ox) {
                // The overlay pixel's centre on the whole picture (pixel centres at whole numbers).
                const double px = (ox + 0.5) * toFullX - 0.5 - r.centreX, py = (oy + 0.5) * toFullY - 0.5 - r.centreY;
                const double u = px * r.alongX + py * r.alongY, v = px * acrossX + py * acrossY;
                if (std::fabs(u) > r.halfLength || std::fabs(v) > r.halfWidth) continue;
                const int32_t row =
                    std::min(map.rows - 1, static_cast<int32_t>((u + r.halfLength) / (2.0 * r.halfLength) * map.rows));
                const int32_t column =
                    std::min(map.columns - 1, static_cast<int32_t>((v + r.halfWidth) / (2.0 * r.halfWidth) * map.columns));
                const float value = map.values[static_cast<size_t>(row) * map.columns + column];
                if (std::isnan(value)) continue;
                uint32_t& pixel = surface.pixels[static_cast<size_t>(oy) * surface.width + ox];
                const uint32_t colour = MapColour(value);
                const auto mix = [&](int32_t shift) {
                    return ((pixel >> shift) & 0xFF) * (1.0 - mapShare) + ((colour >> shift) & 0xFF) * mapShare;
                };
                pixel = Pack(mix(16), mix(8), mix(0));
            }
        }
    }
    // The axes over their maps, each the length of its region.
    for (const MappedAxis& axis : axes) {
        const scoring::AxisRegion& r = axis.region;
        const auto held = [](double value, double full, int32_t heldSide) {
            return static_cast<float>((value + 0.5) * heldSide / full - 0.5);
        };
        const double x1 = r.centreX - r.halfLength * r.alongX, y1 = r.centreY - r.halfLength * r.alongY;
        const double x2 = r.centreX + r.halfLength * r.alongX, y2 = r.centreY + r.halfLength * r.alongY;
        DrawOverlaySegment(canvas, frame,
                           AxisSegment{held(x1, fullWidth, picture.width), held(y1, fullHeight, picture.height),
                                       held(x2, fullWidth, picture.width), held(y2, fullHeight, picture.height)});
    }
    return canvas;
}
