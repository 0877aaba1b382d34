// The axis scorer on pictures whose symmetry is known by construction.
#include "scoring/axis_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/decode.h"
#include "support/picture_writers.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// A smooth colour texture with detail at several sizes (sums of waves at fixed random-looking
// frequencies and phases): unlike noise, a small misplacement of the mirror costs a little, a larger
// one more.
uint32_t Texture(double x, double y) {
    double channel[3];
    for (int32_t c = 0; c < 3; ++c) {
        double v = 0.0;
        for (int32_t k = 0; k < 6; ++k) {
            const double f = 0.013 * (k + 1) * (1.0 + 0.37 * c), a = 0.9 * k + 1.3 * c + 0.4;
            v += std::sin(f * (x * std::cos(a) + y * std::sin(a)) + 2.1 * k + c) / (1.0 + 0.5 * k);
        }
        channel[c] = std::clamp(128.0 + 45.0 * v, 0.0, 255.0);
    }
    return 0xFF000000u | (static_cast<uint32_t>(channel[0]) << 16) | (static_cast<uint32_t>(channel[1]) << 8) |
           static_cast<uint32_t>(channel[2]);
}

// A width x height picture mirror-symmetric about the upright line x = (width - 1) / 2.
PixelImage MirroredPicture(int32_t width, int32_t height) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.pixels[static_cast<size_t>(y) * width + x] = Texture(std::fabs(x - (width - 1) * 0.5), y);
    return image;
}

// The picture turned a quarter turn clockwise: (x, y) goes to (height - 1 - y, x).
PixelImage QuarterTurn(const PixelImage& from) {
    PixelImage image;
    image.width = from.height;
    image.height = from.width;
    image.pixels.resize(from.pixels.size());
    for (int32_t y = 0; y < from.height; ++y)
        for (int32_t x = 0; x < from.width; ++x)
            image.pixels[static_cast<size_t>(x) * image.width + (from.height - 1 - y)] = ReadPixelARGB(from, x, y);
    return image;
}

PixelImage Doubled(const PixelImage& from) {
    PixelImage image;
    image.width = 2 * from.width;
    image.height = 2 * from.height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y) * image.width + x] = ReadPixelARGB(from, x / 2, y / 2);
    return image;
}

double Score(const PixelImage& image, const scoring::AxisQuery& axis) {
    const Result<scoring::ScorePicture> picture = scoring::PrepareScorePicture(image);
    EXPECT_TRUE(picture.HasValue());
    const Result<scoring::AxisRegion> region = scoring::RegionOf(axis, image.width, image.height);
    EXPECT_TRUE(region.HasValue()) << region.Error().phrase;
    return region ? scoring::ScoreRegion(*picture, *region) : -1.0;
}

// The upright axis of MirroredPicture, shifted across by `shift` pixels and turned by `degrees`
// about its centre.
scoring::AxisQuery Moved(int32_t width, int32_t height, double shift, double degrees) {
    const double cx = (width - 1) * 0.5 + shift, cy = (height - 1) * 0.5, half = 0.4 * height;
    const double s = std::sin(degrees * pi / 180.0), c = std::cos(degrees * pi / 180.0);
    return {cx + half * s, cy - half * c, cx - half * s, cy + half * c, {}};
}

TEST(AxisScore, MirrorImageScoresOneAndLessTheFurtherTheAxisMoves) {
    const PixelImage image = MirroredPicture(301, 241);
    EXPECT_GT(Score(image, Moved(301, 241, 0, 0)), 0.99);
    // Shifts of 1, 2, 4 and 8% of the shorter side, and turns of 1, 2, 4 and 8 degrees, both ways.
    for (const double sign : {1.0, -1.0}) {
        double last = Score(image, Moved(301, 241, 0, 0));
        for (const double share : {0.01, 0.02, 0.04, 0.08}) {
            const double score = Score(image, Moved(301, 241, sign * share * 241, 0));
            EXPECT_LT(score, last) << "shifted by " << sign * share;
            last = score;
        }
        last = Score(image, Moved(301, 241, 0, 0));
        for (const double degrees : {1.0, 2.0, 4.0, 8.0}) {
            const double score = Score(image, Moved(301, 241, 0, sign * degrees));
            EXPECT_LT(score, last) << "turned by " << sign * degrees;
            last = score;
        }
    }
}

TEST(AxisScore, RegionReachingOutOfThePictureWeighsOnlyWhatIsInside) {
    const PixelImage image = MirroredPicture(201, 161);
    const double c = 100.0;
    // Across: three times as far as the picture reaches; along: from far above to the middle.
    EXPECT_GT(Score(image, {c, 0.0, c, 160.0, 300.0}), 0.99);
    EXPECT_GT(Score(image, {c, -400.0, c, 80.0, {}}), 0.99);
    // An axis cut at the border is scored on what lies inside: the same as the part inside.
    EXPECT_DOUBLE_EQ(Score(image, {c, -400.0, c, 80.0, 40.0}), Score(image, {c, -0.5, c, 80.0, 40.0}));
    // Near the border the region is as wide as the nearer side allows, not the far side.
    const Result<scoring::AxisRegion> region = scoring::RegionOf({20.0, 0.0, 20.0, 160.0, {}}, 201, 161);
    ASSERT_TRUE(region.HasValue());
    EXPECT_DOUBLE_EQ(region->halfWidth, 20.5);
}

