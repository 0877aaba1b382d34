// The candidate's frame: direction histograms and pointwise mirror matches of a finer reduction's
// gradients, gathered in cells laid along and across the candidate's segment.
#include "freesearch/frame_descriptor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "freesearch/free_math.h"
#include "freesearch/ranker.h"

namespace freesearch {

namespace {

// The finer reduction: twice the working side, so a face or a door of 10 to 25 working pixels is 20
// to 50 pixels here.
constexpr int32_t fineSide = 2 * 80;
// The strongest gradients of the finer picture taken (nearly every edge pixel of it).
constexpr int32_t fineSamples = 6000;
// The frame's unit, the segment's length, is held between these shares of the finer picture's longer
// side: a very short segment would make cells of a pixel or two, a whole-picture one cells beyond it.
constexpr double shortestUnit = 0.15, longestUnit = 1.0;
// Cell edges along the segment (u) and bands across it (|v|), in units; the ring beyond the ends
// reaches this far along.
constexpr double alongReach = 0.75, ringReach = 1.5;
constexpr double bandEdges[frameBands + 1] = {0.0, 0.15, 0.35, 0.65, 1.2};
// Gradients this close to the line (fine pixels) mirror onto themselves whatever the picture.
constexpr double onLine = 1.5;
// What unrelated gradients match on average, charged per mirrored gradient as the mirror match does.
constexpr double chanceMatch = 0.1;
// The mirror point moved across the line by this share of the unit (at least a few fine pixels) for
// what the frame matches by chance.
constexpr double chanceShift = 0.1, leastChanceShift = 3.0;
constexpr int32_t bins = 16;
// Added to the density before its logarithm, so a cell with no gradients has a finite value.
constexpr double densityFloor = 0.05;

// The fine gradient at (x, y) (fine pixel coordinates), bilinear; false outside the picture.
bool ReadGradient(const WorkingPicture& w, double x, double y, double& gx, double& gy) {
    if (!(x >= 0.0 && y >= 0.0 && x <= w.width - 1 && y <= w.height - 1)) return false;
    const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    const double fx = x - x0, fy = y - y0;
    const size_t stride = static_cast<size_t>(w.width) + 1;
    const float* cell = w.gradientPairs.data() + 2 * (static_cast<size_t>(y0) * stride + static_cast<size_t>(x0));
    const float* below = cell + 2 * stride;
    const double topX = cell[0] + (cell[2] - cell[0]) * fx, topY = cell[1] + (cell[3] - cell[1]) * fx;
    const double lowX = below[0] + (below[2] - below[0]) * fx, lowY = below[1] + (below[3] - below[1]) * fx;
    gx = topX + (lowX - topX) * fy, gy = topY + (lowY - topY) * fy;
    return true;
}

struct Cell {
    double histogram[2][bins] = {};
    double mass[2] = {};
    double matched = 0.0, weighed = 0.0;  // the pointwise mirror match's gain and mass
    double chanceMatched = 0.0;
};

double HistogramMatch(const Cell& c) {
    double dot = 0.0, a = 0.0, b = 0.0;
    for (int32_t k = 0; k < bins; ++k) {
        dot += c.histogram[0][k] * c.histogram[1][k];
        a += c.histogram[0][k] * c.histogram[0][k];
        b += c.histogram[1][k] * c.histogram[1][k];
    }
    const double larger = std::max(a, b);
    return larger > 0.0 ? dot / larger : 0.0;
}

}  // namespace

FrameSource MakeFrameSource(const PixelImage& image) {
    FrameSource s;
    s.fine = MakeWorkingPicture(image, fineSide);
    s.samples = TakeMatchSamples(s.fine, fineSamples);
    s.direction.resize(s.samples.x.size());
    for (size_t i = 0; i < s.samples.x.size(); ++i)
        s.direction[i] = static_cast<float>(Atan2Deg(s.samples.gy[i], s.samples.gx[i]));
    double total = 0.0;
    for (size_t i = 0; i < s.fine.gx.size(); ++i)
        total += std::sqrt(static_cast<double>(s.fine.gx[i]) * s.fine.gx[i] + static_cast<double>(s.fine.gy[i]) * s.fine.gy[i]);
    s.meanMagnitude = s.fine.gx.empty() ? 0.0 : total / static_cast<double>(s.fine.gx.size());
    return s;
}

FrameFeatures DescribeInFrame(const FrameSource& source, double x1, double y1, double x2, double y2) {
    FrameFeatures f{};
    const WorkingPicture& w = source.fine;
    if (w.width <= 0 || w.height <= 0) return f;
    double ax, ay, bx, by;
    PictureToWorking(w, x1, y1, ax, ay);
    PictureToWorking(w, x2, y2, bx, by);
    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    const double mx = 0.5 * (ax + bx) - cx, my = 0.5 * (ay + by) - cy;
    double dx = bx - ax, dy = by - ay;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0))
        dx = 0.0, dy = 1.0;
    else
        dx /= length, dy /= length;
    const double nx = -dy, ny = dx;
    const double longer = std::max(w.width, w.height);
    const double unit = std::clamp(length, shortestUnit * longer, longestUnit * longer);
    const double shift = std::max(chanceShift * unit, leastChanceShift);
    // The normal's direction, for turning each gradient into the frame: its direction from the normal,
    // mirrored on the negative side, so a mirror image's gradients fall in the same bins as the original's.
    Cell cells[frameCellsAlong + 1][frameBands];
    const MatchSamples& s = source.samples;
    for (size_t i = 0; i < s.x.size(); ++i) {
        const double rx = s.x[i] - mx, ry = s.y[i] - my;
        const double u = (rx * dx + ry * dy) / unit, vPixels = rx * nx + ry * ny;
        if (std::fabs(vPixels) < onLine || std::fabs(u) > ringReach) continue;
        const double v = std::fabs(vPixels) / unit;
        if (v >= bandEdges[frameBands]) continue;
        int32_t band = 0;
        while (v >= bandEdges[band + 1])
            ++band;
        const int32_t along =
            std::fabs(u) > alongReach
                ? frameCellsAlong
                : std::min(frameCellsAlong - 1, static_cast<int32_t>((u + alongReach) / (2.0 * alongReach) * frameCellsAlong));
        Cell& cell = cells[along][band];
        const int32_t side = vPixels > 0.0 ? 0 : 1;
        const double gx = s.gx[i], gy = s.gy[i], weight = s.weight[i];
        // The gradient in the frame (across, along), mirrored on the second side.
        const double gu = gx * dx + gy * dy, gv = (gx * nx + gy * ny) * (side ? -1.0 : 1.0);
        const double binAt = Atan2Deg(gv, gu) / (360.0 / bins) - 0.5;
        const int32_t b0 = static_cast<int32_t>(std::floor(binAt));
        const double fb = binAt - b0;
        cell.histogram[side][(b0 + bins) % bins] += weight * (1.0 - fb);
        cell.histogram[side][(b0 + 1) % bins] += weight * fb;
        cell.mass[side] += weight;
        // The pointwise mirror match: the gradient found at the mirror point, mirrored back.
        const auto matchAt = [&](double across, double& gained) {
            const double qx = s.x[i] - across * nx + cx, qy = s.y[i] - across * ny + cy;
            double hx, hy;
            if (!ReadGradient(w, qx, qy, hx, hy)) return false;
            const double along = hx * nx + hy * ny;
            const double ox = hx - 2.0 * along * nx, oy = hy - 2.0 * along * ny;
            const double own = gx * gx + gy * gy, other = ox * ox + oy * oy;
            gained = weight * (std::max((ox * gx + oy * gy) / std::max(own, other), 0.0) - chanceMatch);
            return true;
        };
        double gained = 0.0;
        cell.weighed += weight;
        if (matchAt(2.0 * vPixels, gained)) cell.matched += gained;
        double beside = 0.0, sum = 0.0;
        int32_t read = 0;
        if (matchAt(2.0 * vPixels + shift, gained)) sum += gained, ++read;
        if (matchAt(2.0 * vPixels - shift, gained)) sum += gained, ++read;
        if (read > 0) beside = sum / read;
        cell.chanceMatched += beside;
    }
    const double density = source.meanMagnitude > 0.0 ? source.meanMagnitude : 1.0;
    int32_t k = 0;
    const auto describe = [&](const Cell& c, double area) {
        f[k++] = HistogramMatch(c);
        f[k++] = c.weighed > 0.0 ? c.matched / c.weighed : 0.0;
        f[k++] = PortableLog((c.mass[0] + c.mass[1]) / (area * density) + densityFloor);
    };
    for (int32_t a = 0; a < frameCellsAlong; ++a) {
        for (int32_t b = 0; b < frameBands; ++b) {
            describe(cells[a][b], 2.0 * (2.0 * alongReach / frameCellsAlong) * (bandEdges[b + 1] - bandEdges[b]) * unit * unit);
        }
    }
    for (int32_t b = 0; b < frameBands; ++b)
        describe(cells[frameCellsAlong][b], 4.0 * (ringReach - alongReach) * (bandEdges[b + 1] - bandEdges[b]) * unit * unit);
    // What the frame matches beside the mirror point, per band inside and over the ring.
    for (int32_t b = 0; b < frameBands; ++b) {
        double matched = 0.0, weighed = 0.0;
        for (int32_t a = 0; a < frameCellsAlong; ++a)
            matched += cells[a][b].chanceMatched, weighed += cells[a][b].weighed;
        f[k++] = weighed > 0.0 ? matched / weighed : 0.0;
    }
    double matched = 0.0, weighed = 0.0;
    for (int32_t b = 0; b < frameBands; ++b)
        matched += cells[frameCellsAlong][b].chanceMatched, weighed += cells[frameCellsAlong][b].weighed;
    f[k++] = weighed > 0.0 ? matched / weighed : 0.0;
    return f;
}

const char* FrameFeatureName(int32_t index) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        const char* kinds[3] = {"hist", "match", "density"};
        for (int32_t a = 0; a < frameCellsAlong; ++a)
            for (int32_t b = 0; b < frameBands; ++b)
                for (const char* kind : kinds)
                    n.push_back(std::string("frame_") + kind + "_u" + std::to_string(a) + "_v" + std::to_string(b));
        for (int32_t b = 0; b < frameBands; ++b)
            for (const char* kind : kinds)
                n.push_back(std::string("frame_") + kind + "_out_v" + std::to_string(b));
        for (int32_t b = 0; b < frameBands; ++b)
            n.push_back("frame_chance_v" + std::to_string(b));
        n.push_back("frame_chance_out");
        return n;
    }();
    return index >= 0 && index < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(index)].c_str() : "";
}

}  // namespace freesearch
