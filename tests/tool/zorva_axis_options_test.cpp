// zorva-axis end to end on its command line and its lists: options as getopt_long takes them, lists
// written for -0 or with Windows line ends, paths escaped in plain lines, and the memory budget.
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <thread>

#include "child_run.h"
#include "support/picture_writers.h"
#include "tool_run.h"

namespace {

const std::string kite = examples + "/kite.bmp";
const std::string butterfly = examples + "/butterfly.png";

std::string WithoutTimes(const std::string& text) { return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]{3} ms"), "T ms"); }

TEST_F(ZorvaAxis, OptionsInEveryFormGetoptLongTakes) {
    const std::string expected = WithoutTimes(Tool({kite, butterfly}).out);
    ASSERT_EQ(Lines(expected).size(), 2u);
    const std::vector<std::vector<std::string>> forms = {
        {"-j1", kite, butterfly},
        {"-j", "1", kite, butterfly},
        {"--jobs=1", kite, butterfly},
        {"--jobs", "1", kite, butterfly},
        {kite, "--jobs", "2", butterfly},  // options after pictures
        {"-qj2", kite, butterfly},         // bundled, the last one taking the value
        {"-q", "-j2", "--quiet", kite, butterfly},
        {"--memory-budget=512M", kite, "--", butterfly},
    };
    for (const auto& args : forms) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
        EXPECT_EQ(WithoutTimes(run.out), expected) << args[0];
    }
    // "--" ends the options: a picture may then be named like one.
    fs::copy_file(kite, dir / "-j1");
    const ToolRun dashed = Tool({"--", "-j1"}, dir);
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_TRUE(dashed.out.starts_with("-j1: axis (")) << dashed.out;
    // Bundled flags with a list.
    const ToolRun listed = ToolWithInput({"-q0", "--files-from", "-"}, Write("list", kite + '\0' + butterfly + '\0'));
    EXPECT_EQ(WithoutTimes(listed.out), expected);
}

TEST_F(ZorvaAxis, OptionErrorsInTheToolsOwnWords) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-j0", kite}, "zorva-axis: -j needs a whole number from 1 to 1024, not '0'"},
        {{"--jobs=", kite}, "zorva-axis: --jobs needs a whole number from 1 to 1024, not ''"},
        {{kite, "-j"}, "zorva-axis: -j needs a number"},
        {{kite, "--jobs"}, "zorva-axis: --jobs needs a number"},
        {{"--json=yes", kite}, "zorva-axis: --json takes no value"},
        {{"-qx", kite}, "zorva-axis: unknown option '-x'"},
        {{"--frobnicate=1", kite}, "zorva-axis: unknown option '--frobnicate'"},
        {{"--memory-budget", "lots", kite},
         "zorva-axis: --memory-budget needs a size such as 512M or 4G, from 16M to 1T, not 'lots'"},
        {{"--memory-budget", "8M", kite},
         "zorva-axis: --memory-budget needs a size such as 512M or 4G, from 16M to 1T, not '8M'"},
        {{"--overlay-size", "9", kite}, "zorva-axis: --overlay-size goes with --overlay"},
        {{"--overlay", "", kite}, "zorva-axis: --overlay needs the path of the PNG to write, or a folder"},
        {{"--render=", kite}, "zorva-axis: --render needs the path of the PNG to write"},
        {{"--render", "screen.png", "--overlay", "./screen.png", kite},
         "zorva-axis: --render and --overlay name the same file, './screen.png'"},
    };
    for (const auto& [args, message] : cases) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.err, message + "\n(zorva-axis --help shows the usage)\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ZorvaAxis, AListOfLinesHoldingANulIsRefusedWithAHintToUseDashZero) {
    // find -print0 into --files-from, -0 forgotten: nothing is analysed under a name cut at a NUL.
    const fs::path list = Write("found", kite + '\0' + butterfly + '\0');
    for (const ToolRun& run : {Tool({"--files-from", list.string()}), ToolWithInput({"--files-from", "-"}, list)}) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("holds a NUL byte in entry 1"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is read with -0"), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
}

