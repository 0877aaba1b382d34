// The record every face writes, below any command line: JSON strings from paths that are bytes, the
// shortest float forms and what a JSON reader reads back of them, and the shape of each kind of line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "axisjob/axis_record.h"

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
        // Streaming the expected text names the failing case.
        EXPECT_EQ(JsonString(path), json) << json;
    }
}

// Equality alone would pass -0.0 written as "0", because -0.0 == 0.0; the signbit check catches a
// lost sign.
TEST(ShortestText, ReadsBackAsTheSameValueAndNoDigitIsSpare) {
    const float floats[] = {
        0.0f, -0.0f, 1.0f, 0.1f, 90.125f, 1e-7f, 16777216.0f, 3.4028235e38f, std::numeric_limits<float>::denorm_min()};
    for (const float value : floats) {
        const std::string text = ShortestText(value);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(std::signbit(std::strtof(text.c_str(), nullptr)), std::signbit(value)) << text;
    }
    EXPECT_EQ(ShortestText(0.1f), "0.1");  // a float's shortest form, not the double's 0.10000000149011612
    // The expected text pins the exponent to two digits, so a formatter change that writes 1e-7
    // fails here.
    EXPECT_EQ(ShortestText(1e-7f), "1e-07");
    // The double overload gives the shortest text for a double, which for 0.1 and 2.5 matches the
    // float text.
    EXPECT_EQ(ShortestText(0.1), "0.1");
    EXPECT_EQ(ShortestText(2.5), "2.5");
}

// Every value is exact in binary (1.5, 3.25, 20.5, 0.25), so the expected text can be exact; whole
// floats print without a fraction, as "2" and "45".
AxisAnswer LinesAnswer(const char* file) {
    AxisAnswer answer{file, 200, 100, Search::lines, {}};
    Analysis& a = answer.analysis;
    a.result.axis = AxisSegment{1.5f, 2.0f, 3.25f, -4.0f};
    a.result.centre = PointF{10.0f, 20.5f};
    a.result.angle = 45.0f;
    a.result.hits = 7;
    a.edgePoints = 99;
    a.ms = 0.25;
    return answer;
}

TEST(OutputLines, LinesSearchLinesInBothForms) {
    // With default options the line has no "search" or "overlay" key, and the quote in the name is
    // escaped.
    EXPECT_EQ(JsonLine(LinesAnswer("p\".png"), {}),
              "{\"file\": \"p\\\".png\", \"width\": 200, \"height\": 100, \"edgePoints\": 99, \"hits\": 7, \"angle\": 45, "
              "\"centre\": [10, 20.5], \"axis\": [1.5, 2, 3.25, -4], \"ms\": 0.25}\n");
    const AxisAnswer a = LinesAnswer("p.png");
    // Here the first flag adds "search": "lines" after the axis, and the overlay path goes last.
    EXPECT_EQ(JsonLine(a, {true, false, "o/p.axis.png"}),
              "{\"file\": \"p.png\", \"width\": 200, \"height\": 100, \"edgePoints\": 99, \"hits\": 7, \"angle\": 45, "
              "\"centre\": [10, 20.5], \"axis\": [1.5, 2, 3.25, -4], \"search\": \"lines\", \"ms\": 0.25, "
              "\"overlay\": \"o/p.axis.png\"}\n");
    // The plain form writes ms with three decimals (0.250) where JSON writes the shortest form
    // (0.25).
    EXPECT_EQ(PlainLine(a, "p.png", {}), "p.png: axis (1.5, 2) to (3.25, -4), angle 45, 7 hits, 99 edge points, 0.250 ms\n");
    // The overlay is named even with both flags off.
    EXPECT_EQ(PlainLine(a, "p.png", {false, false, "o.png"}),
              "p.png: axis (1.5, 2) to (3.25, -4), angle 45, 7 hits, 99 edge points, 0.250 ms, overlay o.png\n");
}