TEST(AxisScore, SameScoreForThePictureTurnedOrTwiceTheSize) {
    const PixelImage image = MirroredPicture(181, 133);
    // A tilted off-centre axis, whose score is well inside (0, 1).
    const scoring::AxisQuery axis{70.0, 10.0, 100.0, 120.0, {}};
    const double score = Score(image, axis);
    ASSERT_GT(score, 0.05);
    ASSERT_LT(score, 0.95);
    // A quarter turn moves (x, y) to (height - 1 - y, x): the same pixels in every box.
    const PixelImage turned = QuarterTurn(image);
    EXPECT_NEAR(Score(turned, {132.0 - axis.y1, axis.x1, 132.0 - axis.y2, axis.x2, {}}), score, 1e-9);
    const PixelImage halfTurned = QuarterTurn(turned);
    EXPECT_NEAR(Score(halfTurned, {180.0 - axis.x1, 132.0 - axis.y1, 180.0 - axis.x2, 132.0 - axis.y2, {}}), score, 1e-9);
    // Twice the size: pixel centres at 2x + 0.5. Within 0.02, the stated tolerance.
    const auto twice = [](double v) { return 2.0 * v + 0.5; };
    EXPECT_NEAR(Score(Doubled(image), {twice(axis.x1), twice(axis.y1), twice(axis.x2), twice(axis.y2), {}}), score, 0.02);
}

TEST(AxisScore, PictureStoredTurnedScoresAsShownUpright) {
    // Stored a quarter turn round with the EXIF orientation 6 that turns it back: the decoder's
    // upright picture, and so its score, are the upright file's.
    const PixelImage upright = MirroredPicture(90, 70);
    PngFixture stored{70, 90, 2 /* RGB */, 8, false, {}, {}, {}};
    for (int32_t b = 0; b < 90; ++b) {
        for (int32_t a = 0; a < 70; ++a) {
            const uint32_t argb = ReadPixelARGB(upright, 89 - b, a);
            for (const int32_t shift : {16, 8, 0})
                stored.rows.push_back(static_cast<uint8_t>(argb >> shift));
        }
    }
    const DecodeResult decoded = DecodeImageBytes(EncodePng(stored, ExifOrientationBlock(6)));
    ASSERT_TRUE(decoded.HasValue()) << decoded.Error().phrase;
    ASSERT_EQ(decoded->width, 90);
    ASSERT_TRUE(decoded->pixels == std::vector<uint32_t>(upright.pixels.begin(), upright.pixels.end()));
    const scoring::AxisQuery axis{30.0, 5.0, 50.0, 60.0, {}};
    EXPECT_EQ(Score(*decoded, axis), Score(upright, axis));
}

TEST(AxisScore, MapShowsWhereTheMirrorHolds) {
    // Mirrored on the upper half only; the lower half is the texture as it is.
    PixelImage image = MirroredPicture(161, 161);
    for (int32_t y = 80; y < 161; ++y)
        for (int32_t x = 0; x < 161; ++x)
            image.pixels[static_cast<size_t>(y) * 161 + x] = Texture(x, y + 1000.0);
    const Result<scoring::ScorePicture> picture = scoring::PrepareScorePicture(image);
    ASSERT_TRUE(picture.HasValue());
    // Twice as wide as the picture allows: the outer places are not on the map.
    const Result<scoring::AxisRegion> region = scoring::RegionOf({80.0, 0.0, 80.0, 160.0, 160.0}, 161, 161);
    ASSERT_TRUE(region.HasValue());
    const scoring::SymmetryMap map = scoring::MapRegion(*picture, *region);
    ASSERT_GT(map.rows, 0);
    ASSERT_EQ(map.values.size(), static_cast<size_t>(map.rows) * map.columns);
    double upper = 0.0, lower = 0.0, upperCount = 0.0, lowerCount = 0.0;
    int32_t outside = 0;
    for (int32_t i = 0; i < map.rows; ++i) {
        for (int32_t j = 0; j < map.columns; ++j) {
            const float v = map.values[static_cast<size_t>(i) * map.columns + j];
            const float mirror = map.values[static_cast<size_t>(i) * map.columns + map.columns - 1 - j];
            if (std::isnan(v)) {
                EXPECT_TRUE(std::isnan(mirror));
                ++outside;
                continue;
            }
            EXPECT_EQ(v, mirror);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
            // Rows clear of the seam between the halves.
            if (i < map.rows * 2 / 5) upper += v, upperCount += 1;
            if (i > map.rows * 3 / 5) lower += v, lowerCount += 1;
        }
    }
    EXPECT_GT(outside, map.rows * map.columns / 3);
    EXPECT_GT(upper / upperCount, 0.95);
    EXPECT_LT(lower / lowerCount, 0.7);
}

TEST(AxisScore, BadAxesAreNamed) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        scoring::AxisQuery axis;
        const char* phrase;
    } cases[] = {
        {{nan, 0, 10, 10, {}}, "finite"},
        {{0, 0, inf, 10, {}}, "finite"},
        {{5, 5, 5, 5, {}}, "no length"},
        {{0, 0, 10, 10, 0.0}, "half-width"},
        {{0, 0, 10, 10, -3.0}, "half-width"},
        {{0, 0, 10, 10, nan}, "half-width"},
        {{-50, -50, -10, -20, {}}, "wholly outside"},
        {{200, 0, 200, 50, 500.0}, "wholly outside"},
        {{-0.5, 0, -0.5, 50, {}}, "border"},
    };
    for (const auto& c : cases) {
        const Result<scoring::AxisRegion> region = scoring::RegionOf(c.axis, 100, 80);
        ASSERT_FALSE(region.HasValue()) << c.phrase;
        EXPECT_EQ(region.Error().kind, ProblemKind::badArgument);
        EXPECT_NE(region.Error().phrase.find(c.phrase), std::string::npos) << region.Error().phrase;
    }
}

}  // namespace
