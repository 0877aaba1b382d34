// A candidate's own frame: a mirrored object's axis mirrors cell for cell inside its frame, more than
// lines turned or moved off it.
#include <gtest/gtest.h>

#include <cmath>

#include "freesearch/frame_descriptor.h"
#include "freesearch/synthetic.h"

namespace {

using freesearch::DescribeInFrame;
using freesearch::FrameFeatures;
using synthetic::MirroredObject;
using synthetic::Scene;

// The mean over the cells within the object's reach (the three inner bands) of one of the three
// per-cell measures (0: histograms, 1: pointwise match).
double Inner(const FrameFeatures& f, int measure) {
    double sum = 0.0;
    for (int a = 0; a < freesearch::frameCellsAlong; ++a)
        for (int b = 0; b < 3; ++b)
            sum += f[static_cast<size_t>(3 * (a * freesearch::frameBands + b) + measure)];
    return sum / (3.0 * freesearch::frameCellsAlong);
}

// The segment turned by `turn` degrees about its middle and moved `shift` pixels across.
accuracy::Segment Moved(const accuracy::Segment& s, double turn, double shift) {
    const double mx = 0.5 * (s.x1 + s.x2), my = 0.5 * (s.y1 + s.y2);
    const double hx = 0.5 * (s.x2 - s.x1), hy = 0.5 * (s.y2 - s.y1), length = std::sqrt(hx * hx + hy * hy);
    const double r = turn * 3.14159265358979 / 180.0, c = std::cos(r), sn = std::sin(r);
    const double dx = c * hx - sn * hy, dy = sn * hx + c * hy;
    const double nx = -dy / length, ny = dx / length;
    return {mx + shift * nx - dx, my + shift * ny - dy, mx + shift * nx + dx, my + shift * ny + dy};
}

TEST(FrameDescriptor, TheObjectsAxisMirrorsInItsFrameMoreThanLinesBesideIt) {
    struct Case {
        double axisAngle, cx, cy;
        bool clutter;
    };
    for (const Case c : {Case{90, 0.5, 0.5, true}, Case{30, 0.35, 0.6, true}, Case{0, 0.6, 0.4, false}}) {
        const Scene scene{480, 360, c.clutter, 2, 17};
        const MirroredObject object{c.axisAngle, c.cx, c.cy, 0.25, false, 5};
        const PixelImage image = synthetic::DrawScene(scene, object);
        const freesearch::FrameSource source = freesearch::MakeFrameSource(image);
        const accuracy::Segment truth = synthetic::TrueAxis(scene, object);
        const FrameFeatures own = DescribeInFrame(source, truth.x1, truth.y1, truth.x2, truth.y2);
        EXPECT_GT(Inner(own, 1), 0.3) << "angle " << c.axisAngle;
        for (const accuracy::Segment other : {Moved(truth, 20, 0), Moved(truth, 0, 25)}) {
            const FrameFeatures f = DescribeInFrame(source, other.x1, other.y1, other.x2, other.y2);
            EXPECT_GT(Inner(own, 0), Inner(f, 0) + 0.1) << "angle " << c.axisAngle;
            EXPECT_GT(Inner(own, 1), Inner(f, 1) + 0.2) << "angle " << c.axisAngle;
        }
    }
}

}  // namespace
