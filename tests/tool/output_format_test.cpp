// The lines zorva-axis writes, below its command line: JSON strings from paths that are bytes, the
// shortest float forms, and the shape of each kind of line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "output_format.h"

namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesBytesThatAreNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"photos/holiday 1.jpg", "\"photos/holiday 1.jpg\""},
        {"say \"cheese\"\\", "\"say \\\"cheese\\\"\\\\\""},
        {"a\nb\t\x1b", "\"a\\u000ab\\u0009\\u001b\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},  // UTF-8 stays
        {"bad\xff.png", "\"bad\\ufffd.png\""},
        {"cut\xe2\x82", "\"cut\\ufffd\\ufffd\""},    // a sequence the path ends inside
        {"over\xc0\xaf", "\"over\\ufffd\\ufffd\""},  // an overlong '/'
        {"", "\"\""},
    };
    for (const auto& [path, json] : cases) {
        EXPECT_EQ(JsonString(path), json) << json;
    }
}

// Each text must read back through strtof to the same float, with the sign of -0.0 kept. A float
// gets the float's shortest digits, and the exponent is written with two digits, as in 1e-07.
TEST(ShortestText, ReadsBackAsTheSameValueAndNoDigitIsSpare) {
    const float floats[] = {
        0.0f, -0.0f, 1.0f, 0.1f, 90.125f, 1e-7f, 16777216.0f, 3.4028235e38f, std::numeric_limits<float>::denorm_min()};
    for (const float value : floats) {
        const std::string text = ShortestText(value);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(std::signbit(std::strtof(text.c_str(), nullptr)), std::signbit(value)) << text;
    }
    EXPECT_EQ(ShortestText(0.1f), "0.1");  // a float's shortest form, not the double's 0.10000000149011612
    EXPECT_EQ(ShortestText(1e-7f), "1e-07");
    EXPECT_EQ(ShortestText(0.1), "0.1");
    EXPECT_EQ(ShortestText(2.5), "2.5");
}

// Values are chosen so whole numbers print without a decimal point (2 and 45) and fractions print
// in shortest form (1.5, 20.5, 3.25).
Analysis LinesAnalysis() {
    Analysis a;
    a.result.axis = AxisSegment{1.5f, 2.0f, 3.25f, -4.0f};
    a.result.centre = PointF{10.0f, 20.5f};
    a.result.angle = 45.0f;
    a.result.hits = 7;
    a.edgePoints = 99;
    a.ms = 0.25;
    return a;
}

TEST(OutputLines, LinesSearchLinesInBothForms) {
    const Analysis a = LinesAnalysis();
    EXPECT_EQ(LinesJsonLine("p\".png", 200, 100, a, false, ""),
              "{\"file\": \"p\\\".png\", \"width\": 200, \"height\": 100, \"edgePoints\": 99, \"hits\": 7, \"angle\": 45, "
              "\"centre\": [10, 20.5], \"axis\": [1.5, 2, 3.25, -4], \"ms\": 0.25}\n");
    EXPECT_EQ(LinesJsonLine("p.png", 200, 100, a, true, "o/p.axis.png"),
              "{\"file\": \"p.png\", \"width\": 200, \"height\": 100, \"edgePoints\": 99, \"hits\": 7, \"angle\": 45, "
              "\"centre\": [10, 20.5], \"axis\": [1.5, 2, 3.25, -4], \"search\": \"lines\", \"ms\": 0.25, "
              "\"overlay\": \"o/p.axis.png\"}\n");
    EXPECT_EQ(LinesPlainLine("p.png", a, ""), "p.png: axis (1.5, 2) to (3.25, -4), angle 45, 7 hits, 99 edge points, 0.250 ms\n");
    EXPECT_EQ(LinesPlainLine("p.png", a, "o.png"),
              "p.png: axis (1.5, 2) to (3.25, -4), angle 45, 7 hits, 99 edge points, 0.250 ms, overlay o.png\n");
}

// The top-level fields come from the first entry of freeAxes. With true, every axis is also
// listed: as the JSON "axes" array, and as plain lines numbered from 1. JSON shows ms 12 as 12,
// while plain text shows 12.000.
TEST(OutputLines, FreeSearchLinesWithAndWithoutTheListOfAxes) {
    Analysis a;
    a.ms = 12.0;
    a.freeAxes.push_back(FreeAxis{
        .x1 = 0, .y1 = 1, .x2 = 2, .y2 = 3, .angle = 90, .centreX = 1, .centreY = 2, .score = 0.5f, .confidence = 0.75f});
    a.freeAxes.push_back(FreeAxis{
        .x1 = 4, .y1 = 5, .x2 = 6, .y2 = 7, .angle = 0, .centreX = 5, .centreY = 6, .score = 0.25f, .confidence = 0.125f});
    EXPECT_EQ(FreeJsonLine("f.jpg", 640, 480, a, false, ""),
              "{\"file\": \"f.jpg\", \"width\": 640, \"height\": 480, \"search\": \"free\", \"score\": 0.5, "
              "\"confidence\": 0.75, \"angle\": 90, \"centre\": [1, 2], \"axis\": [0, 1, 2, 3], \"ms\": 12}\n");
    EXPECT_EQ(FreeJsonLine("f.jpg", 640, 480, a, true, "f.axis.png"),
              "{\"file\": \"f.jpg\", \"width\": 640, \"height\": 480, \"search\": \"free\", \"score\": 0.5, "
              "\"confidence\": 0.75, \"angle\": 90, \"centre\": [1, 2], \"axis\": [0, 1, 2, 3], \"axes\": ["
              "{\"axis\": [0, 1, 2, 3], \"angle\": 90, \"score\": 0.5, \"confidence\": 0.75}, "
              "{\"axis\": [4, 5, 6, 7], \"angle\": 0, \"score\": 0.25, \"confidence\": 0.125}], \"ms\": 12, "
              "\"overlay\": \"f.axis.png\"}\n");
    EXPECT_EQ(FreePlainLine("f.jpg", a, true, ""),
              "f.jpg: axis (0, 1) to (2, 3), angle 90, score 0.5, confidence 0.75, 12.000 ms\n"
              "  axis 1: (0, 1) to (2, 3), angle 90, score 0.5, confidence 0.75\n"
              "  axis 2: (4, 5) to (6, 7), angle 0, score 0.25, confidence 0.125\n");
}

// In JSON form the failure goes to standard output as an object with an "error" key, and standard
// error gets nothing. In plain form it goes to standard error, with the newline in the path
// written as the two characters backslash and n. Both set failed.
TEST(OutputLines, AFailureIsAnErrorLineOnTheRightStreamWithThePathShownSafely) {
    const Problem problem{ProblemKind::malformed, "BMP: file ends inside the file header"};
    const Outcome json = FailureOutcome(true, "a\nb.bmp", problem);
    EXPECT_TRUE(json.failed);
    EXPECT_EQ(json.out, "{\"file\": \"a\\u000ab.bmp\", \"error\": \"BMP: file ends inside the file header\"}\n");
    EXPECT_EQ(json.err, "");
    const Outcome plain = FailureOutcome(false, "a\nb.bmp", problem);
    EXPECT_TRUE(plain.failed);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "a\\nb.bmp: error: BMP: file ends inside the file header\n");
}

}  // namespace
