// A candidate axis described in its own frame: a grid laid along and across its segment, its unit
// the segment's length, each cell's gradients compared with those of the cell it mirrors onto. People
// mark the axis of an object, whose mirrored structure lies near the axis, within about the axis's
// length, and ends where the object does; a horizon, a shelf or a repeated pattern mirrors by chance
// all along the line and as well a little beside the mirror point. The grid says where the mirrored
// structure lies and whether it ends, which no sum over the whole picture does.
#pragma once

#include <array>
#include <cstdint>

#include "freesearch/search_parts.h"
#include "freesearch/working_picture.h"

namespace freesearch {

// The grid: cells along the segment (u, in segment lengths from its middle), bands across it (|v|, on
// both sides alike), and a ring of cells beyond the segment's ends along it.
inline constexpr int32_t frameCellsAlong = 4;
inline constexpr int32_t frameBands = 4;
// Per cell inside (along x band): the direction histograms' match, the gradients' pointwise mirror
// match, the log of the gradient density; per band beyond the ends: the same three; per band and
// for the ring beyond: the pointwise match at the mirror point moved across the line (chance).
inline constexpr int32_t frameFeatureCount = 3 * frameCellsAlong * frameBands + 3 * frameBands + frameBands + 1;
using FrameFeatures = std::array<double, frameFeatureCount>;

// What the frames of one picture are read from: its gradients at a finer reduction than the working
// picture's.
struct FrameSource {
    WorkingPicture fine;
    MatchSamples samples;
    std::vector<float> direction;  // each sample's gradient direction, degrees [0, 360)
    double meanMagnitude = 0.0;    // the picture's mean gradient magnitude per pixel
};

// The finer reduction of `image` the frames are read from.
FrameSource MakeFrameSource(const PixelImage& image);

// The features of the axis from picture point (x1, y1) to (x2, y2) (the picture's own pixels).
FrameFeatures DescribeInFrame(const FrameSource& source, double x1, double y1, double x2, double y2);

// The features' names, in their order (the fitting script's columns).
const char* FrameFeatureName(int32_t index);

}  // namespace freesearch
