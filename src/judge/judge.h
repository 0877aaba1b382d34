// The judge of the free search's candidates: a small network, trained on synthetic mirror pictures
// (training/judge/), that looks at a candidate axis's neighbourhood in the axis's own frame and says
// how much it looks like an axis people see. Its weights are built into the program from
// data/judge/judge.weights, checked by version and checksum when first used.
#pragma once

#include <cstddef>
#include <vector>

#include "judge/network.h"
#include "judge/patch.h"

namespace judge {

// The bytes of the shipped weights file, as built into the program.
extern const unsigned char shippedWeights[];
extern const size_t shippedWeightsSize;

// The shipped network, read once; its problem when the built-in file does not load (a build fault,
// which the tests catch: the search then keeps its own order).
const Result<Network>& ShippedNetwork();

// Judges the axes of one picture: the pyramid is made once, each axis is a patch and a pass of the
// network.
class PictureJudge {
public:
    PictureJudge(const Network& network, const PixelImage& image);
    // The network's logit for the axis from (x1, y1) to (x2, y2) in the picture's pixels.
    float Logit(double x1, double y1, double x2, double y2);

private:
    const Network& network_;
    Pyramid pyramid_;
    std::vector<float> patch_;
    Scratch scratch_;
};

}  // namespace judge
