/*
 * Parses and runs the judge network. ReadNetwork checks the magic and the trailing checksum first.
 * It then reads the header and each layer, following the activation's shape so that each layer
 * must fit its input and the stack ends in one dense output. It also keeps a tap-major copy of
 * each convolution's weights. Logit runs a loaded network on one patch, ping-ponging between two
 * scratch buffers through Convolve, Pool and Dense, and recomputes the shapes the loader checked.
 */
#include "judge/network.h"

#include <algorithm>
#include <cstring>

namespace judge {
namespace {

// The largest layer the loader takes: far above any judge worth its time, far below what a count
// read from a broken file could ask to allocate.
constexpr int32_t maxChannels = 1024;
// Bounds on the other header and layer fields; maxActivation caps each layer's output at 2^24
// floats, which bounds what Logit resizes its scratch to.
constexpr int32_t maxKernel = 15;
constexpr int32_t maxLayers = 64;
constexpr int32_t maxPatchSide = 256;
constexpr size_t maxActivation = size_t{1} << 24;

constexpr char magic[8] = {'Z', 'R', 'V', 'J', 'U', 'D', 'G', 'E'};

// Reads little-endian fields from the file, remembering the first shortfall.
class Reader {
public:
    Reader(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool Short() const { return short_; }
    size_t At() const { return at_; }
    // Assembles from the highest byte down, so the first byte is the lowest: bytes 01 02 00 00
    // give 0x0201 = 513. After a shortfall it returns 0 without moving.
    uint32_t U32() {
        if (!Have(4)) return 0;
        uint32_t v = 0;
        for (int32_t i = 3; i >= 0; --i)
            v = (v << 8) | bytes_[at_ + i];
        at_ += 4;
        return v;
    }
    uint64_t U64() {
        const uint64_t low = U32();
        const uint64_t high = U32();
        return low | (high << 32);
    }
    float F32() {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    bool Floats(std::vector<float>& out, size_t count) {
        // Checks that count floats fit in the bytes left before resizing, so a damaged count
        // cannot ask for a huge allocation; std::min keeps the subtraction from wrapping.
        if (count > (size_ - std::min(at_, size_)) / 4) {
            short_ = true;
            return false;
        }
        out.resize(count);
        for (float& v : out)
            v = F32();
        return !short_;
    }

private:
    // The shortfall is sticky: once it is set, every later read fails and yields 0, so callers may
    // read a run of fields and check Short() once.
    bool Have(size_t n) {
        if (short_ || size_ - at_ < n) {
            short_ = true;
            return false;
        }
        return true;
    }
    const unsigned char* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool short_ = false;
};

Problem Broken(const std::string& why) { return Problem{ProblemKind::malformed, "judge weights: " + why}; }

bool Finite(const std::vector<float>& values) {
    // v - v is 0 for a finite value but NaN for NaN and either infinity, and NaN compares unequal
    // to 0; an empty vector passes.
    return std::all_of(values.begin(), values.end(), [](float v) { return v - v == 0.0f; });
}

}  // namespace

// FNV-1a starts from the 64-bit offset basis, xors in each byte, then multiplies by the 64-bit FNV
// prime, with the multiply wrapping modulo 2^64.
uint64_t Fnv1a64(const unsigned char* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

Result<Network> ReadNetwork(const unsigned char* bytes, size_t size) {
    // Guarantees room for the magic and the 8-byte checksum before either is read.
    if (size < sizeof magic + 8 || std::memcmp(bytes, magic, sizeof magic) != 0) return Broken("not a judge weights file");
    // The checksum first: a damaged file is named as such, not by whichever field the damage hit.
    Reader tail(bytes + size - 8, 8);
    const uint64_t stored = tail.U64();
    const uint64_t computed = Fnv1a64(bytes, size - 8);
    if (stored != computed) return Broken("checksum does not match (the file is damaged)");
    Reader in(bytes + sizeof magic, size - sizeof magic - 8);
    Network net;
    net.checksum = stored;
    net.version = in.U32();
    if (in.Short()) return Broken("ends early");
    // The version is checked before any layout field, so a file of another version is reported as
    // unsupported rather than failing on some later field.
    if (net.version != networkFileVersion) {
        return Problem{ProblemKind::unsupported, "judge weights: version " + std::to_string(net.version) +
                                                     " (this program reads " + std::to_string(networkFileVersion) + ")"};
    }
    // A field above INT32_MAX converts to a negative value, which the lower bounds below reject.
    net.patchSide = static_cast<int32_t>(in.U32());
    net.channels = static_cast<int32_t>(in.U32());
    const uint32_t layerCount = in.U32();
    if (in.Short()) return Broken("ends early");
    if (net.patchSide < 4 || net.patchSide > maxPatchSide || net.channels < 1 || net.channels > maxChannels)
        return Broken("patch size out of range");
    if (layerCount < 1 || layerCount > maxLayers) return Broken("layer count out of range");
    // Follow the activation's shape through the layers: each must take what the one before gives.
    int32_t channels = net.channels, side = net.patchSide;
    // Becomes true at the first dense layer; from then on side is 1, and no convolution or pooling
    // may follow.
    bool flat = false;
    for (uint32_t i = 0; i < layerCount; ++i) {
        Layer layer;
        layer.kind = static_cast<LayerKind>(in.U32());
        layer.inChannels = static_cast<int32_t>(in.U32());
        layer.outChannels = static_cast<int32_t>(in.U32());
        layer.kernel = static_cast<int32_t>(in.U32());
        layer.stride = static_cast<int32_t>(in.U32());
        layer.pad = static_cast<int32_t>(in.U32());
        layer.relu = in.U32() != 0;
        if (in.Short()) return Broken("ends early");
        const std::string where = "layer " + std::to_string(i + 1) + ": ";
        switch (layer.kind) {
            case LayerKind::convolution: {
                if (flat || layer.inChannels != channels || layer.outChannels < 1 || layer.outChannels > maxChannels ||
                    layer.kernel < 1 || layer.kernel > maxKernel || layer.stride < 1 || layer.stride > 4 || layer.pad < 0 ||
                    layer.pad >= layer.kernel)
                    return Broken(where + "convolution does not fit its input");
                // Output side with truncating division: side 32, pad 1, kernel 3, stride 2 gives
                // (32 + 2 - 3) / 2 + 1 = 16.
                const int32_t out = (side + 2 * layer.pad - layer.kernel) / layer.stride + 1;
                // The first test is needed because division truncates toward zero: side 2, pad 0,
                // kernel 5, stride 4 gives -3 / 4 + 1 = 1, which out < 1 alone would pass.
                if (side + 2 * layer.pad < layer.kernel || out < 1) return Broken(where + "convolution larger than its input");
                const size_t count = static_cast<size_t>(layer.outChannels) * layer.inChannels * layer.kernel * layer.kernel;
                if (!in.Floats(layer.weights, count) || !in.Floats(layer.bias, layer.outChannels)) return Broken("ends early");
                // Kernel cell by output channel, as the convolution reads them.
                const size_t taps = count / layer.outChannels;
                // With 2 output channels and 3 taps, the weight for o = 0, t = 2 moves from index
                // 2 to 2 x 2 + 0 = 4, so Convolve reads each tap's outputs contiguously.
                layer.transposed.resize(count);
                for (int32_t o = 0; o < layer.outChannels; ++o) {
                    for (size_t t = 0; t < taps; ++t)
                        layer.transposed[t * layer.outChannels + o] = layer.weights[o * taps + t];
                }
                channels = layer.outChannels, side = out;
                break;
            }
            case LayerKind::maxPool:
            case LayerKind::averagePool:
                // Pooling is 2 x 2 with stride 2 and drops an odd last row and column, as Pool
                // does: side 15 becomes 7.
                if (flat || side < 2) return Broken(where + "pooling of nothing");
                side /= 2;
                break;
            case LayerKind::dense: {
                // The first dense layer flattens the channel-major activation into channels x side
                // x side inputs; later dense layers take the previous layer's outputs.
                const int32_t inputs = flat ? channels : channels * side * side;
                if (layer.inChannels != inputs || layer.outChannels < 1 || layer.outChannels > maxChannels)
                    return Broken(where + "dense layer does not fit its input");
                const size_t count = static_cast<size_t>(layer.outChannels) * layer.inChannels;
                if (!in.Floats(layer.weights, count) || !in.Floats(layer.bias, layer.outChannels)) return Broken("ends early");
                flat = true, channels = layer.outChannels, side = 1;
                break;
            }
            default:
                return Broken(where + "unknown kind " + std::to_string(static_cast<uint32_t>(layer.kind)));
        }
        if (static_cast<size_t>(channels) * side * side > maxActivation) return Broken(where + "too large");
        if (!Finite(layer.weights) || !Finite(layer.bias)) return Broken(where + "a weight is not a finite number");
        net.layers.push_back(std::move(layer));
    }
    // Also rejects a stack with no dense layer, since flat then stays false.
    if (!flat || channels != 1) return Broken("the last layer does not give one logit");
    Mixing& m = net.mixing;
    // The seven mixing floats follow the last layer in exactly this order.
    for (float* v : {&m.logitMean, &m.logitDeviation, &m.confidenceMean, &m.confidenceDeviation, &m.mix, &m.calibrationIntercept,
                     &m.calibrationSlope})
        *v = in.F32();
    if (in.Short()) return Broken("ends early");
    // Bytes between the mixing and the checksum make the file malformed; they are not ignored.
    if (in.At() != size - sizeof magic - 8) return Broken("bytes left over after the mixing");
    // The negated comparisons also fail for NaN: both deviations must be strictly positive and mix
    // must lie in [0, 1].
    if (!Finite({m.logitMean, m.logitDeviation, m.confidenceMean, m.confidenceDeviation, m.mix, m.calibrationIntercept,
                 m.calibrationSlope}) ||
        !(m.logitDeviation > 0.0f) || !(m.confidenceDeviation > 0.0f) || !(m.mix >= 0.0f && m.mix <= 1.0f))
        return Broken("mixing out of range");
    return net;
}

namespace {

// One convolution over channels x side x side. Each output position gathers its kernel's inputs
// (zeros beyond the edge) and adds them, input channel by kernel row by kernel column, into every
// output channel at once: the inner loop runs along the output channels, so the compiler may use
// vector lanes, and every output is still the one sum in one order.
void Convolve(const Layer& layer, const float* in, int32_t side, float* out, int32_t outSide, std::vector<float>& gathered) {
    // gathered holds one output position's taps followed by the outs running sums; it is grown
    // once and reused across positions and calls.
    const int32_t k = layer.kernel, pad = layer.pad, stride = layer.stride, outs = layer.outChannels;
    const int32_t taps = layer.inChannels * k * k;
    gathered.resize(static_cast<size_t>(taps) + outs);
    float* column = gathered.data();
    float* sums = column + taps;
    const float* weights = layer.transposed.data();
    const size_t outArea = static_cast<size_t>(outSide) * outSide;
    for (int32_t oy = 0; oy < outSide; ++oy) {
        for (int32_t ox = 0; ox < outSide; ++ox) {
            int32_t t = 0;
            for (int32_t c = 0; c < layer.inChannels; ++c) {
                const float* plane = in + static_cast<size_t>(c) * side * side;
                for (int32_t ky = 0; ky < k; ++ky) {
                    const int32_t y = oy * stride + ky - pad;
                    for (int32_t kx = 0; kx < k; ++kx, ++t) {
                        const int32_t x = ox * stride + kx - pad;
                        column[t] = y >= 0 && y < side && x >= 0 && x < side ? plane[static_cast<size_t>(y) * side + x] : 0.0f;
                    }
                }
            }
            // Each position's sums start from the bias; each tap then adds its value times that
            // tap's row of transposed weights, in tap order.
            std::copy_n(layer.bias.data(), outs, sums);
            for (int32_t tap = 0; tap < taps; ++tap) {
                const float v = column[tap];
                const float* w = weights + static_cast<size_t>(tap) * outs;
                for (int32_t o = 0; o < outs; ++o)
                    sums[o] += w[o] * v;
            }
            const size_t at = static_cast<size_t>(oy) * outSide + ox;
            for (int32_t o = 0; o < outs; ++o)
                out[o * outArea + at] = layer.relu ? std::max(sums[o], 0.0f) : sums[o];
        }
    }
}

// Reads each 2 x 2 block at even coordinates, so with an odd side the last row and column are
// never read; averages add the pairs in a fixed grouping.
void Pool(bool average, const float* in, int32_t channels, int32_t side, float* out) {
    const int32_t half = side / 2;
    for (int32_t c = 0; c < channels; ++c) {
        const float* plane = in + static_cast<size_t>(c) * side * side;
        for (int32_t y = 0; y < half; ++y) {
            for (int32_t x = 0; x < half; ++x) {
                const float* p = plane + static_cast<size_t>(2 * y) * side + 2 * x;
                const float a = p[0], b = p[1], d = p[side], e = p[side + 1];
                out[(static_cast<size_t>(c) * half + y) * half + x] =
                    average ? ((a + b) + (d + e)) * 0.25f : std::max(std::max(a, b), std::max(d, e));
            }
        }
    }
}

// Row o of weights holds output o's inputs in order; after a convolution the input is the flat
// channel-major activation.
void Dense(const Layer& layer, const float* in, float* out) {
    for (int32_t o = 0; o < layer.outChannels; ++o) {
        const float* w = layer.weights.data() + static_cast<size_t>(o) * layer.inChannels;
        float sum = layer.bias[o];
        for (int32_t i = 0; i < layer.inChannels; ++i)
            sum += w[i] * in[i];
        out[o] = layer.relu ? std::max(sum, 0.0f) : sum;
    }
}

}  // namespace

// Expects a network that passed ReadNetwork: the switch has no case for unknown kinds and shapes
// are not rechecked. After each swap, s.a holds that layer's output.
float Logit(const Network& net, const float* patch, Scratch& s) {
    int32_t channels = net.channels, side = net.patchSide;
    s.a.assign(patch, patch + static_cast<size_t>(channels) * side * side);
    for (const Layer& layer : net.layers) {
        switch (layer.kind) {
            case LayerKind::convolution: {
                const int32_t outSide = (side + 2 * layer.pad - layer.kernel) / layer.stride + 1;
                s.b.resize(static_cast<size_t>(layer.outChannels) * outSide * outSide);
                Convolve(layer, s.a.data(), side, s.b.data(), outSide, s.gathered);
                channels = layer.outChannels, side = outSide;
                break;
            }
            case LayerKind::maxPool:
            case LayerKind::averagePool:
                s.b.resize(static_cast<size_t>(channels) * (side / 2) * (side / 2));
                Pool(layer.kind == LayerKind::averagePool, s.a.data(), channels, side, s.b.data());
                side /= 2;
                break;
            case LayerKind::dense:
                s.b.resize(layer.outChannels);
                Dense(layer, s.a.data(), s.b.data());
                channels = layer.outChannels, side = 1;
                break;
        }
        std::swap(s.a, s.b);
    }
    // The last layer is dense with one output, so front() is the logit.
    return s.a.front();
}

}  // namespace judge
