/*
 * Loads the built-in network once, on first use. For each picture it builds the pyramid once, so
 * each axis then costs one patch sample and one network pass.
 */
#include "judge/judge.h"

namespace judge {

const Result<Network>& ShippedNetwork() {
    static const Result<Network> network = ReadNetwork(shippedWeights, shippedWeightsSize);
    return network;
}

PictureJudge::PictureJudge(const Network& network, const PixelImage& image) : network_(network), pyramid_(MakePyramid(image)) {}

float PictureJudge::Logit(double x1, double y1, double x2, double y2) {
    SamplePatch(pyramid_, x1, y1, x2, y2, network_.patchSide, patch_);
    return judge::Logit(network_, patch_.data(), scratch_);
}

}  // namespace judge
