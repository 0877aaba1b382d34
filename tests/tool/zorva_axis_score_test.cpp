// zorva-axis scoring given axes: --score-axis, --score-axes and --map, end to end.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/decode.h"
#include "tool_run.h"

namespace {

// Every "score" of a JSON line, as written.
std::vector<std::string> Scores(const std::string& line) {
    // The pattern takes the text after each "score": as written, so callers can compare digits
    // exactly rather than parsed values; a score such as 0.9934 or 1.2e-05 is matched, and the
    // capture stops at the comma or brace that follows.
    std::vector<std::string> scores;
    const std::regex pattern("\"score\": ([-0-9.e+]+)");
    // The iterator walks non-overlapping matches from left to right, so the returned order is the
    // order of the axes in the JSON line.
    for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it)
        scores.push_back((*it)[1].str());
    return scores;
}

TEST_F(ZorvaAxis, ScoresGivenAxesInPlainAndJsonAlike) {
    const std::string butterfly = examples + "/butterfly.png";
    // The second axis carries a fifth value, its half-width 40.5; the first gives only the two
    // ends, so the tool supplies the half-width itself.
    const std::vector<std::string> axes = {"--score-axis", "90,20,90,165", "--score-axis", "96,20,84,165,40.5"};
    const ToolRun plain = Tool(Concat(axes, {butterfly}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> lines = Lines(plain.out);
    ASSERT_EQ(lines.size(), 3u) << plain.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(".*/butterfly\\.png: 2 axes scored, [0-9]+\\.[0-9]{3} ms"))) << lines[0];
    // The region follows from the ends: centre ((90+90)/2, (20+165)/2) = (90, 92.5), length 165 −
    // 20 = 145, and angle 90 for an axis that runs straight down.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("  axis 1: 90,20,90,165, score 0\\.99[0-9]*, region centre 90,92\\.5, "
                                                      "angle 90, length 145, half-width 90\\.5")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("  axis 2: 96,20,84,165,40\\.5, score 0\\.[0-9]+, .*half-width 40\\.5")))
        << lines[2];

    // The same axes with --json in front must give one JSON line holding both scores.
    const ToolRun json = Tool(Concat(Concat({"--json"}, axes), {butterfly}));
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string& line = json.out;
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // this exact prefix, up to the first score's digits.
    EXPECT_EQ(
        line.rfind("{\"file\": \"" + butterfly +
                       "\", \"width\": 200, \"height\": 200, \"scored\": [{\"axis\": [90, 20, 90, 165], "
                       "\"region\": {\"centre\": [90, 92.5], \"angle\": 90, \"length\": 145, \"halfWidth\": 90.5}, \"score\": ",
                   0),
        0u)
        << line;
    // For an axis with a given half-width, "halfWidth" is written before "region", unlike the
    // first axis.
    EXPECT_NE(line.find("{\"axis\": [96, 20, 84, 165], \"halfWidth\": 40.5, \"region\": "), std::string::npos) << line;
    // The same numbers in both forms, the true axis far above the turned one.
    const std::vector<std::string> scores = Scores(line);
    ASSERT_EQ(scores.size(), 2u);
    // Each JSON score, as text, must appear in the plain line, so both forms print the same
    // digits.
    EXPECT_NE(lines[1].find("score " + scores[0] + ","), std::string::npos);
    EXPECT_NE(lines[2].find("score " + scores[1] + ","), std::string::npos);
    // The axis the butterfly is mirrored about must beat the slanted one by more than 0.3.
    EXPECT_GT(std::stod(scores[0]), std::stod(scores[1]) + 0.3);
}

