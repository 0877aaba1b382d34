// Pictures made by others: every PngSuite file (the valid ones compared pixel by pixel with
// libpng's own simplified reader, the corrupt ones refused) and the JPEG samples, each decoded or
// refused as the test data's README says.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/decode.h"

namespace {

namespace fs = std::filesystem;

fs::path TestData() { return fs::path(ZORVA_SHARED_DIR) / "testdata"; }

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The file's chunk types, to tell which files libpng's simplified reader treats differently.
bool HasChunk(const std::vector<uint8_t>& png, const char* type) {
    size_t at = 8;
    while (at + 8 <= png.size()) {
        uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) return true;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

// libpng's simplified API reads the same file as 8-bit RGBA. It would correct gamma to sRGB, which
// the decoder does not, so it reads the file without its colour-space chunks; it scales 16-bit
// samples with rounding where the decoder keeps the high byte, so those match within one level.
struct Reference {
    bool comparable = false;
    int tolerance = 0;
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
};

// The file without its colour-space chunks, which the simplified reader would apply and the
// decoder ignores; both then read the stored values as they are.
std::vector<uint8_t> WithoutColourSpaceChunks(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> kept(png.begin(), png.begin() + 8);
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        size_t end = std::min(png.size(), at + 12 + static_cast<size_t>(length));
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        if (type != "gAMA" && type != "cHRM" && type != "iCCP" && type != "sRGB" && type != "sBIT") {
            kept.insert(kept.end(), png.begin() + at, png.begin() + end);
        }
        at = end;
    }
    return kept;
}

Reference ReadWithSimplifiedApi(const std::vector<uint8_t>& original) {
    Reference reference;
    std::vector<uint8_t> png = WithoutColourSpaceChunks(original);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return reference;
    image.format = PNG_FORMAT_RGBA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;  // 16-bit samples are sRGB values, not linear light
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return reference;
    reference.width = image.width;
    reference.height = image.height;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        reference.pixels.push_back(uint32_t{rgba[i + 3]} << 24 | uint32_t{rgba[i]} << 16 | uint32_t{rgba[i + 1]} << 8 |
                                   rgba[i + 2]);
    }
    reference.comparable = true;
    reference.tolerance = png[24] == 16 ? 1 : 0;  // IHDR bit depth
    return reference;
}

// The simplified reader gives other values for interlaced 16-bit files than for the same pictures
// stored without interlacing (it reads them through another path); for those files the reference
// is read from the non-interlaced twin PngSuite carries ("basn0g16" for "basi0g16", "basn4a16" for
// "bgai4a16").
std::vector<uint8_t> ReferenceFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    bool interlacedSixteenBit = bytes.size() > 28 && bytes[24] == 16 && bytes[28] == 1;
    std::string name = path.filename().string();
    if (!interlacedSixteenBit || name.size() < 4 || name[3] != 'i') return bytes;
    name[3] = 'n';
    for (const std::string& twinName : {name, "basn" + name.substr(4)}) {
        fs::path twin = path.parent_path() / twinName;
        if (fs::exists(twin)) return ReadBytes(twin);
    }
    return bytes;
}

int LargestChannelDifference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
    }
    return largest;
}

TEST(ThirdPartyPictures, PngSuiteValidFilesMatchLibpngAndCorruptOnesAreRefused) {
    fs::path folder = TestData() / "pngsuite";
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no PngSuite at " << folder
                     << ": these third-party pictures are not checked (ZORVA_SHARED_DIR names the folder above testdata/)";
    int valid = 0, corrupt = 0, compared = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(name);
        DecodeResult result = DecodeImageFile(entry.path().string());
        if (name[0] == 'x') {
            ++corrupt;
            EXPECT_FALSE(result);
            EXPECT_FALSE(result.Error().phrase.empty());
            continue;
        }
        ++valid;
        ASSERT_TRUE(result) << result.Error().phrase;
        std::vector<uint8_t> bytes = ReadBytes(entry.path());
        Reference reference = ReadWithSimplifiedApi(ReferenceFileBytes(entry.path(), bytes));
        ASSERT_EQ(static_cast<uint32_t>(PixelImageWidth(*result)), reference.width);
        ASSERT_EQ(static_cast<uint32_t>(PixelImageHeight(*result)), reference.height);
        bool transparency = bytes[25] >= 4 || HasChunk(bytes, "tRNS");  // IHDR colour type with alpha, or tRNS
        EXPECT_EQ(result->hasAlpha, transparency);
        if (!reference.comparable) continue;
        ++compared;
        int worst = 0;
        for (size_t i = 0; i < reference.pixels.size(); ++i) {
            worst = std::max(worst, LargestChannelDifference(result->pixels[i], reference.pixels[i]));
        }
        EXPECT_LE(worst, reference.tolerance);
    }
    EXPECT_EQ(valid, 161);
    EXPECT_EQ(corrupt, 14);
    std::printf("PngSuite: %d valid files decoded, %d compared pixel by pixel with libpng, %d corrupt refused\n", valid, compared,
                corrupt);
}