TEST_F(ZorvaAxis, AListWithWindowsLineEndsIsReadAndSaidOnce) {
    const ToolRun run = Tool({"--files-from", Write("windows.txt", kite + "\r\n" + butterfly + "\r\n\r\n").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutTimes(run.out), WithoutTimes(Tool({kite, butterfly}).out));
    EXPECT_EQ(run.err, "zorva-axis: the list " + (dir / "windows.txt").string() +
                           " has Windows line ends: the carriage return ending each line is dropped\n");
}

TEST_F(ZorvaAxis, PlainLinesShowControlCharactersInPathsEscaped) {
    // A name that would forge a second result line and colour the terminal, and a missing one alike.
    const std::string forged = "a.bmp: axis (0, 0) to (1, 1)\n\033[31mb.bmp";
    fs::copy_file(kite, dir / forged);
    const ToolRun run = Tool({"--overlay", "o/", forged, "gone\n.bmp"}, dir);
    EXPECT_EQ(run.status, 1);
    const auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out;
    EXPECT_TRUE(out[0].starts_with("a.bmp: axis (0, 0) to (1, 1)\\n\\033[31mb.bmp: axis (-138, 58.81635)")) << out[0];
    EXPECT_EQ(run.err, "gone\\n.bmp: error: file does not exist\n");
    // JSON keeps its own escapes, and the overlay's name was made safe.
    const ToolRun json = Tool({"--json", forged}, dir);
    EXPECT_EQ(JsonScalar(json.out, "file"), "\"a.bmp: axis (0, 0) to (1, 1)\\u000a\\u001b[31mb.bmp\"");
    EXPECT_TRUE(fs::exists(dir / "o" / "a.bmp: axis (0, 0) to (1, 1)__[31mb.axis.png"));
}

// A PNG that declares 16384 x 16384 pixels and brings the compressed data such a picture would
// need (not valid data: the budget refuses it before anything reads it).
std::string HugePngHeader() {
    auto big32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return std::string("\x89PNG\r\n\x1a\n", 8) + big32(13) + "IHDR" + big32(16384) + big32(16384) +
           std::string("\x01\0\0\0\0", 5) + big32(0) + big32(400000) + "IDAT" + std::string(400000, '\x55');
}

TEST_F(ZorvaAxis, APictureOverTheMemoryBudgetIsRefusedBeforeItIsDecoded) {
    const fs::path huge = Write("huge.png", HugePngHeader());
    const int errFd = CreateOutput(dir / "huge.err");
    const ChildEnd end = WaitForChild(StartChild(tool, {"--memory-budget", "64M", huge.string(), kite}, -1, -1, errFd));
    close(errFd);
    EXPECT_EQ(end.status, 1);
    const std::string err = Slurp(dir / "huge.err");
    EXPECT_EQ(err.find(huge.string() + ": error: a picture of 16384 x 16384 pixels needs about "), 0u) << err;
    EXPECT_NE(err.find(" GiB of memory to work on, more than the memory budget of 64 MiB (--memory-budget)\n"), std::string::npos)
        << err;
    EXPECT_LT(end.peakKilobytes, 64 * 1024);  // nothing of the picture's size was allocated
}

// A 4000 x 3000 picture, bright towards both sides: symmetric about its upright centre line.
Bytes MirroredSamples(int channels) {
    constexpr int width = 4000, height = 3000;
    Bytes samples;
    samples.reserve(size_t{width} * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto level = static_cast<uint8_t>(std::abs(2 * x + 1 - width) * 255 / width);
            for (int c = 0; c < channels; ++c)
                samples.push_back(static_cast<uint8_t>(level ^ (c * 40)));
        }
    }
    return samples;
}

