// The axes to score, from --score-axis arguments and from the lines of a --score-axes list.
#include "axes_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AxesList, LinesGiveTheFileAndItsAxes) {
    const Result<PictureAxes> read = ParseAxesLine(
        R"( {"file": "a \"b\"\u00e9.jpg", "note": {"x": [1, true, null]}, "axes": [[1, 2.5, 3e1, -4, 7], [0,0,10,10,null], [5,6,7,8]]} )");
    ASSERT_TRUE(read.HasValue()) << read.Error().phrase;
    EXPECT_EQ(read->file, "a \"b\"\xc3\xa9.jpg");
    ASSERT_EQ(read->axes.size(), 3u);
    EXPECT_EQ(read->axes[0].x1, 1.0);
    EXPECT_EQ(read->axes[0].y1, 2.5);
    EXPECT_EQ(read->axes[0].x2, 30.0);
    EXPECT_EQ(read->axes[0].y2, -4.0);
    EXPECT_EQ(read->axes[0].halfWidth, 7.0);
    EXPECT_FALSE(read->axes[1].halfWidth.has_value());
    EXPECT_FALSE(read->axes[2].halfWidth.has_value());
    EXPECT_TRUE(ParseAxesLine(R"({"axes": [], "file": "x.png"})").HasValue());
}

// Each case checks only a substring of the error phrase, so the rest of the wording may change.
// 4e999 overflows to infinity and is refused as not finite. A duplicate key, a second object and
// an unclosed object are each refused.
TEST(AxesList, BadLinesSayWhatIsWrong) {
    const struct {
        const char* line;
        const char* phrase;
    } cases[] = {
        {"", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {R"({"file": "a.jpg", "axes": [[1,2,3,4]]} {})", "more than one"},
        {R"({"axes": [[1,2,3,4]]})", "no \"file\""},
        {R"({"file": "a.jpg"})", "no \"axes\""},
        {R"({"file": 3, "axes": []})", "\"file\" must be"},
        {R"({"file": "", "axes": []})", "must name a file"},
        {R"({"file": "a\u0000b", "axes": []})", "must name a file"},
        {R"({"file": "a.jpg", "axes": [[1,2,3]]})", "four finite numbers"},
        {R"({"file": "a.jpg", "axes": [[1,2,3,"4"]]})", "four finite numbers"},
        {R"({"file": "a.jpg", "axes": [[1,2,3,4e999]]})", "four finite numbers"},
        {R"({"file": "a.jpg", "axes": [[1,2,3,4,"w"]]})", "half-width"},
        {R"({"file": "a.jpg", "axes": [[1,2,3,4,5,6]]})", "a list [x1"},
        {R"({"file": "a.jpg", "axes": 5})", "one list"},
        {R"({"file": "a.jpg", "file": "b.jpg", "axes": []})", "one string"},
        {R"({"file": "a.jpg", "axes": [[1,2,3,4]])", "not a JSON object"},
    };
    for (const auto& c : cases) {
        const Result<PictureAxes> read = ParseAxesLine(c.line);
        ASSERT_FALSE(read.HasValue()) << c.line;
        EXPECT_NE(read.Error().phrase.find(c.phrase), std::string::npos) << c.line << ": " << read.Error().phrase;
    }
    // Builds mostScoredAxes + 1 axes, one more than allowed. The expected phrase below names 4096,
    // so that limit and this text must change together.
    std::string many = R"({"file": "a.jpg", "axes": [)";
    for (size_t k = 0; k <= mostScoredAxes; ++k)
        many += k ? ",[1,2,3,4]" : "[1,2,3,4]";
    const Result<PictureAxes> tooMany = ParseAxesLine(many + "]}");
    ASSERT_FALSE(tooMany.HasValue());
    EXPECT_NE(tooMany.Error().phrase.find("more than 4096 axes"), std::string::npos);
}

// Takes four or five comma-separated numbers with no spaces. Empty fields, a trailing comma, a
// leading space, nan and inf are all refused with the same phrase.
TEST(AxesList, CommandLineAxes) {
    const Result<scoring::AxisQuery> four = ParseAxisArgument("10,20.5,-3,4e2");
    ASSERT_TRUE(four.HasValue());
    EXPECT_EQ(four->x1, 10.0);
    EXPECT_EQ(four->y2, 400.0);
    EXPECT_FALSE(four->halfWidth.has_value());
    const Result<scoring::AxisQuery> five = ParseAxisArgument("1,2,3,4,5");
    ASSERT_TRUE(five.HasValue());
    EXPECT_EQ(five->halfWidth, 5.0);
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5,6", "1,2,,4", "1,2,3,4,", "a,2,3,4", "1,2,3,nan", "1,2,3,inf", " 1,2,3,4"}) {
        const Result<scoring::AxisQuery> read = ParseAxisArgument(bad);
        ASSERT_FALSE(read.HasValue()) << bad;
        EXPECT_NE(read.Error().phrase.find("is not X1,Y1,X2,Y2"), std::string::npos) << read.Error().phrase;
    }
}

}  // namespace