TEST_F(ZorvaAxis, ScoresEachPicturesOwnAxesFromAList) {
    const std::string butterfly = examples + "/butterfly.png", kite = examples + "/kite.bmp";
    // The list has six lines: a butterfly axis with null as its fifth value, a blank line, a line
    // that is not JSON, a kite axis of zero length, a kite entry with an extra key, and a missing
    // file with no axes.
    const fs::path list =
        Write("axes.jsonl", "{\"file\": \"" + butterfly + "\", \"axes\": [[90, 20, 90, 165, null]]}\n\n" + "not json\n" +
                                "{\"file\": \"" + kite + "\", \"axes\": [[5, 5, 5, 5]]}\n" + "{\"note\": 1, \"file\": \"" + kite +
                                "\", \"axes\": [[75, 0, 75, 149, 30]]}\n" + "{\"file\": \"" + (dir / "missing.png").string() +
                                "\", \"axes\": []}\n");
    // Three jobs run at once, yet the output lines must follow the list's order.
    const ToolRun run = Tool({"--json", "-j", "3", "--score-axes", list.string()});
    // Status 1 because some entries fail while others are scored.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    // Six list lines give five output lines: the blank one yields nothing.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    const ToolRun one = Tool({"--json", "--score-axis", "90,20,90,165", butterfly});
    // A null half-width scores the same as leaving it out, as in a single --score-axis run.
    EXPECT_EQ(Scores(lines[0]), Scores(one.out));
    EXPECT_EQ(lines[1], "{\"file\": \"" + list.string() + ", line 3\", \"error\": \"not a JSON object\"}");
    EXPECT_NE(lines[2].find("\"error\": \"axis 1 (5,5,5,5): the axis has no length"), std::string::npos) << lines[2];
    // An unknown key such as "note" is ignored, and the entry is still scored.
    EXPECT_EQ(Scores(lines[3]).size(), 1u) << lines[3];
    EXPECT_NE(lines[4].find("\"error\""), std::string::npos) << lines[4];
    // From standard input, plain: the failures on standard error, named the same way.
    const ToolRun piped = ToolWithInput({"--score-axes", "-"}, list);
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("standard input, line 3: error: not a JSON object"), std::string::npos) << piped.err;
}

