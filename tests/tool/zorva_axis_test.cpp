// zorva-axis end to end: the built binary on the example pictures and on broken files.

// GCC 12 reports a std::function inside its own <regex> automaton as maybe uninitialised once it is
// inlined here (a known false alarm of that compiler); nothing of this file is concerned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/reference/reference_analysis.h"
#include "platform/decode.h"
#include "tool_run.h"

namespace {

// Runs the tool with --json on each example and rebuilds the same result in process, so that every
// figure in the line can be checked against it.
TEST_F(ZorvaAxis, JsonMatchesTheAnalysisBitForBit) {
    for (const char* name : {"butterfly.png", "kite.bmp"}) {
        const std::string path = examples + "/" + name;
        const ToolRun run = Tool({"--json", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;
        const std::string& line = lines[0];

        // The same decode and analysis the window runs.
        const DecodeResult decoded = DecodeImageFile(path);
        ASSERT_TRUE(decoded) << decoded.Error().phrase;
        AnalysisState state;
        // The edge map is built with the picture's width as its side, as the tool does.
        ASSERT_TRUE(BuildEdgeMap(state, *decoded, decoded->width));
        const AxisSearchResult expected = SearchSymmetryAxis(state);

        EXPECT_EQ(JsonScalar(line, "file"), "\"" + path + "\"");
        EXPECT_EQ(JsonScalar(line, "width"), std::to_string(decoded->width));
        EXPECT_EQ(JsonScalar(line, "height"), std::to_string(decoded->height));
        // lastEdge is the index of the last edge point, so the count is one more.
        EXPECT_EQ(JsonScalar(line, "edgePoints"), std::to_string(state.lastEdge + 1));
        EXPECT_EQ(JsonScalar(line, "hits"), std::to_string(expected.hits));
        EXPECT_GT(expected.hits, 0) << name;
        // Bits compares bit patterns, so the printed number must read back as exactly the same
        // float.
        EXPECT_EQ(Bits(std::strtof(JsonScalar(line, "angle").c_str(), nullptr)), Bits(expected.angle));
        const auto centre = JsonArray(line, "centre");
        const auto axis = JsonArray(line, "axis");
        ASSERT_EQ(centre.size(), 2u) << line;
        ASSERT_EQ(axis.size(), 4u) << line;
        EXPECT_EQ(Bits(std::strtof(centre[0].c_str(), nullptr)), Bits(expected.centre.x));
        EXPECT_EQ(Bits(std::strtof(centre[1].c_str(), nullptr)), Bits(expected.centre.y));
        const float ends[4] = {expected.axis.x1, expected.axis.y1, expected.axis.x2, expected.axis.y2};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Bits(std::strtof(axis[i].c_str(), nullptr)), Bits(ends[i])) << name << " axis[" << i << "]";
            // Shortest form: one digit fewer would no longer read back as the same float.
            EXPECT_LE(axis[i].size(), 16u) << axis[i];
        }
        // The timing only needs to parse and be non-negative.
        EXPECT_GE(std::strtod(JsonScalar(line, "ms").c_str(), nullptr), 0.0);
    }
}

// The fast analysis and the reference one must agree on edge points, edge map, hit count and axis
// ends, bit for bit.
TEST(ExamplePictures, FastAnalysisEqualsTheStraightforwardOneBitForBit) {
    for (const char* name : {"butterfly.png", "kite.bmp"}) {
        const DecodeResult decoded = DecodeImageFile(examples + "/" + name);
        ASSERT_TRUE(decoded) << decoded.Error().phrase;
        const int32_t side = decoded->width;
        AnalysisState fast;
        reference::AnalysisState plain;
        ASSERT_TRUE(BuildEdgeMap(fast, *decoded, side));
        ASSERT_TRUE(reference::BuildEdgeMap(plain, *decoded, side));
        ASSERT_EQ(fast.lastEdge, plain.lastEdge) << name;
        // Only the first lastEdge + 1 entries of the reference arrays are compared, while the fast
        // arrays are taken whole, so the fast arrays must hold exactly that many points.
        const auto points = static_cast<std::ptrdiff_t>(plain.lastEdge + 1);
        EXPECT_EQ(std::vector<int32_t>(fast.edgeX.begin(), fast.edgeX.end()),
                  std::vector<int32_t>(plain.edgeX.begin(), plain.edgeX.begin() + points))
            << name;
        EXPECT_EQ(std::vector<int32_t>(fast.edgeY.begin(), fast.edgeY.end()),
                  std::vector<int32_t>(plain.edgeY.begin(), plain.edgeY.begin() + points))
            << name;
        // The maps are compared cell by cell across side by side, stopping at the first cell that
        // differs.
        for (int32_t x = 0; x < side; ++x) {
            for (int32_t y = 0; y < side; ++y) {
                ASSERT_EQ(fast.edge.At(x, y), plain.edge.At(x, y)) << name << " at " << x << "," << y;
            }
        }
        const AxisSearchResult a = SearchSymmetryAxis(fast);
        const AxisSearchResult b = reference::SearchSymmetryAxis(plain);
        EXPECT_EQ(a.hits, b.hits) << name;
        EXPECT_EQ(Bits(a.axis.x1), Bits(b.axis.x1)) << name;
        EXPECT_EQ(Bits(a.axis.y1), Bits(b.axis.y1)) << name;
        EXPECT_EQ(Bits(a.axis.x2), Bits(b.axis.x2)) << name;
        EXPECT_EQ(Bits(a.axis.y2), Bits(b.axis.y2)) << name;
    }
}

TEST_F(ZorvaAxis, FindsTheAxesTheExamplesWereDrawnWith) {
    // butterfly.png is mirrored about x = 90 (the pivot 90.26468 of the 200-pixel candidates),
    // kite.bmp about y = 58 (the pivot 58.81635 of the 150-pixel candidates).
    const ToolRun run = Tool({"--json", examples + "/butterfly.png", examples + "/kite.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    // The printed centres are the shortest forms of the floats, such as 90.26468, or a whole
    // number when the value has no fraction.
    EXPECT_EQ(JsonArray(lines[0], "centre"), (std::vector<std::string>{"90.26468", "66"}));
    EXPECT_EQ(JsonScalar(lines[0], "angle"), "90");
    EXPECT_EQ(JsonArray(lines[1], "centre"), (std::vector<std::string>{"50", "58.81635"}));
    EXPECT_EQ(JsonScalar(lines[1], "angle"), "0");
}

TEST_F(ZorvaAxis, HumanLineNamesEveryFigure) {
    const ToolRun run = Tool({examples + "/kite.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The one human line names the axis ends, the angle, hits, edge points and milliseconds with
    // three decimals, and it ends in a newline.
    const std::regex line(
        ".*/kite\\.bmp: axis \\(-138, 58\\.81635\\) to \\(238, 58\\.81635\\), angle 0, [0-9]+ hits, "
        "[0-9]+ edge points, [0-9]+\\.[0-9]{3} ms\n");
    EXPECT_TRUE(std::regex_match(run.out, line)) << run.out;
    // A good picture writes nothing to standard error.
    EXPECT_EQ(run.err, "");
}

TEST_F(ZorvaAxis, BrokenPicturesAreReportedAndTheRestGoesOn) {
    const fs::path text = Write("notes.txt", "just some words, not a picture\n");
    const fs::path empty = Write("empty.png", "");
    const fs::path missing = dir / "missing.png";
    const std::string good = examples + "/kite.bmp";

    // Pictures that are text, empty or missing are mixed around one good picture.
    const ToolRun human = Tool({text.string(), good, empty.string(), missing.string()});
    // Any failed picture makes the status 1, yet the good one is still analysed.
    EXPECT_EQ(human.status, 1);
    const auto out = Lines(human.out);
    ASSERT_EQ(out.size(), 1u) << human.out;
    EXPECT_NE(out[0].find("kite.bmp: axis"), std::string::npos);
    const auto err = Lines(human.err);
    ASSERT_EQ(err.size(), 3u) << human.err;
    // Errors appear on standard error in the order the files were given, each starting with the
    // path and ": error: ".
    EXPECT_EQ(err[0].rfind(text.string() + ": error: ", 0), 0u) << err[0];
    EXPECT_EQ(err[1].rfind(empty.string() + ": error: ", 0), 0u) << err[1];
    EXPECT_EQ(err[2].rfind(missing.string() + ": error: ", 0), 0u) << err[2];

    const ToolRun json = Tool({"--json", text.string(), good});
    EXPECT_EQ(json.status, 1);
    const auto lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    // In JSON, a failed file gets its own line on standard output, with "file" and "error" but no
    // "hits".
    EXPECT_EQ(JsonScalar(lines[0], "file"), "\"" + text.string() + "\"");
    EXPECT_FALSE(JsonScalar(lines[0], "error").empty()) << lines[0];
    EXPECT_EQ(JsonScalar(lines[0], "hits"), "");
    EXPECT_FALSE(JsonScalar(lines[1], "hits").empty());
}

TEST_F(ZorvaAxis, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::string good = examples + "/kite.bmp";
    // Status 2 marks usage errors; --help alone exits 0.
    const Case cases[] = {
        {{}, 2},
        {{"--frobnicate", good}, 2},
        {{"--jobs", "0", good}, 2},
        {{"--jobs", "two", good}, 2},
        {{"--jobs"}, 2},
        {{"--render"}, 2},
        {{"--render", (dir / "a.png").string(), good, good}, 2},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
        if (c.status == 2) {
            // Every usage error message must contain the tool's name followed by a colon.
            EXPECT_NE(run.err.find("zorva-axis: "), std::string::npos) << run.err;
        }
    }
    const ToolRun help = Tool({"--help"});
    // The help must mention these options and the exit status.
    for (const char* word : {"--json", "--jobs", "--render", "Exit status"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

TEST_F(ZorvaAxis, ParallelJobsPrintInTheOrderGiven) {
    std::vector<std::string> args = {"--json", "--jobs", "3"};
    std::vector<std::string> expectedFiles;
    for (int i = 0; i < 9; ++i) {
        // i % 3 == 0 picks the butterfly, otherwise the kite; i % 4 == 1 (i = 1 and 5) swaps in a
        // three-byte file too short for a BMP header.
        const std::string path = examples + (i % 3 == 0 ? "/butterfly.png" : "/kite.bmp");
        const std::string broken = i % 4 == 1 ? Write("broken" + std::to_string(i) + ".bmp", "BM\x01").string() : "";
        args.push_back(broken.empty() ? path : broken);
        expectedFiles.push_back("\"" + args.back() + "\"");
    }
    const ToolRun run = Tool(args);
    const auto lines = Lines(run.out);
    // Every input, broken or not, gives one line, in the order given, despite three jobs.
    ASSERT_EQ(lines.size(), expectedFiles.size()) << run.out;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(JsonScalar(lines[i], "file"), expectedFiles[i]) << i;
    // The two broken files make the status 1.
    EXPECT_EQ(run.status, 1);
}

TEST_F(ZorvaAxis, JobsThatCannotAllStartLeaveFewerToRunTheBatch) {
    // A limit on processes (a container's, a user's) that leaves no thread, or one, for the jobs: the
    // batch still runs to its end, every line in its place. Limits bind only below root: the tool
    // runs as nobody.
    if (geteuid() != 0) GTEST_SKIP() << "the limit on processes is set for the user nobody, which needs root";
    if (system("command -v setpriv >/dev/null && command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "no setpriv or prlimit";
    // The shell's test checks that user 65534 can execute the tool and read the example, before
    // any limit is set.
    const std::string reachable =
        "setpriv --reuid=65534 --regid=65534 --clear-groups test -x " + Quote(tool) + " -a -r " + Quote(examples + "/kite.bmp");
    if (system(reachable.c_str()) != 0) GTEST_SKIP() << "the user nobody cannot run the tool from this checkout";
    // The folder is opened to others, because the tool runs in it as another user.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    std::vector<std::string> pictures;
    for (int i = 0; i < 6; ++i)
        pictures.push_back(examples + (i % 2 == 0 ? "/butterfly.png" : "/kite.bmp"));
    // The broken file goes in at index 3, giving seven pictures with a failure in the middle.
    pictures.insert(pictures.begin() + 3, Write("broken.bmp", "BM\x01").string());
    const std::vector<std::string> options = {"--json", "--jobs", "4"};
    // An unlimited run gives the lines and status the limited runs must match.
    const ToolRun free = Tool(Concat(options, pictures));
    // A sanitizer build's leak check at the end needs a thread of its own, which the limit leaves none for.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // detect_leaks=0 is appended to any options already set, so those are kept.
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    for (const char* processes : {"1", "2"}) {
        const std::string limit = std::string("--nproc=") + processes;
        // setpriv switches user and clears groups, prlimit caps the process count, env sets the
        // sanitizer options, and then the tool runs.
        const std::vector<std::string> limited = {"--reuid=65534", "--regid=65534", "--clear-groups", "prlimit",
                                                  limit,           "env",           noLeakCheck,      tool};
        const ToolRun run = RunProgram("/usr/bin/setpriv", Concat(Concat(limited, options), pictures), dir);
        // Each limit must give the same status, no error text, and the same file, axis and error
        // on every line.
        EXPECT_EQ(run.status, free.status) << processes << ": " << run.err;
        EXPECT_EQ(run.err, "") << processes;
        const auto lines = Lines(run.out);
        const auto expected = Lines(free.out);
        ASSERT_EQ(lines.size(), expected.size()) << processes << ": " << run.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(JsonScalar(lines[i], "file"), JsonScalar(expected[i], "file")) << processes << ", line " << i;
            EXPECT_EQ(JsonArray(lines[i], "axis"), JsonArray(expected[i], "axis")) << processes << ", line " << i;
            EXPECT_EQ(JsonScalar(lines[i], "error"), JsonScalar(expected[i], "error")) << processes << ", line " << i;
        }
    }
}

TEST_F(ZorvaAxis, RelativePathsAreTakenFromTheCallersFolder) {
    // The tool runs with the examples folder as its working folder, and "file" echoes the relative
    // path as given.
    const ToolRun run = Tool({"--json", "kite.bmp"}, examples);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonScalar(run.out, "file"), "\"kite.bmp\"");
}

TEST_F(ZorvaAxis, RenderWritesTheResultScreen) {
    const fs::path out = dir / "screen.png";
    const ToolRun run = Tool({"--render", out.string(), examples + "/kite.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodeResult screen = DecodeImageFile(out.string());
    ASSERT_TRUE(screen) << screen.Error().phrase;
    // The screen is 200 wide, with 200 rows for the picture and 40 for text below it.
    EXPECT_EQ(screen->width, 200);
    EXPECT_EQ(screen->height, 240);
    // kite.bmp is 150 wide: drawn at (25, 25); its background is light.
    EXPECT_EQ(ReadPixelARGB(*screen, 24, 24) & 0xFFFFFF, 0u);
    EXPECT_NE(ReadPixelARGB(*screen, 30, 30) & 0xFFFFFF, 0u);
    // The axis runs along row 25 + 58.8 in white and red dashes.
    bool sawWhite = false, sawRed = false;
    for (int32_t x = 0; x < 200; ++x) {
        // Rows 82 to 85 surround 25 + 58.8 ≈ 83.8, where the horizontal axis is drawn.
        for (int32_t y = 82; y <= 85; ++y) {
            const uint32_t p = ReadPixelARGB(*screen, x, y) & 0xFFFFFF;
            sawWhite = sawWhite || p == 0xFFFFFF;
            // The red must be exactly 0xFF0101, masked of alpha.
            sawRed = sawRed || p == 0xFF0101;
        }
    }
    EXPECT_TRUE(sawWhite);
    EXPECT_TRUE(sawRed);
    // The text lines are white on black below the picture.
    int textPixels = 0;
    // Rows 200 to 239 are the text area; more than 100 white pixels means text was drawn.
    for (int32_t y = 200; y < 240; ++y)
        for (int32_t x = 0; x < 200; ++x)
            textPixels += (ReadPixelARGB(*screen, x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(textPixels, 100);

    // A path inside folders that do not exist cannot be written, so the run fails with status 1.
    const ToolRun unwritable = Tool({"--render", (dir / "no/such/folder/x.png").string(), examples + "/kite.bmp"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

}  // namespace
