// The PNG writer: a surface written and read back through libpng gives the same pixels; failures
// come back as reasons.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>

#include "platform/canvas.h"
#include "platform/png_write.h"

namespace {

// The file name is built by plain concatenation onto gtest's temporary directory, so every test
// here writes beside the others under its own name.
std::string TempPath(const std::string& name) { return ::testing::TempDir() + "zorva_canvas_" + name; }

// Reads an RGB PNG with libpng's simplified interface; empty on failure.
std::vector<uint8_t> ReadRgb(const std::string& path, png_uint_32& width, png_uint_32& height) {
    // The png_image must start zeroed with its version set before begin_read, and width and height
    // are written only on success, so callers pre-set them.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    // Asking for PNG_FORMAT_RGB makes libpng convert whatever the file holds into three bytes per
    // pixel, so PNG_IMAGE_SIZE here is width * height * 3, for example 7 * 5 * 3 = 105.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return {};
    }
    width = image.width;
    height = image.height;
    return pixels;
}

TEST(WriteSurfacePng, ReadsBackPixelForPixel) {
    // The 35 = 7 * 5 pixels are masked to 24 bits, so their top byte is zero and each compares
    // directly with the 0xRRGGBB value rebuilt from the read-back bytes.
    Surface surface{7, 5, {}};
    for (uint32_t i = 0; i < 35; ++i) {
        surface.pixels.push_back((i * 0x9E3779B9u) & 0xFFFFFFu);  // every channel value varied
    }
    const std::string path = TempPath("roundtrip.png");
    const Result<void> written = WriteSurfacePng(surface, path);
    ASSERT_TRUE(written) << written.Error().phrase;

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    const std::vector<uint8_t> rgb = ReadRgb(path, width, height);
    ASSERT_EQ(width, 7u);
    ASSERT_EQ(height, 5u);
    ASSERT_EQ(rgb.size(), 35u * 3u);
    for (size_t i = 0; i < 35; ++i) {
        // Red, green and blue bytes go back into bits 16, 8 and 0, the same layout the surface
        // stores.
        const uint32_t read =
            static_cast<uint32_t>(rgb[i * 3]) << 16 | static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        EXPECT_EQ(read, surface.pixels[i]) << "pixel " << i;
    }
    std::remove(path.c_str());
}

TEST(WriteSurfacePng, FailuresComeBackAsReasons) {
    const std::string unwritable = "/nonexistent-zorva-dir/out.png";
    // The missing folder must come back as notFound with the path inside the phrase, so the caller
    // can see which name failed.
    const Result<void> missingFolder = WriteSurfacePng(Surface{2, 2, {0, 0, 0, 0}}, unwritable);
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.Error().kind, ProblemKind::notFound);
    EXPECT_NE(missingFolder.Error().phrase.find(unwritable), std::string::npos) << missingFolder.Error().phrase;
    const Result<void> empty = WriteSurfacePng(Surface{}, TempPath("empty.png"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.Error().kind, ProblemKind::badArgument);
    EXPECT_NE(empty.Error().phrase.find("empty"), std::string::npos);
    // Three by three needs nine pixels but only two are given, and the mismatch is refused as
    // badArgument, like the empty surface.
    const Result<void> shortSurface = WriteSurfacePng(Surface{3, 3, {1, 2}}, TempPath("short.png"));
    ASSERT_FALSE(shortSurface);
    EXPECT_EQ(shortSurface.Error().kind, ProblemKind::badArgument);
    // A device that takes no bytes: the write itself fails, after the file opened.
    const Result<void> full = WriteSurfacePng(Surface{2, 2, {0, 0, 0, 0}}, "/dev/full");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.Error().kind, ProblemKind::ioError) << full.Error().phrase;
}

}  // namespace