TEST_F(ZorvaAxis, TheBudgetCountsThePictureAsTheDecoderHoldsIt) {
    // 12 MP: held whole, with the lines search's lists, about 170 MiB; reduced for the free search
    // (by libjpeg's scaling, or by box sums as the rows come, an interlaced PNG's pass by pass) a few
    // MiB.
    const std::string jpeg =
        Write("big.jpg", AsString(EncodeJpeg({.width = 4000, .height = 3000, .samples = MirroredSamples(3), .quality = 90})))
            .string();
    PngFixture png;
    png.width = 4000;
    png.height = 3000;
    png.colourType = PNG_COLOR_TYPE_RGB;
    png.rows = MirroredSamples(3);
    const std::string plainPng = Write("big.png", AsString(EncodePng(png))).string();
    png.interlaced = true;
    const std::string interlacedPng = Write("interlaced.png", AsString(EncodePng(png))).string();
    struct Case {
        std::string picture;
        const char* search;
        bool fits;
    };
    const Case cases[] = {
        {jpeg, "free", true},   {plainPng, "free", true},   {interlacedPng, "free", true},
        {jpeg, "lines", false}, {plainPng, "lines", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " --search " + c.search);
        const ToolRun run = Tool({"--memory-budget", "32M", "--search", c.search, c.picture});
        if (c.fits) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.out.starts_with(c.picture + ": axis (")) << run.out;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(": error: a picture of 4000 x 3000 pixels needs about "), std::string::npos) << run.err;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool peakMemoryIsThePrograms = false;  // AddressSanitizer's shadow memory and quarantine count too
#else
constexpr bool peakMemoryIsThePrograms = true;
#endif

// A flat grey picture of side x side pixels: tiny as PNG or JPEG, yet held whole by the lines search.
Bytes FlatGreyPng(uint32_t side) {
    PngFixture png;
    png.width = png.height = side;
    png.colourType = PNG_COLOR_TYPE_GRAY;
    png.rows = Bytes(size_t{side} * side, 0x80);
    return EncodePng(png);
}

// The PNG with an unknown ancillary chunk (which libpng passes over) before its header.
Bytes WithChunkBeforeHeader(const Bytes& png) {
    const Bytes data(64, 'x');
    Bytes chunk;
    PutU32BE(chunk, static_cast<uint32_t>(data.size()));
    for (const char c : std::string("prVt"))
        chunk.push_back(static_cast<uint8_t>(c));
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutU32BE(chunk, static_cast<uint32_t>(crc32(crc32(0, chunk.data() + 4, 4), data.data(), static_cast<uInt>(data.size()))));
    Bytes padded(png.begin(), png.begin() + 8);
    padded.insert(padded.end(), chunk.begin(), chunk.end());
    padded.insert(padded.end(), png.begin() + 8, png.end());
    return padded;
}

// The JPEG with `count` empty comment segments (0xFF 0xFE and a length of 2) after its start.
Bytes WithEmptyComments(const Bytes& jpeg, int count) {
    Bytes padded(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < count; ++i)
        padded.insert(padded.end(), {0xFF, 0xFE, 0x00, 0x02});
    padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
    return padded;
}

TEST_F(ZorvaAxis, ABudgetHoldsForPicturesWhoseHeaderIsFarIn) {
    // 3000 x 3000 for the lines search: about 130 MiB to work on, over a budget of 64 MiB, however
    // far the header is: found past padding, or, past what a header walk reads, taken at the most the
    // file allows.
    const Bytes png = FlatGreyPng(3000);
    const Bytes jpeg = EncodeJpeg({.width = 3000, .height = 3000, .components = 1, .samples = Bytes(size_t{3000} * 3000, 0x80)});
    const std::string plain = ": error: a picture of 3000 x 3000 pixels needs about ";
    const std::string worst = ": error: a picture whose size is not found within the first 65536 parts of its header may have ";
    const struct {
        const char* name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"plain.png", png, plain},
        {"chunk-first.png", WithChunkBeforeHeader(png), plain},
        {"plain.jpg", jpeg, plain},
        {"comments-first.jpg", WithEmptyComments(jpeg, 5000), plain},
        {"far-comments.jpg", WithEmptyComments(jpeg, 70000), worst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, AsString(c.bytes)).string();
        const ToolRun run = Tool({"--memory-budget", "64M", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find(path + c.reason), 0u) << run.err;
        EXPECT_NE(run.err.find(" more than the memory budget of 64 MiB (--memory-budget)\n"), std::string::npos) << run.err;
    }
    // Within the budget, each is analysed as the plain picture is.
    const std::string expected = WithoutTimes(Tool({Write("plain.png", AsString(png)).string()}).out);
    const std::string padded = Write("chunk-first.png", AsString(WithChunkBeforeHeader(png))).string();
    EXPECT_EQ(std::regex_replace(WithoutTimes(Tool({padded}).out), std::regex("chunk-first"), "plain"), expected);
}