TEST(OutputLines, FreeSearchLinesWithAndWithoutTheListOfAxes) {
    // A free search takes its top-level score, angle, centre and axis from the first free axis,
    // writes "search" even under default options, and has no edgePoints or hits.
    AxisAnswer answer{"f.jpg", 640, 480, Search::free, {}};
    Analysis& a = answer.analysis;
    a.ms = 12.0;
    a.freeAxes.push_back(FreeAxis{
        .x1 = 0, .y1 = 1, .x2 = 2, .y2 = 3, .angle = 90, .centreX = 1, .centreY = 2, .score = 0.5f, .confidence = 0.75f});
    a.freeAxes.push_back(FreeAxis{
        .x1 = 4, .y1 = 5, .x2 = 6, .y2 = 7, .angle = 0, .centreX = 5, .centreY = 6, .score = 0.25f, .confidence = 0.125f});
    EXPECT_EQ(JsonLine(answer, {}),
              "{\"file\": \"f.jpg\", \"width\": 640, \"height\": 480, \"search\": \"free\", \"score\": 0.5, "
              "\"confidence\": 0.75, \"angle\": 90, \"centre\": [1, 2], \"axis\": [0, 1, 2, 3], \"ms\": 12}\n");
    // The second flag adds "axes", every free axis in order, each without its centre.
    EXPECT_EQ(JsonLine(answer, {false, true, "f.axis.png"}),
              "{\"file\": \"f.jpg\", \"width\": 640, \"height\": 480, \"search\": \"free\", \"score\": 0.5, "
              "\"confidence\": 0.75, \"angle\": 90, \"centre\": [1, 2], \"axis\": [0, 1, 2, 3], \"axes\": ["
              "{\"axis\": [0, 1, 2, 3], \"angle\": 90, \"score\": 0.5, \"confidence\": 0.75}, "
              "{\"axis\": [4, 5, 6, 7], \"angle\": 0, \"score\": 0.25, \"confidence\": 0.125}], \"ms\": 12, "
              "\"overlay\": \"f.axis.png\"}\n");
    // The plain form lists the axes indented by two spaces and numbered from 1.
    EXPECT_EQ(PlainLine(answer, "f.jpg", {false, true, ""}),
              "f.jpg: axis (0, 1) to (2, 3), angle 90, score 0.5, confidence 0.75, 12.000 ms\n"
              "  axis 1: (0, 1) to (2, 3), angle 90, score 0.5, confidence 0.75\n"
              "  axis 2: (4, 5) to (6, 7), angle 0, score 0.25, confidence 0.125\n");
}

TEST(OutputLines, TheSecondAxisRecordAndAPictureWithoutAFile) {
    AxisAnswer answer{std::nullopt, 64, 32, Search::free, {}};
    answer.analysis.ms = 1.5;
    // The designated initializer leaves the end points and centre at zero.
    answer.analysis.freeAxes.push_back(FreeAxis{.angle = 90, .score = 0.5f, .confidence = 0.75f});
    answer.analysis.freeAxes.push_back(FreeAxis{
        .x1 = 4, .y1 = 5, .x2 = 6, .y2 = 7, .angle = 0, .centreX = 5, .centreY = 6, .score = 0.25f, .confidence = 0.125f});
    // The third argument 1 puts the second free axis at top level; an answer without a file has no
    // "file" key, and JsonText ends without the newline the line functions add.
    EXPECT_EQ(JsonText(AnswerRecord(answer, {}, 1)),
              "{\"width\": 64, \"height\": 32, \"search\": \"free\", \"score\": 0.25, \"confidence\": 0.125, "
              "\"angle\": 0, \"centre\": [5, 6], \"axis\": [4, 5, 6, 7], \"ms\": 1.5}");
    // The file name is escaped as JsonString does it.
    EXPECT_EQ(ErrorJsonLine("a\nb.bmp", "BMP: file ends inside the file header"),
              "{\"file\": \"a\\u000ab.bmp\", \"error\": \"BMP: file ends inside the file header\"}\n");
}

TEST(JsonReads, WhatAReaderGivesBackOfTheWrittenValues) {
    // JsonReadsFloat gives what a JSON reader parses from the written text: "0.1" reads as the
    // double 0.1, not the float widened to double.
    EXPECT_EQ(JsonReadsFloat(0.1f), 0.1);  // the decimal's double, not the float's 0.10000000149011612
    EXPECT_EQ(JsonReadsFloat(90.125f), 90.125);
    // FloatOfRecordNumber rounds the read double back to float, closing the round trip: 0.1 gives
    // 0.1f, and 1e-7f survives the write and the read.
    EXPECT_EQ(FloatOfRecordNumber(0.1), 0.1f);
    EXPECT_EQ(FloatOfRecordNumber(JsonReadsFloat(1e-7f)), 1e-7f);
    // The invalid byte comes back as U+FFFD in UTF-8 and the newline as itself.
    EXPECT_EQ(JsonReadsString("caf\xc3\xa9 bad\xff\n"), "caf\xc3\xa9 bad\xef\xbf\xbd\n");
}

}  // namespace
