// Mirrored keypoint pairs: a mirror-symmetric object gives pairs whose axes lie on its own axis,
// wherever it stands and however it is turned, and a straight horizon gives none on the upright
// lines it mirrors onto itself across.
#include <gtest/gtest.h>

#include <cmath>

#include "freesearch/mirror_keypoints.h"
#include "freesearch/synthetic.h"
#include "freesearch/working_picture.h"

namespace {

using freesearch::Line;
using synthetic::MirroredObject;
using synthetic::Scene;

// The object's axis as a line of the working picture `w` (the segment's normal and offset about its centre).
Line AxisLine(const freesearch::WorkingPicture& w, const accuracy::Segment& s) {
    double x1, y1, x2, y2;
    freesearch::PictureToWorking(w, s.x1, s.y1, x1, y1);
    freesearch::PictureToWorking(w, s.x2, s.y2, x2, y2);
    const double dx = x2 - x1, dy = y2 - y1, length = std::sqrt(dx * dx + dy * dy);
    double nx = -dy / length, ny = dx / length;
    double normal = std::atan2(ny, nx) * 180.0 / 3.14159265358979323846;
    if (normal < 0.0) normal += 180.0, nx = -nx, ny = -ny;
    if (normal >= 180.0) normal -= 180.0, nx = -nx, ny = -ny;
    const double cx = (w.width - 1) * 0.5, cy = (w.height - 1) * 0.5;
    return {normal, nx * (x1 - cx) + ny * (y1 - cy)};
}

TEST(MirrorKeypoints, PairsOfAMirroredObjectLieOnItsAxis) {
    // Upright and tilted, centred and off centre, on clutter and on a horizon.
    struct Case {
        double axisAngle, cx, cy, horizon;
    };
    for (const Case c : {Case{90, 0.5, 0.5, -1}, Case{60, 0.3, 0.45, -1}, Case{120, 0.7, 0.55, 0.5}, Case{75, 0.25, 0.5, 0.6}}) {
        Scene scene{480, 320, true, 0, 21};
        scene.horizon = c.horizon;
        const MirroredObject object{c.axisAngle, c.cx, c.cy, 0.25, false, 31};
        const PixelImage picture = synthetic::DrawScene(scene, object);
        const freesearch::WorkingPicture w = freesearch::MakeWorkingPicture(picture, 80);
        const std::vector<freesearch::PairLine> pairs = freesearch::PairLinesOn(w, freesearch::FindMirrorPairs(picture));
        const Line axis = AxisLine(w, synthetic::TrueAxis(scene, object));
        const double onAxis = freesearch::PairMassOn(pairs, axis, 10.0, 3.0);
        // Against lines 20 degrees off the axis and parallel ones 8 working pixels aside.
        for (const Line other : {Line{axis.normal + 20.0, axis.offset}, Line{axis.normal - 20.0, axis.offset},
                                 Line{axis.normal, axis.offset + 8.0}, Line{axis.normal, axis.offset - 8.0}}) {
            EXPECT_GT(onAxis, 2.0 * freesearch::PairMassOn(pairs, other, 10.0, 3.0) + 2.0)
                << "axis " << c.axisAngle << " at " << c.cx << ": other line " << other.normal << ", " << other.offset;
        }
    }
}

TEST(MirrorKeypoints, AStraightHorizonGivesNoPairsAcrossUprightLines) {
    // A level band mirrors onto itself across any upright line; its points are edges, not corners.
    Scene scene{480, 320, false, 0, 21};
    scene.horizon = 0.5;
    const PixelImage picture = synthetic::DrawScene(scene, nullptr, 0);
    const freesearch::WorkingPicture w = freesearch::MakeWorkingPicture(picture, 80);
    const std::vector<freesearch::PairLine> pairs = freesearch::PairLinesOn(w, freesearch::FindMirrorPairs(picture));
    for (const double offset : {-20.0, -8.0, 0.0, 8.0, 20.0}) EXPECT_LT(freesearch::PairMassOn(pairs, Line{0.0, offset}, 10.0, 3.0), 1.0);
}

TEST(MirrorKeypoints, PicturesTooSmallForAPatchHaveNoPairs) {
    for (const int32_t side : {0, 1, 12, 24}) {
        PixelImage picture;
        picture.width = side, picture.height = side;
        picture.pixels.assign(static_cast<size_t>(side) * side, 0xFF808080u);
        EXPECT_TRUE(freesearch::FindMirrorPairs(picture).empty()) << side;
    }
}

}  // namespace
