// zorva-axis on pictures whose decoded size is not their stored one: a JPEG turned upright by its
// EXIF orientation is reported at the size it is shown, and the free search on a large picture, which
// it runs on the picture decoded reduced, reports the whole picture's size and coordinates.

// GCC 12 reports a std::function inside its own <regex> automaton as maybe uninitialised once it is
// inlined here (a known false alarm of that compiler); nothing of this file is concerned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/picture_writers.h"
#include "tool_run.h"

namespace {

// A 64 x 32 JPEG of gradients, with an EXIF APP1 segment giving `orientation` (none when 0).
std::string OrientedJpeg(int orientation) {
    JpegFixture jpeg;
    jpeg.width = 64;
    jpeg.height = 32;
    jpeg.quality = 75;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x)
            jpeg.samples.insert(jpeg.samples.end(), {uint8_t(x * 4), uint8_t(y * 8), 100});
    }
    return AsString(EncodeJpeg(jpeg, orientation != 0 ? ExifOrientationBlock(orientation) : Bytes{}, true));
}

// An uncompressed 24-bit BMP of a white wedge on black, widening down the picture: mirror symmetric
// about column `middle` only.
std::string WedgeBmp(int width, int height, int middle) {
    return AsString(Bmp24(width, height, [&](int32_t x, int32_t y) {
        const int half = y > height / 5 && y < height * 4 / 5 ? 20 + y / 4 : -1;
        return x >= middle - half && x <= middle + half ? 0xFFFFFFu : 0u;
    }));
}

TEST_F(ZorvaAxis, AJpegTurnedByItsOrientationIsReportedAsShown) {
    struct OrientedCase {
        int orientation;
        const char* width;
        const char* height;
    };
    const OrientedCase cases[] = {{0, "64", "32"}, {1, "64", "32"}, {3, "64", "32"}, {6, "32", "64"}, {8, "32", "64"}};
    for (const OrientedCase& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const fs::path picture = Write("oriented.jpg", OrientedJpeg(c.orientation));
        for (const std::vector<std::string>& search : {std::vector<std::string>{}, {"--search", "free"}}) {
            const ToolRun run = Tool(Concat(search, {"--json", picture.string()}));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(JsonScalar(run.out, "width"), c.width) << run.out;
            EXPECT_EQ(JsonScalar(run.out, "height"), c.height) << run.out;
        }
    }
}

TEST_F(ZorvaAxis, TheFreeSearchOnAReducedDecodeReportsTheWholePicture) {
    // 1601 x 1001, decoded at a quarter for the free search; the wedge's axis is column 800.
    const fs::path picture = Write("wedge.bmp", WedgeBmp(1601, 1001, 800));
    const fs::path overlay = dir / "wedge.axis.png";
    const ToolRun run = Tool({"--search", "free", "--json", "--overlay", overlay.string(), picture.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonScalar(run.out, "width"), "1601");
    EXPECT_EQ(JsonScalar(run.out, "height"), "1001");
    EXPECT_EQ(JsonScalar(run.out, "angle"), "90") << run.out;
    const std::vector<std::string> centre = JsonArray(run.out, "centre");
    ASSERT_EQ(centre.size(), 2u) << run.out;
    EXPECT_NEAR(std::stod(centre[0]), 800.0, 4.0) << run.out;
    EXPECT_TRUE(fs::exists(overlay));
}

}  // namespace