TEST_F(ZorvaAxis, ScoreIsTheSameForAPictureTwiceTheSize) {
    // The butterfly doubled pixel for pixel: within the scorer's stated 0.02.
    const Result<PixelImage> decoded = DecodeImageFile(examples + "/butterfly.png");
    ASSERT_TRUE(decoded.HasValue());
    const PixelImage& small = *decoded;
    std::string ppm;  // written as a 32-bit BMP: the decoders' simplest lossless format
    const int32_t w = 2 * small.width, h = 2 * small.height;
    const auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            ppm += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    const auto put16 = [&](uint32_t v) {
        ppm += static_cast<char>(v & 0xFF);
        ppm += static_cast<char>((v >> 8) & 0xFF);
    };
    ppm += "BM";
    // The header fields in BMP order: file size, reserved, pixel offset 54, header size 40, width,
    // and height negated so rows run from top to bottom.
    put32(54 + 4u * w * h), put32(0), put32(54), put32(40), put32(static_cast<uint32_t>(w)), put32(static_cast<uint32_t>(-h));
    // Then planes, 32 bits per pixel, no compression, pixel data size, the two resolution fields,
    // and two zero palette counts.
    put16(1), put16(32), put32(0), put32(4u * w * h), put32(2835), put32(2835), put32(0), put32(0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            put32(ReadPixelARGB(small, x / 2, y / 2) & 0xFFFFFFu);
    const fs::path doubled = Write("doubled.bmp", ppm);
    const ToolRun once = Tool({"--json", "--score-axis", "96,20,84,165", examples + "/butterfly.png"});
    // Pixel centres at 2x + 0.5.
    const ToolRun twice = Tool({"--json", "--score-axis", "192.5,40.5,168.5,330.5", doubled.string()});
    ASSERT_EQ(twice.status, 0) << twice.err;
    ASSERT_EQ(Scores(once.out).size(), 1u);
    ASSERT_EQ(Scores(twice.out).size(), 1u) << twice.out;
    EXPECT_NEAR(std::stod(Scores(once.out)[0]), std::stod(Scores(twice.out)[0]), 0.02);
}

TEST_F(ZorvaAxis, MapIsWrittenWholeAndNeverOverThePicture) {
    const std::string butterfly = examples + "/butterfly.png";
    const fs::path map = dir / "map.png";
    // With --overlay-size 100 the map must decode as 100 by 100.
    const ToolRun run = Tool({"--score-axis", "96,20,84,165", "--map", map.string(), "--overlay-size", "100", butterfly});
    ASSERT_EQ(run.status, 0) << run.err;
    const Result<PixelImage> drawn = DecodeImageFile(map.string());
    ASSERT_TRUE(drawn.HasValue());
    EXPECT_EQ(drawn->width, 100);
    EXPECT_EQ(drawn->height, 100);
    // After the run, no file ending in ".part" may be left in the folder.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    const fs::path copy = dir / "copy.png";
    fs::copy_file(butterfly, copy);
    // A map path equal to the picture's path is refused with status 1 and a message.
    const ToolRun onto = Tool({"--score-axis", "96,20,84,165", "--map", copy.string(), copy.string()});
    EXPECT_EQ(onto.status, 1);
    EXPECT_NE(onto.err.find("it is the picture itself"), std::string::npos) << onto.err;
}

TEST_F(ZorvaAxis, ScoringUsageErrors) {
    const std::string good = examples + "/kite.bmp";
    const fs::path list = Write("list.jsonl", "");
    // Each case pairs arguments that must fail with status 2 with words its message must contain.
    const struct {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--score-axis", "1,2,3", good}, "is not X1,Y1,X2,Y2"},
        {{"--score-axis", "1,2,3,nan", good}, "is not X1,Y1,X2,Y2"},
        {{"--score-axis", "1,2,3,4", "--search", "free", good}, "no --search"},
        {{"--score-axis", "1,2,3,4", "--overlay", (dir / "o.png").string(), good}, "no --search"},
        {{"--score-axes", list.string(), "--score-axis", "1,2,3,4"}, "cannot go together"},
        {{"--score-axes", list.string(), good}, "no PICTURE"},
        {{"--score-axes", ""}, "--score-axes needs"},
        {{"--map", (dir / "m.png").string(), good}, "--map goes with --score-axis"},
        {{"--score-axis", "1,2,3,4", "--map", (dir / "m.png").string(), good, good}, "exactly one picture"},
        {{"--score-axis", "1,2,3,4", "--overlay-size", "50", good}, "--overlay-size goes with"},
        {{"--score-axis"}, "--score-axis needs"},
        {{"--score-axis", "1,2,3,4"}, "no picture given"},
        {{"--score-axes", list.string(), "-0"}, "-0 goes with --files-from"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2) << c.words;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
    // An axis that fits no picture is that picture's failure, not the run's.
    const ToolRun outside = Tool({"--score-axis", "-50,-50,-10,-20", good, examples + "/butterfly.png"});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(Lines(outside.err).size(), 2u) << outside.err;
    EXPECT_NE(outside.err.find("axis 1 (-50,-50,-10,-20): the axis lies wholly outside the picture"), std::string::npos);
}

TEST_F(ZorvaAxis, OverlayWithAxesDrawsEveryAxisAndTheOneAxisOverlayIsUnchanged) {
    const std::string butterfly = examples + "/butterfly.png";
    const fs::path one = dir / "one.png", three = dir / "three.png", plain = dir / "plain.png";
    // Three runs: one axis found freely, three axes found freely, and the default overlay.
    ASSERT_EQ(Tool({"--search", "free", "--overlay", one.string(), butterfly}).status, 0);
    ASSERT_EQ(Tool({"--search", "free", "--axes", "3", "--overlay", three.string(), butterfly}).status, 0);
    ASSERT_EQ(Tool({"--overlay", plain.string(), butterfly}).status, 0);
    const Result<PixelImage> a = DecodeImageFile(one.string()), b = DecodeImageFile(three.string());
    ASSERT_TRUE(a.HasValue() && b.HasValue());
    // Labels are black boxes: none on the overlay of one axis, three with --axes 3.
    int32_t blackA = 0, blackB = 0;
    // A pixel counts as black when its red, green and blue are all zero, whatever its alpha.
    for (size_t i = 0; i < a->pixels.size(); ++i) {
        blackA += (a->pixels[i] & 0xFFFFFFu) == 0;
        blackB += (b->pixels[i] & 0xFFFFFFu) == 0;
    }
    EXPECT_EQ(blackA, 0);
    // More than 600 black pixels means the three labels were drawn.
    EXPECT_GT(blackB, 3 * 200);
    // The overlay without --axes is what it was: the README's, made by this command.
    const Result<PixelImage> documented = DecodeImageFile(std::string(ZORVA_SOURCE_DIR) + "/docs/overlay-butterfly.png");
    const Result<PixelImage> now = DecodeImageFile(plain.string());
    ASSERT_TRUE(documented.HasValue() && now.HasValue());
    // The default overlay must equal the documented image pixel for pixel.
    EXPECT_TRUE(documented->pixels == std::vector<uint32_t>(now->pixels.begin(), now->pixels.end()));
}

}  // namespace
