// The region is resampled on a grid in the axis's own frame (along it and across it), each sample the
// mean colour of a box of the held picture, so mirroring is a flip of the grid's columns and the
// score is the same on any picture size: the grid has about regionSamples points whatever the
// region's size in pixels. No sample is made up where the picture ends: a place whose box centre lies
// outside, or whose mirror image's does, takes no part.
#include "scoring/axis_score.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "scoring/region_measures.h"

namespace scoring {

namespace {

// Points of the finest grid: 64 x 64 on a square region, enough to see a shift of 3% of the
// region's side as a mismatch of two samples, and about 0.1 ms to take.
constexpr double regionSamples = 4096.0;
// Fewest and most grid points along and across (multiples of 8, so both coarser scales halve whole).
constexpr int32_t leastGridSide = 16;
constexpr int32_t mostGridSide = 256;
// Direction histograms: cells of 4 x 4 samples, 8 bins over the half turn (a gradient and its
// opposite are the same edge).
constexpr int32_t cellSide = 4;
constexpr int32_t directionBins = 8;
static_assert((directionBins & (directionBins - 1)) == 0, "bins are picked with a mask");
// How much a place counts falls off across the axis as a bell with this spread, in half-lengths of
// the region: what mirrors across an axis is mostly an object about as wide as the axis is long, and
// the region may reach much further (to the picture's border) where nothing need mirror. Without
// it, clutter far from a short axis outweighs the object on it.
constexpr double acrossFalloff = 0.5;
// Colour spreads below this (grey levels) are flat: their colours match whatever the mirror.
constexpr double flatSpread = 1.0;

struct Grid {
    double across = 0.0;            // the spread of the fall-off across, in columns
    int32_t rows = 0, columns = 0;  // columns even: the mirror of column j is columns - 1 - j
    std::vector<float> r, g, b;
    std::vector<uint8_t> inside;
    size_t At(int32_t i, int32_t j) const { return static_cast<size_t>(i) * columns + j; }
};

// The picture's integral of one channel at a held position (X, Y) in [0, width] x [0, height]:
// bilinear between the running sums, which is exact for pixels taken as uniform squares.
inline void IntegralAt(const ScorePicture& p, double x, double y, double out[3]) {
    int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    if (x0 >= p.width) x0 = p.width - 1;
    if (y0 >= p.height) y0 = p.height - 1;
    const double fx = x - x0, fy = y - y0;
    const size_t stride = static_cast<size_t>(p.width) + 1;
    const uint32_t* a = p.sums.data() + 3 * (static_cast<size_t>(y0) * stride + x0);
    const uint32_t* c = a + 3 * stride;
    for (int32_t k = 0; k < 3; ++k) {
        const double top = a[k] + (static_cast<double>(a[k + 3]) - a[k]) * fx;
        const double low = c[k] + (static_cast<double>(c[k + 3]) - c[k]) * fx;
        out[k] = top + (low - top) * fy;
    }
}

// The grid in the frame of `mirror` (its centre, along it and across it), with the steps the region's
// own grid has, over as much of the mirror's frame as covers the region; places outside the region
// take no part. For the region's own axis the grid is the region's.
Grid SampleRegion(const ScorePicture& p, const AxisRegion& region, const AxisRegion& mirror) {
    Grid grid;
    const double length = 2.0 * region.halfLength, width = 2.0 * region.halfWidth;
    const double step = std::sqrt(length * width / regionSamples);
    const auto side = [](double cells) {
        const int32_t rounded = static_cast<int32_t>(std::min(cells / 8.0 + 0.5, mostGridSide / 8.0)) * 8;
        return std::clamp(rounded, leastGridSide, mostGridSide);
    };
    const int32_t regionRows = side(length / step), regionColumns = side(width / step);
    const double stepAlong = length / regionRows, stepAcross = width / regionColumns;
    // The region's corners in the mirror's frame: how far the grid must reach along and across.
    const double acrossX = mirror.alongY, acrossY = -mirror.alongX;
    const double regionAcrossX = region.alongY, regionAcrossY = -region.alongX;
    double reachAlong = 0.0, reachAcross = 0.0;
    for (const double su : {-1.0, 1.0}) {
        for (const double sv : {-1.0, 1.0}) {
            const double cx =
                region.centreX + su * region.halfLength * region.alongX + sv * region.halfWidth * regionAcrossX - mirror.centreX;
            const double cy =
                region.centreY + su * region.halfLength * region.alongY + sv * region.halfWidth * regionAcrossY - mirror.centreY;
            reachAlong = std::max(reachAlong, std::fabs(cx * mirror.alongX + cy * mirror.alongY));
            reachAcross = std::max(reachAcross, std::fabs(cx * acrossX + cy * acrossY));
        }
    }
    const bool own = &region == &mirror;
    grid.rows =
        own ? regionRows : std::min(mostGridSide, (static_cast<int32_t>(2.0 * reachAlong / stepAlong / 8.0 - 1e-9) + 1) * 8);
    grid.columns =
        own ? regionColumns : std::min(mostGridSide, (static_cast<int32_t>(2.0 * reachAcross / stepAcross / 8.0 - 1e-9) + 1) * 8);
    const double halfRows = 0.5 * grid.rows * stepAlong, halfColumns = 0.5 * grid.columns * stepAcross;
    grid.across = acrossFalloff * region.halfLength / stepAcross;
    // Each sample is the mean of a square box of the sample's own size (at least a held pixel).
    const double box = std::sqrt(stepAlong * stepAcross);
    const double halfBoxX = 0.5 * std::max(1.0, box / p.scaleX), halfBoxY = 0.5 * std::max(1.0, box / p.scaleY);
    const size_t n = static_cast<size_t>(grid.rows) * grid.columns;
    grid.r.assign(n, 0.0f);
    grid.g.assign(n, 0.0f);
    grid.b.assign(n, 0.0f);
    grid.inside.assign(n, 0);
    // A little slack so the region's own grid keeps its outermost places whatever the rounding.
    const double slackAlong = region.halfLength * (1.0 + 1e-9), slackAcross = region.halfWidth * (1.0 + 1e-9);
    for (int32_t i = 0; i < grid.rows; ++i) {
        const double u = -halfRows + (i + 0.5) * stepAlong;
        for (int32_t j = 0; j < grid.columns; ++j) {
            const double v = -halfColumns + (j + 0.5) * stepAcross;
            const double px = mirror.centreX + u * mirror.alongX + v * acrossX;
            const double py = mirror.centreY + u * mirror.alongY + v * acrossY;
            if (!own) {
                const double rx = px - region.centreX, ry = py - region.centreY;
                if (std::fabs(rx * region.alongX + ry * region.alongY) > slackAlong ||
                    std::fabs(rx * regionAcrossX + ry * regionAcrossY) > slackAcross)
                    continue;
            }
            // Held position, pixels as squares from 0 to width.
            const double x = (px + 0.5) / p.scaleX, y = (py + 0.5) / p.scaleY;
            if (!(x >= 0.0 && y >= 0.0 && x <= p.width && y <= p.height)) continue;
            const double x0 = std::max(0.0, x - halfBoxX), x1 = std::min<double>(p.width, x + halfBoxX);
            const double y0 = std::max(0.0, y - halfBoxY), y1 = std::min<double>(p.height, y + halfBoxY);
            double s00[3], s01[3], s10[3], s11[3];
            IntegralAt(p, x0, y0, s00);
            IntegralAt(p, x1, y0, s10);
            IntegralAt(p, x0, y1, s01);
            IntegralAt(p, x1, y1, s11);
            const double area = (x1 - x0) * (y1 - y0);
            const size_t at = grid.At(i, j);
            grid.r[at] = static_cast<float>((s11[0] - s10[0] - s01[0] + s00[0]) / area);
            grid.g[at] = static_cast<float>((s11[1] - s10[1] - s01[1] + s00[1]) / area);
            grid.b[at] = static_cast<float>((s11[2] - s10[2] - s01[2] + s00[2]) / area);
            grid.inside[at] = 1;
        }
    }
    return grid;
}

// The grid at half the resolution: each point the mean of four, where all four are inside.
Grid Halve(const Grid& fine) {
    Grid grid;
    grid.rows = fine.rows / 2;
    grid.columns = fine.columns / 2;
    grid.across = fine.across / 2;
    const size_t n = static_cast<size_t>(grid.rows) * grid.columns;
    grid.r.assign(n, 0.0f);
    grid.g.assign(n, 0.0f);
    grid.b.assign(n, 0.0f);
    grid.inside.assign(n, 0);
    for (int32_t i = 0; i < grid.rows; ++i) {
        for (int32_t j = 0; j < grid.columns; ++j) {
            const size_t a = fine.At(2 * i, 2 * j), c = a + fine.columns;
            if (!(fine.inside[a] && fine.inside[a + 1] && fine.inside[c] && fine.inside[c + 1])) continue;
            const size_t at = grid.At(i, j);
            grid.r[at] = 0.25f * (fine.r[a] + fine.r[a + 1] + fine.r[c] + fine.r[c + 1]);
            grid.g[at] = 0.25f * (fine.g[a] + fine.g[a + 1] + fine.g[c] + fine.g[c + 1]);
            grid.b[at] = 0.25f * (fine.b[a] + fine.b[a + 1] + fine.b[c] + fine.b[c + 1]);
            grid.inside[at] = 1;
        }
    }
    return grid;
}

// Colour gradients of the grid in its own frame (along, across), where the four neighbours are inside.
struct Gradients {
    std::vector<float> along[3], across[3];
    std::vector<uint8_t> taken;
};

Gradients TakeGradients(const Grid& grid) {
    Gradients d;
    const size_t n = grid.inside.size();
    for (int32_t k = 0; k < 3; ++k) {
        d.along[k].assign(n, 0.0f);
        d.across[k].assign(n, 0.0f);
    }
    d.taken.assign(n, 0);
    const std::vector<float>* planes[3] = {&grid.r, &grid.g, &grid.b};
    for (int32_t i = 1; i + 1 < grid.rows; ++i) {
        for (int32_t j = 1; j + 1 < grid.columns; ++j) {
            const size_t at = grid.At(i, j);
            const size_t up = at - grid.columns, down = at + grid.columns;
            if (!(grid.inside[at] && grid.inside[up] && grid.inside[down] && grid.inside[at - 1] && grid.inside[at + 1]))
                continue;
            for (int32_t k = 0; k < 3; ++k) {
                const std::vector<float>& c = *planes[k];
                d.along[k][at] = 0.5f * (c[down] - c[up]);
                d.across[k][at] = 0.5f * (c[at + 1] - c[at - 1]);
            }
            d.taken[at] = 1;
        }
    }
    return d;
}

struct PairMatch {
    double gradient = 0.0, gradientWeight = 0.0;  // max(match, 0) and its weight
    double colourGap = 0.0;                       // mean absolute difference of the channels
};

// Place (i, j) against its mirror image (i, columns - 1 - j): the gradient there mirrored back (its
// across part turned round) against the gradient here.
inline void MatchPair(const Grid& grid, const Gradients& d, int32_t i, int32_t j, PairMatch& m) {
    const size_t at = grid.At(i, j), mirror = grid.At(i, grid.columns - 1 - j);
    m.colourGap = (std::fabs(grid.r[at] - grid.r[mirror]) + std::fabs(grid.g[at] - grid.g[mirror]) +
                   std::fabs(grid.b[at] - grid.b[mirror])) /
                  3.0;
    m.gradient = m.gradientWeight = 0.0;
    if (!d.taken[at] || !d.taken[mirror]) return;
    double dot = 0.0, own = 0.0, other = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
        const double a = d.along[k][at], c = d.across[k][at], ma = d.along[k][mirror], mc = -d.across[k][mirror];
        dot += a * ma + c * mc;
        own += a * a + c * c;
        other += ma * ma + mc * mc;
    }
    const double larger = std::max(own, other);
    if (larger <= 0.0) return;
    m.gradient = std::max(0.0, dot / larger);
    m.gradientWeight = std::sqrt(own) + std::sqrt(other);
}

// The spread of the region's colours: the mean absolute difference of two colours drawn at random from
// it is about sqrt(2) times their mean absolute deviation from the mean colour.
double ColourSpread(const Grid& grid) {
    double mean[3] = {0, 0, 0}, count = 0.0;
    for (size_t at = 0; at < grid.inside.size(); ++at) {
        if (!grid.inside[at]) continue;
        mean[0] += grid.r[at], mean[1] += grid.g[at], mean[2] += grid.b[at], count += 1.0;
    }
    if (count <= 0.0) return 0.0;
    for (double& m : mean)
        m /= count;
    double deviation = 0.0;
    for (size_t at = 0; at < grid.inside.size(); ++at) {
        if (!grid.inside[at]) continue;
        deviation += (std::fabs(grid.r[at] - mean[0]) + std::fabs(grid.g[at] - mean[1]) + std::fabs(grid.b[at] - mean[2])) / 3.0;
    }
    return std::sqrt(2.0) * deviation / count;
}

// The direction histogram of one place's gradient (grey), soft between its two nearest bins. The
// direction is read off the doubled-angle vector (a gradient and its opposite are one edge) with an
// arctangent good to a fifth of a degree: the bins are 22.5 degrees wide.
inline void AddDirection(const Gradients& d, size_t at, double acrossSign, double* bins) {
    // The sum of the channels' gradients: the grey gradient three times over, which the histograms'
    // overlap does not see.
    const double a = d.along[0][at] + d.along[1][at] + d.along[2][at];
    const double c = acrossSign * (d.across[0][at] + d.across[1][at] + d.across[2][at]);
    const double square = a * a + c * c;
    if (square <= 0.0) return;
    const double magnitude = std::sqrt(square);
    const double cx = a * a - c * c, cy = 2.0 * a * c;  // the doubled angle, magnitude squared long
    const double ax = std::fabs(cx), ay = std::fabs(cy);
    // Octant of the doubled angle in eighths of a turn, then the fraction within it.
    const double t = std::min(ax, ay) / std::max(ax, ay);
    const double inOctant = t * (1.0 + 0.2732 * (1.0 - t) * 4.0 / 3.14159265358979323846);  // atan(t) / 45 degrees
    double eighths = ay <= ax ? inOctant : 2.0 - inOctant;
    if (cx < 0.0) eighths = 4.0 - eighths;
    if (cy < 0.0) eighths = 8.0 - eighths;
    // Bin b covers doubled angles [45 b, 45 (b + 1)), centred at 45 (b + 0.5).
    const double position = eighths + 0.5;  // one bin up, so it is never negative
    const int32_t upper = std::min(static_cast<int32_t>(position), directionBins);
    const double share = position - upper;
    bins[(upper + directionBins - 1) & (directionBins - 1)] += magnitude * (1.0 - share);
    bins[upper & (directionBins - 1)] += magnitude * share;
}

// Gradient-direction histograms of cells of one half against its mirror's: the overlap (sum of the
// smaller bins over the sum of the larger), weighted by the cells' gradient mass.
bool OrientationCells(const Grid& grid, const Gradients& d, double& value) {
    const int32_t half = grid.columns / 2;
    double overlapMass = 0.0, mass = 0.0;
    for (int32_t ci = 0; ci * cellSide < grid.rows; ++ci) {
        for (int32_t cj = 0; cj * cellSide < half; ++cj) {
            double own[directionBins] = {}, other[directionBins] = {};
            bool any = false;
            for (int32_t i = ci * cellSide; i < std::min(grid.rows, (ci + 1) * cellSide); ++i) {
                for (int32_t k = cj * cellSide; k < std::min(half, (cj + 1) * cellSide); ++k) {
                    const size_t at = grid.At(i, half + k), mirror = grid.At(i, half - 1 - k);
                    if (!d.taken[at] || !d.taken[mirror]) continue;
                    AddDirection(d, at, 1.0, own);
                    AddDirection(d, mirror, -1.0, other);
                    any = true;
                }
            }
            if (!any) continue;
            double smaller = 0.0, larger = 0.0;
            for (int32_t b = 0; b < directionBins; ++b) {
                smaller += std::min(own[b], other[b]);
                larger += std::max(own[b], other[b]);
            }
            if (larger <= 0.0) continue;
            overlapMass += smaller;
            mass += larger;
        }
    }
    if (mass <= 0.0) return false;
    value = overlapMass / mass;
    return true;
}

void MeasureScale(const Grid& grid, RegionMeasures& out, int32_t scale) {
    const Gradients d = TakeGradients(grid);
    const int32_t half = grid.columns / 2;
    double matched = 0.0, weight = 0.0, gap = 0.0, pairs = 0.0;
    std::vector<double> falloff(half);
    for (int32_t k = 0; k < half; ++k) {
        const double v = (k + 0.5) / grid.across;
        falloff[k] = std::exp(-0.5 * v * v);
    }
    PairMatch m;
    for (int32_t i = 0; i < grid.rows; ++i) {
        for (int32_t j = half; j < grid.columns; ++j) {
            if (!grid.inside[grid.At(i, j)] || !grid.inside[grid.At(i, grid.columns - 1 - j)]) continue;
            MatchPair(grid, d, i, j, m);
            const double fall = falloff[j - half];
            matched += fall * m.gradientWeight * m.gradient;
            weight += fall * m.gradientWeight;
            gap += fall * m.colourGap;
            pairs += fall;
        }
    }
    if (weight > 0.0) {
        out.value[scale][gradientMatch] = matched / weight;
        out.measured[scale][gradientMatch] = true;
    }
    const double spread = ColourSpread(grid);
    if (pairs > 0.0) {
        out.value[scale][colourMatch] = spread >= flatSpread ? 1.0 - (gap / pairs) / spread : 1.0;
        out.measured[scale][colourMatch] = true;
    }
    out.measured[scale][orientationCells] = OrientationCells(grid, d, out.value[scale][orientationCells]);
}

}  // namespace