struct JpegSample {
    const char* file;
    int width;
    int height;  // 0 when the file must be refused
    const char* reason;
};

TEST(ThirdPartyPictures, JpegSamplesDecodeOrAreRefusedAsDocumented) {
    fs::path folder = TestData() / "jpeg";
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no JPEG samples at " << folder
                     << ": these third-party pictures are not checked (ZORVA_SHARED_DIR names the folder above testdata/)";
    const JpegSample samples[] = {
        {"testorig.jpg", 227, 149, nullptr},
        {"testimgint.jpg", 227, 149, nullptr},
        {"testimgari.jpg", 227, 149, nullptr},
        {"testimg.jpg", 227, 149, nullptr},
        {"testimgp.jpg", 227, 149, nullptr},
        {"testprog.jpg", 227, 149, nullptr},
        {"hopper_gray.jpg", 128, 128, nullptr},
        {"pil_sample_rgb.jpg", 100, 100, nullptr},
        {"pil_sample_cmyk.jpg", 100, 100, nullptr},
        {"junk_jpeg_header.jpg", 1024, 768, nullptr},
        {"jpeg_ff00_header.jpg", 300, 225, nullptr},
        {"truncated_app14.jpg", 100, 100, nullptr},
        {"truncated_jpeg.jpg", 0, 0, "JPEG: Premature end of JPEG file"},
        {"monkey12.jpg", 0, 0, "JPEG: Unsupported JPEG data precision 12"},
    };
    for (const JpegSample& sample : samples) {
        SCOPED_TRACE(sample.file);
        DecodeResult result = DecodeImageFile((folder / sample.file).string());
        if (sample.reason != nullptr) {
            EXPECT_FALSE(result);
            EXPECT_NE(result.Error().phrase.find(sample.reason), std::string::npos) << result.Error().phrase;
            continue;
        }
        ASSERT_TRUE(result) << result.Error().phrase;
        EXPECT_EQ(PixelImageWidth(*result), sample.width);
        EXPECT_EQ(PixelImageHeight(*result), sample.height);
    }
}

// The grey sample must come out grey, and the CMYK sample must look like its RGB twin.
TEST(ThirdPartyPictures, JpegGreyAndCmykColoursAreRight) {
    fs::path folder = TestData() / "jpeg";
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no JPEG samples at " << folder
                     << ": these third-party pictures are not checked (ZORVA_SHARED_DIR names the folder above testdata/)";
    DecodeResult grey = DecodeImageFile((folder / "hopper_gray.jpg").string());
    DecodeResult rgb = DecodeImageFile((folder / "pil_sample_rgb.jpg").string());
    DecodeResult cmyk = DecodeImageFile((folder / "pil_sample_cmyk.jpg").string());
    DecodeResult truncatedApp14 = DecodeImageFile((folder / "truncated_app14.jpg").string());
    ASSERT_TRUE(grey && rgb && cmyk && truncatedApp14);
    for (uint32_t pixel : grey->pixels) {
        ASSERT_EQ((pixel >> 16) & 255, pixel & 255);
        ASSERT_EQ((pixel >> 8) & 255, pixel & 255);
    }
    double difference = 0;
    for (size_t i = 0; i < rgb->pixels.size(); ++i) {
        difference += LargestChannelDifference(rgb->pixels[i], cmyk->pixels[i]);
    }
    EXPECT_LT(difference / rgb->pixels.size(), 16.0) << "CMYK conversion is far from the RGB twin";
    EXPECT_EQ(truncatedApp14->pixels, rgb->pixels);
}

}  // namespace
