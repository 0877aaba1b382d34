// The judge: the shipped weights load and are the file in data/judge/, the loader refuses damaged
// files by name, the program's kernels give the logits the training script's network gave on the
// fixtures' patches, and the patch sampler puts the axis where the network expects it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "freesearch/held_picture.h"
#include "judge/judge.h"
#include "platform/decode.h"

namespace {

const std::string judgeData = std::string(ZORVA_SOURCE_DIR) + "/data/judge/";

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Reseal(std::vector<unsigned char>& bytes) {
    const uint64_t h = judge::Fnv1a64(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; ++i)
        bytes[bytes.size() - 8 + i] = static_cast<unsigned char>(h >> (8 * i));
}

void PutU32(std::vector<unsigned char>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(JudgeWeights, TheShippedNetworkIsTheFileInDataWithItsChecksum) {
    const Result<judge::Network>& network = judge::ShippedNetwork();
    ASSERT_TRUE(network) << network.Error().phrase;
    EXPECT_EQ(network->version, judge::networkFileVersion);
    EXPECT_EQ(network->channels, judge::patchChannels);
    const std::vector<unsigned char> file = ReadBytes(judgeData + "judge.weights");
    ASSERT_EQ(file.size(), judge::shippedWeightsSize);
    EXPECT_EQ(std::memcmp(file.data(), judge::shippedWeights, file.size()), 0)
        << "the program carries another file than data/judge/";
    std::ifstream sum(judgeData + "judge.weights.fnv1a");
    std::string written;
    sum >> written;
    char computed[17];
    std::snprintf(computed, sizeof computed, "%016llx", static_cast<unsigned long long>(network->checksum));
    EXPECT_EQ(written, computed);
}

TEST(JudgeWeights, DamagedFilesAreRefusedWithTheirReason) {
    const std::vector<unsigned char> good(judge::shippedWeights, judge::shippedWeights + judge::shippedWeightsSize);
    struct Case {
        const char* name;
        void (*damage)(std::vector<unsigned char>&);
        const char* phrase;
    };
    const Case cases[] = {
        {"a flipped byte", [](std::vector<unsigned char>& b) { b[b.size() / 2] ^= 0x10; }, "checksum"},
        {"cut short", [](std::vector<unsigned char>& b) { b.resize(b.size() / 2); }, "checksum"},
        {"another magic", [](std::vector<unsigned char>& b) { b[0] = 'X'; }, "not a judge weights file"},
        {"another version", [](std::vector<unsigned char>& b) { PutU32(b, 8, 99), Reseal(b); }, "version 99"},
        {"a layer that does not fit", [](std::vector<unsigned char>& b) { PutU32(b, 24 + 4, 7), Reseal(b); }, "does not fit"},
        {"a count beyond the limit", [](std::vector<unsigned char>& b) { PutU32(b, 20, 1u << 30), Reseal(b); }, "layer count"},
        {"a layer cut short, resealed", [](std::vector<unsigned char>& b) { b.erase(b.begin() + 100, b.end() - 8), Reseal(b); },
         "ends early"},
        {"nothing", [](std::vector<unsigned char>& b) { b.clear(); }, "not a judge weights file"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        c.damage(bytes);
        const Result<judge::Network> read = judge::ReadNetwork(bytes.data(), bytes.size());
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.Error().phrase.find(c.phrase), std::string::npos) << c.name << ": " << read.Error().phrase;
    }
    EXPECT_TRUE(judge::ReadNetwork(good.data(), good.size()));
}

// The training script's network (torch) on the fixtures' patches, written beside the weights; the
// program's own kernels must give the same logits. They sum in another order than torch does, so
// they agree to float rounding over a few thousand terms, far inside what would move a ranking.
TEST(JudgeReference, TheProgramsLogitsAreTheTrainingScripts) {
    constexpr double tolerance = 2e-3;
    const Result<judge::Network>& network = judge::ShippedNetwork();
    ASSERT_TRUE(network);
    std::ifstream in(judgeData + "reference.csv");
    ASSERT_TRUE(in) << "no reference.csv beside the weights";
    std::string line;
    std::getline(in, line);
    int32_t rows = 0;
    std::string loaded;
    std::unique_ptr<judge::PictureJudge> judge;
    Result<DecodedPicture> picture = Problem{};
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, value;
        std::getline(fields, name, ',');
        double v[5];
        for (double& x : v) {
            std::getline(fields, value, ',');
            x = std::stod(value);
        }
        if (name != loaded) {
            picture = DecodeImageFileFor(judgeData + "fixtures/" + name, {freeSearchLeastHeldSide});
            ASSERT_TRUE(picture) << name;
            ASSERT_EQ(picture->picture.width, picture->fullWidth) << "fixtures are held whole";
            judge = std::make_unique<judge::PictureJudge>(*network, picture->picture);
            loaded = name;
        }
        // The segment as the tool wrote it: float coordinates, printed to round-trip.
        const float x1 = static_cast<float>(v[0]), y1 = static_cast<float>(v[1]), x2 = static_cast<float>(v[2]),
                    y2 = static_cast<float>(v[3]);
        EXPECT_NEAR(judge->Logit(x1, y1, x2, y2), v[4], tolerance * std::max(1.0, std::fabs(v[4]))) << line;
        ++rows;
    }
    EXPECT_GE(rows, 10);
}

// A picture mirrored about column axisX: colours that change with the distance from it and the row.
PixelImage MirroredAbout(int32_t width, int32_t height, double axisX) {
    PixelImage image;
    image.width = width, image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double d = std::fabs(x - axisX);
            const uint32_t r = static_cast<uint32_t>(100 + 80 * std::sin(d * 0.3 + y * 0.05)) & 0xFF;
            const uint32_t g = static_cast<uint32_t>(d * 2 + y) & 0xFF;
            const uint32_t b = static_cast<uint32_t>(200 - d) & 0xFF;
            image.pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

TEST(JudgePatch, TheAxisIsTheCentreColumnWhicheverWayItIsGiven) {
    // Mirrored between columns 59 and 60, so every level of 2 x 2 boxes is mirrored too.
    const PixelImage image = MirroredAbout(120, 100, 59.5);
    const judge::Pyramid pyramid = judge::MakePyramid(image);
    constexpr int32_t side = 24;
    constexpr size_t area = side * side;
    const auto channel = [&](const std::vector<float>& patch, int32_t c, int32_t row, int32_t column) {
        return patch[c * area + static_cast<size_t>(row) * side + column];
    };
    std::vector<float> up, down;
    judge::SamplePatch(pyramid, 59.5, 80.0, 59.5, 20.0, side, up);
    judge::SamplePatch(pyramid, 59.5, 20.0, 59.5, 80.0, side, down);
    ASSERT_EQ(up.size(), judge::patchChannels * area);
    EXPECT_EQ(up, down);
    // 0.6 of the length either way stays inside the picture; the mirror channel is nothing, the
    // grey is not.
    double mirrored = 0.0, grey = 0.0, inside = 0.0;
    for (size_t i = 0; i < area; ++i) {
        mirrored = std::max(mirrored, std::fabs(static_cast<double>(up[3 * area + i])));
        grey = std::max(grey, std::fabs(static_cast<double>(up[i])));
        inside += up[4 * area + i];
    }
    EXPECT_LT(mirrored, 1e-3);
    EXPECT_GT(grey, 0.5);
    EXPECT_EQ(inside, static_cast<double>(area));
    // The patch's rows run down the axis from its upper end: an axis near the picture's bottom has
    // its last rows outside (every channel 0 there), its first inside.
    std::vector<float> low;
    judge::SamplePatch(pyramid, 59.5, 98.0, 59.5, 38.0, side, low);
    EXPECT_EQ(channel(low, 4, 0, side / 2), 1.0f);
    EXPECT_EQ(channel(low, 4, side - 1, side / 2), 0.0f);
    EXPECT_EQ(channel(low, 0, side - 1, side / 2), 0.0f);
    EXPECT_NE(channel(low, 0, 0, side / 2), 0.0f);
}

TEST(JudgePatch, AnAxisOffTheMirrorIsSeenAsUnmirrored) {
    const PixelImage image = MirroredAbout(81, 120, 40.0);
    const judge::Pyramid pyramid = judge::MakePyramid(image);
    constexpr int32_t side = 24;
    std::vector<float> patch;
    judge::SamplePatch(pyramid, 25.0, 90.0, 25.0, 30.0, side, patch);
    double mirrored = 0.0;
    for (size_t i = 0; i < side * side; ++i)
        mirrored = std::max(mirrored, std::fabs(static_cast<double>(patch[3 * side * side + i])));
    EXPECT_GT(mirrored, 0.3);
    // A degenerate segment still has a frame, and a picture of one pixel a patch.
    judge::SamplePatch(pyramid, 10.0, 10.0, 10.0, 10.0, side, patch);
    EXPECT_EQ(patch.size(), judge::patchChannels * side * side);
    PixelImage dot;
    dot.width = dot.height = 1;
    dot.pixels.resize(1, 0xFF808080u);
    judge::SamplePatch(judge::MakePyramid(dot), 0.0, 0.0, 0.0, 0.0, side, patch);
    EXPECT_EQ(patch[4 * side * side + (side / 2) * side + side / 2], 1.0f);
}

}  // namespace