Result<ScorePicture> PrepareScorePicture(const PixelImage& image, int32_t fullWidth, int32_t fullHeight) {
    ScorePicture p;
    if (image.width <= 0 || image.height <= 0) return Problem{ProblemKind::badArgument, "the picture is empty"};
    p.fullWidth = fullWidth > 0 ? fullWidth : image.width;
    p.fullHeight = fullHeight > 0 ? fullHeight : image.height;
    // Whole boxes of factor x factor pixels (the last of a row or column partial), so the held
    // longer side is between scoreHeldSide and twice it.
    const int32_t longer = std::max(image.width, image.height);
    const int32_t factor = std::max(1, longer / scoreHeldSide);
    p.width = (image.width + factor - 1) / factor;
    p.height = (image.height + factor - 1) / factor;
    p.scaleX = static_cast<double>(p.fullWidth) / p.width;
    p.scaleY = static_cast<double>(p.fullHeight) / p.height;
    const size_t stride = static_cast<size_t>(p.width) + 1;
    try {
        p.sums.assign(3 * stride * (static_cast<size_t>(p.height) + 1), 0u);
        std::vector<uint32_t> box(3 * static_cast<size_t>(p.width));
        for (int32_t y = 0; y < p.height; ++y) {
            std::fill(box.begin(), box.end(), 0u);
            const int32_t rowFrom = y * factor, rowTo = std::min(image.height, rowFrom + factor);
            for (int32_t sy = rowFrom; sy < rowTo; ++sy) {
                const uint32_t* row = image.pixels.data() + static_cast<size_t>(sy) * image.width;
                for (int32_t sx = 0; sx < image.width; ++sx) {
                    const uint32_t argb = row[sx];
                    uint32_t* cell = box.data() + 3 * (sx / factor);
                    cell[0] += (argb >> 16) & 0xFF;
                    cell[1] += (argb >> 8) & 0xFF;
                    cell[2] += argb & 0xFF;
                }
            }
            // Mean of each box, rounded: held pixels are 0..255 like the picture's, so the sums of a
            // 2047 x 2047 held picture stay within 32 bits.
            const uint32_t* above = p.sums.data() + 3 * (static_cast<size_t>(y) * stride);
            uint32_t* here = p.sums.data() + 3 * (static_cast<size_t>(y + 1) * stride);
            uint32_t run[3] = {0, 0, 0};
            const uint32_t rows = static_cast<uint32_t>(rowTo - rowFrom);
            for (int32_t x = 0; x < p.width; ++x) {
                const uint32_t columns = static_cast<uint32_t>(std::min(image.width, (x + 1) * factor) - x * factor);
                const uint32_t count = rows * columns;
                for (int32_t k = 0; k < 3; ++k) {
                    run[k] += (box[3 * x + k] + count / 2) / count;
                    here[3 * (x + 1) + k] = above[3 * (x + 1) + k] + run[k];
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return Problem{ProblemKind::outOfMemory, "not enough memory to score the picture"};
    }
    return p;
}

Result<AxisRegion> RegionOf(const AxisQuery& axis, int32_t width, int32_t height) {
    const auto bad = [](const char* phrase) { return Problem{ProblemKind::badArgument, phrase}; };
    if (!(std::isfinite(axis.x1) && std::isfinite(axis.y1) && std::isfinite(axis.x2) && std::isfinite(axis.y2)))
        return bad("the axis's ends must be finite numbers");
    if (axis.halfWidth && !(std::isfinite(*axis.halfWidth) && *axis.halfWidth > 0.0))
        return bad("the half-width must be a positive number");
    if (width <= 0 || height <= 0) return bad("the picture is empty");
    const double dx = axis.x2 - axis.x1, dy = axis.y2 - axis.y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0)) return bad("the axis has no length (its two ends are the same point)");
    // The segment cut to the picture, [-0.5, width - 0.5] x [-0.5, height - 0.5] (Liang-Barsky).
    double from = 0.0, to = 1.0;
    const auto cut = [&](double p, double q) {
        if (p == 0.0) return q >= 0.0;
        const double t = q / p;
        if (p < 0.0) {
            if (t > to) return false;
            from = std::max(from, t);
        } else {
            if (t < from) return false;
            to = std::min(to, t);
        }
        return true;
    };
    const double left = -0.5, top = -0.5, right = width - 0.5, bottom = height - 0.5;
    if (!(cut(-dx, axis.x1 - left) && cut(dx, right - axis.x1) && cut(-dy, axis.y1 - top) && cut(dy, bottom - axis.y1)) ||
        !(to > from))
        return bad("the axis lies wholly outside the picture");
    AxisRegion region;
    region.alongX = dx / length;
    region.alongY = dy / length;
    region.centreX = axis.x1 + 0.5 * (from + to) * dx;
    region.centreY = axis.y1 + 0.5 * (from + to) * dy;
    region.halfLength = 0.5 * (to - from) * length;
    if (axis.halfWidth) {
        region.halfWidth = *axis.halfWidth;
    } else {
        // As far as the picture reaches from the centre across the axis, on the nearer side.
        const double nx = std::fabs(region.alongY), ny = std::fabs(region.alongX);
        double reach = std::numeric_limits<double>::infinity();
        if (nx > 0.0) reach = std::min({reach, (region.centreX - left) / nx, (right - region.centreX) / nx});
        if (ny > 0.0) reach = std::min({reach, (region.centreY - top) / ny, (bottom - region.centreY) / ny});
        if (!(reach > 0.0)) return bad("the axis's centre lies on the picture's border: nothing mirrors across it");
        region.halfWidth = reach;
    }
    return region;
}

RegionMeasures MeasureRegion(const ScorePicture& picture, const AxisRegion& region, const AxisRegion* mirror) {
    RegionMeasures measures;
    Grid grid = SampleRegion(picture, region, mirror ? *mirror : region);
    for (int32_t scale = 0; scale < scoreScales; ++scale) {
        if (scale > 0) grid = Halve(grid);
        MeasureScale(grid, measures, scale);
    }
    return measures;
}

double CombineMeasures(const RegionMeasures& measures) {
    double sum = 0.0, count = 0.0;
    // Each scale weighs as many pairs of places as it has, a quarter of the last's: the mean over
    // every pair measured at any scale, so the coarse scales steady the fine one without outweighing it.
    double weight = 1.0;
    for (int32_t scale = 0; scale < scoreScales; ++scale, weight *= 0.25) {
        for (int32_t k = 0; k < measureCount; ++k) {
            if (!measures.measured[scale][k]) continue;
            sum += weight * measures.value[scale][k];
            count += weight;
        }
    }
    if (count <= 0.0) return 1.0;
    return std::clamp(sum / count, 0.0, 1.0);
}

double ScoreRegion(const ScorePicture& picture, const AxisRegion& region) {
    return CombineMeasures(MeasureRegion(picture, region));
}

SymmetryMap MapRegion(const ScorePicture& picture, const AxisRegion& region) {
    SymmetryMap map;
    Grid grid = SampleRegion(picture, region, region);
    map.rows = grid.rows;
    map.columns = grid.columns;
    map.values.assign(static_cast<size_t>(map.rows) * map.columns, std::numeric_limits<float>::quiet_NaN());
    std::vector<double> sum(map.values.size(), 0.0), count(map.values.size(), 0.0);
    std::vector<uint8_t> onMap(map.values.size(), 0);
    for (int32_t scale = 0; scale < scoreScales; ++scale) {
        if (scale > 0) grid = Halve(grid);
        const Gradients d = TakeGradients(grid);
        const double spread = ColourSpread(grid);
        const int32_t half = grid.columns / 2;
        PairMatch m;
        for (int32_t i = 0; i < grid.rows; ++i) {
            for (int32_t j = half; j < grid.columns; ++j) {
                if (!grid.inside[grid.At(i, j)] || !grid.inside[grid.At(i, grid.columns - 1 - j)]) continue;
                MatchPair(grid, d, i, j, m);
                const double colour = spread >= flatSpread ? std::clamp(1.0 - m.colourGap / spread, 0.0, 1.0) : 1.0;
                const double place = m.gradientWeight > 0.0 ? 0.5 * (colour + m.gradient) : colour;
                // Every finest place this one covers, on both sides.
                const int32_t cover = 1 << scale;
                for (int32_t fi = i * cover; fi < (i + 1) * cover; ++fi) {
                    for (int32_t fj = j * cover; fj < (j + 1) * cover; ++fj) {
                        for (const int32_t column : {fj, map.columns - 1 - fj}) {
                            const size_t at = static_cast<size_t>(fi) * map.columns + column;
                            sum[at] += place;
                            count[at] += 1.0;
                        }
                    }
                }
            }
        }
        // Only places measured at the finest scale are on the map; coarser scales smooth them.
        if (scale == 0)
            for (size_t at = 0; at < count.size(); ++at)
                onMap[at] = count[at] > 0.0;
    }
    for (size_t at = 0; at < map.values.size(); ++at)
        if (onMap[at]) map.values[at] = static_cast<float>(sum[at] / count[at]);
    return map;
}

}  // namespace scoring
