// zorva-axis on pictures whose decoded size is not their stored one: a JPEG turned upright by its
// EXIF orientation is reported at the size it is shown, and the free search on a large picture, which
// it runs on the picture decoded reduced, reports the whole picture's size and coordinates.

// GCC 12 reports a std::function inside its own <regex> automaton as maybe uninitialised once it is
// inlined here (a known false alarm of that compiler); nothing of this file is concerned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

// A 64 x 32 JPEG of gradients, with an EXIF APP1 segment giving `orientation` (none when 0).
std::string OrientedJpeg(int orientation) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 64;
    info.image_height = 32;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    if (orientation != 0) {
        // "Exif\0\0", then a little-endian TIFF header and one directory whose one entry is the
        // orientation (tag 0x0112, one SHORT).
        const unsigned char app1[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                      1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1, sizeof app1);
    }
    std::vector<JSAMPLE> row(64 * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < 64; ++x) {
            row[3 * x] = static_cast<JSAMPLE>(x * 4);
            row[3 * x + 1] = static_cast<JSAMPLE>(info.next_scanline * 8);
            row[3 * x + 2] = 100;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// An uncompressed 24-bit BMP (rows bottom-up) of a white wedge on black, widening down the picture:
// mirror symmetric about column `middle` only.
std::string WedgeBmp(int width, int height, int middle) {
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string out = "BM";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i)); };
    auto put16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i)); };
    put32(54 + static_cast<uint32_t>(stride * height));
    put32(0);
    put32(54);  // pixel data offset
    put32(40);  // info header
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i) put32(0);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = height - 1 - fileRow;
        std::string row(static_cast<size_t>(stride), '\0');
        const int half = y > height / 5 && y < height * 4 / 5 ? 20 + y / 4 : -1;
        for (int x = middle - half; x <= middle + half; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = '\xff';
        out += row;
    }
    return out;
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
