// Mirrored keypoint pairs: distinctive points (corners and blobs, not edges) of a finer reduction of
// the picture whose oriented-gradient descriptors match each other's mirror image. Each pair says
// where an axis would lie (the perpendicular bisector of the two points); a straight edge gives no
// such points, so a level horizon or a shelf, which mirrors onto itself across any upright line,
// gives no pairs for it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/pixel_image.h"
#include "freesearch/search_parts.h"

namespace freesearch {

// One matched pair, in picture pixels: the midpoint of its two points and the step from one to the
// other (the axis it stands for is perpendicular to that step through the midpoint).
struct MirrorPair {
    double midX = 0.0, midY = 0.0;
    double stepX = 0.0, stepY = 0.0;
    double weight = 1.0;
};

// The pairs of the picture, reduced to `longerSide` pixels on its longer side, in a fixed order.
std::vector<MirrorPair> FindMirrorPairs(const PixelImage& image, int32_t longerSide = 256);
// The same from a picture already reduced (its grey levels are what the points are found on).
std::vector<MirrorPair> FindMirrorPairs(const WorkingPicture& reduced);

// The pairs as lines of a working picture (normal in [0, 180), offset about its centre, working pixels).
struct PairLine {
    Line line;
    double weight = 1.0;
};
std::vector<PairLine> PairLinesOn(const WorkingPicture& w, const std::vector<MirrorPair>& pairs);

// The weight of the pairs whose axis lies on `line`: each counts fully at the same line, falling
// linearly to nothing at `angleReach` degrees apart or `offsetReach` working pixels across.
double PairMassOn(const std::vector<PairLine>& pairs, const Line& line, double angleReach, double offsetReach);

}  // namespace freesearch