TEST_F(ZorvaAxis, APictureInABmpIsCheckedByItsOwnHeaderBeforeItIsDecoded) {
    // The bitmap header says 1 x 1; the PNG inside is 4096 x 4096, 64 MiB decoded.
    BmpFixture bmp;
    bmp.width = bmp.height = 1;
    bmp.compression = 5;
    bmp.pixelData = FlatGreyPng(4096);
    const std::string path = Write("inside.bmp", AsString(BuildBmp(bmp))).string();
    const int errFd = CreateOutput(dir / "inside.err");
    const ChildEnd end = WaitForChild(StartChild(tool, {"--memory-budget", "16M", path}, -1, -1, errFd));
    close(errFd);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(Slurp(dir / "inside.err"), path + ": error: BMP: header says 1 x 1 but the embedded PNG is 4096 x 4096\n");
    if (peakMemoryIsThePrograms) {
        EXPECT_LT(end.peakKilobytes, 32 * 1024);  // the PNG was never decoded
    }
}

TEST_F(ZorvaAxis, AJpegOfTooManyScansIsRefusedBeforeAnyIsDecoded) {
    // A grey progressive JPEG of 127 scans whose frame says 8192 x 8192: 128 MiB of coefficients,
    // which allow 32 scans. Its data would not fill such a picture: only the count is refused first,
    // before libjpeg allocates the coefficients. Two comment segments bring the data that the pixels
    // it declares need.
    Bytes jpeg = EncodeJpeg({.width = 16, .height = 16, .components = 1, .samples = Bytes(256, 0x80), .extraRefinementScans = 1});
    size_t frame = 2;
    while (frame + 8 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC2))
        frame += 2 + (size_t{jpeg[frame + 2]} << 8 | jpeg[frame + 3]);
    ASSERT_LT(frame + 8, jpeg.size());
    for (const size_t at : {frame + 5, frame + 7}) {
        jpeg[at] = 0x20;  // 8192, big-endian: the height, then the width
        jpeg[at + 1] = 0x00;
    }
    Bytes padded(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < 2; ++i) {
        padded.insert(padded.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        padded.insert(padded.end(), 0xFFFF - 2, 'c');
    }
    padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
    const std::string path = Write("scans.jpg", AsString(padded)).string();
    const int errFd = CreateOutput(dir / "scans.err");
    const ChildEnd end = WaitForChild(StartChild(tool, {path}, -1, -1, errFd));
    close(errFd);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(Slurp(dir / "scans.err"), path +
                                            ": error: JPEG: file has more than 32 scans; the most that can be decoded for a "
                                            "picture of 8192 x 8192 is 32\n");
    if (peakMemoryIsThePrograms) {
        EXPECT_LT(end.peakKilobytes, 64 * 1024);  // no coefficients were allocated
    }
}

TEST_F(ZorvaAxis, JobsWaitForTheBudgetSoPeakMemoryStaysWithinIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the peak memory counts its shadow memory and quarantine";
#endif
    // Six pictures of noise, each about 40 MiB to work on (file, pixels, nearly every position an
    // edge point): with eight jobs and a budget of 64 MiB they are worked on one at a time, where
    // eight jobs without a budget would hold all six at once.
    const fs::path noise = Write("noise.bmp", NoiseBmp(1500, 1500));
    const std::vector<std::string> pictures(6, noise.string());
    const int outFd = CreateOutput(dir / "budget.out");
    const ChildEnd end =
        WaitForChild(StartChild(tool, Concat({"--jobs", "8", "--memory-budget", "64M"}, pictures), -1, outFd, -1));
    close(outFd);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(Lines(Slurp(dir / "budget.out")).size(), pictures.size());
    EXPECT_LT(end.peakKilobytes, 64 * 1024);
    EXPECT_GT(end.peakKilobytes, 30 * 1024);  // the picture was worked on at all
}

}  // namespace
