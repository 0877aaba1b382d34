// The judge's network: a small stack of convolutions, poolings and dense layers read from a versioned
// weights file, run on one patch at a time with plain float arithmetic in a fixed order, so a patch
// gets the same logit on every machine kind (the build fuses no multiply-add and relaxes no rounding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace judge {

// What the judge's score is mixed from, stored with the weights: the network's logit and the free
// search's own confidence (as a logit), each as a z-score over the training candidates, weighed by
// `mix`; the mixed score turned into a probability by a logistic calibration.
struct Mixing {
    float logitMean = 0.0f, logitDeviation = 1.0f;
    float confidenceMean = 0.0f, confidenceDeviation = 1.0f;
    float mix = 0.5f;
    float calibrationIntercept = 0.0f, calibrationSlope = 1.0f;
};

enum class LayerKind : uint32_t { convolution = 1, maxPool = 2, averagePool = 3, dense = 4 };

struct Layer {
    LayerKind kind = LayerKind::convolution;
    int32_t inChannels = 0, outChannels = 0;  // dense: inputs and outputs
    int32_t kernel = 0, stride = 1, pad = 0;  // convolution only; poolings are 2 x 2, stride 2
    bool relu = false;
    std::vector<float> weights;     // convolution: [out][in][ky][kx]; dense: [out][in]
    std::vector<float> bias;        // [out]
    std::vector<float> transposed;  // convolution: the weights as [in][ky][kx][out]
};

struct Network {
    uint32_t version = 0;
    int32_t patchSide = 0;  // the patch is channels x patchSide x patchSide
    int32_t channels = 0;
    std::vector<Layer> layers;  // the last gives one output: the logit
    Mixing mixing;
    uint64_t checksum = 0;  // of every byte of the file before it
};

// The weights file: "ZRVJUDGE", version, patch side, channels, layer count, the layers, the mixing,
// then the FNV-1a 64 checksum of everything before it; little-endian. The loader checks the magic,
// the version, the checksum, and that the layers chain from the patch to one output.
inline constexpr uint32_t networkFileVersion = 1;
Result<Network> ReadNetwork(const unsigned char* bytes, size_t size);

// FNV-1a 64 of the bytes.
uint64_t Fnv1a64(const unsigned char* bytes, size_t size);

// The logit of one patch (channels x patchSide x patchSide, channel-major, row by row). `scratch`
// holds the layers' activations between calls so a run over many candidates allocates once.
struct Scratch {
    std::vector<float> a, b, gathered;
};
float Logit(const Network& network, const float* patch, Scratch& scratch);

}  // namespace judge
