// The scoring rule, the scoring tool on a small labelled folder, and zorva-axis --search free, run as
// built programs on pictures written here.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy/accuracy_rule.h"
#include "freesearch/synthetic.h"
#include "tool/tool_run.h"

namespace fs = std::filesystem;

namespace {

// One labelled pair of segments and the verdict that accuracy::IsCorrect must give for it.
struct RuleCase {
    const char* name;
    accuracy::Segment detected, truth;
    bool correct;
};

// The true segment runs from (100, 0) to (100, 200): upright, 200 long, midpoint (100, 100).
const RuleCase ruleCases[] = {
    {"Same", {100, 0, 100, 200}, {100, 0, 100, 200}, true},
    {"ReversedDirection", {100, 200, 100, 0}, {100, 0, 100, 200}, true},
    {"Turned9Degrees", {84.36, 1.33, 115.64, 198.67}, {100, 0, 100, 200}, true},
    {"Turned11Degrees", {80.92, 1.84, 119.08, 198.16}, {100, 0, 100, 200}, false},
    {"Shifted39Across", {139, 0, 139, 200}, {100, 0, 100, 200}, true},
    {"Shifted41Across", {141, 0, 141, 200}, {100, 0, 100, 200}, false},
    // On the true line but past the segment's end: near the line, far from the segment.
    {"OnTheLinePastTheEnd", {100, 250, 100, 450}, {100, 0, 100, 200}, false},
    // The shorter length sets the tolerance: a 50-long segment 12 pixels off is out, 8 is in.
    {"ShortAndTwelveOff", {112, 75, 112, 125}, {100, 0, 100, 200}, false},
    {"ShortAndEightOff", {108, 75, 108, 125}, {100, 0, 100, 200}, true},
    {"NearlyLevelBothWays", {0, 3, 200, -3}, {200, 0, 0, 1}, true},
};

// A parameterised fixture: JudgesTheSegment runs once for each row of ruleCases.
class Rule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rule, JudgesTheSegment) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(accuracy::IsCorrect(c.detected, c.truth), c.correct);
}

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

// The lambda names each instance after its case, so case names must be unique and made only of
// characters gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(Cases, Rule, ::testing::ValuesIn(ruleCases), [](const auto& info) { return std::string(info.param.name); });

TEST(RuleSubset, NonVerticalMeansMoreThanTenDegreesFromUpright) {
    EXPECT_FALSE(accuracy::IsNonVertical({0, 0, 0, 10}));
    // atan(1.5 / 10) is about 8.5 degrees, under the ten-degree cut.
    EXPECT_FALSE(accuracy::IsNonVertical({0, 0, 1.5, 10}));  // 8.5 degrees
    // atan(2 / 10) is about 11.3 degrees, just over the cut.
    EXPECT_TRUE(accuracy::IsNonVertical({0, 0, 2, 10}));     // 11.3 degrees
    // A level segment is as far from upright as a segment can be.
    EXPECT_TRUE(accuracy::IsNonVertical({0, 0, 10, 0}));
}

// Gives each test its own folder for pictures, tables and outputs, and lets it run the built
// programs against that folder.
class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder distinct across test runs and across
        // tests in the same run.
        dir = fs::temp_directory_path() / ("zorva-free-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Removes the folder with everything written into it, including files the programs produced.
    void TearDown() override { fs::remove_all(dir); }

    ToolRun Start(const std::string& program, const std::vector<std::string>& args) const {
        // Programs are looked up under ZORVA_BINARY_DIR by their path relative to it, and
        // RunProgram also receives the test's folder.
        return RunProgram(std::string(ZORVA_BINARY_DIR) + "/" + program, args, dir);
    }

    std::string WritePicture(const std::string& name, const PixelImage& image) const {
        const fs::path path = dir / name;
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // any program reads it.
        std::ofstream(path, std::ios::binary) << synthetic::BmpBytes(image);
        return path.string();
    }

    fs::path dir;
};

// One row of the seven-column table name,x1,y1,x2,y2,width,height that the scoring tool reads.
std::string CsvLine(const std::string& name, const accuracy::Segment& s, const synthetic::Scene& scene) {
    std::ostringstream line;
    line << name << "," << s.x1 << "," << s.y1 << "," << s.x2 << "," << s.y2 << "," << scene.width << "," << scene.height << "\n";
    return line.str();
}

TEST_F(Programs, ScoringToolCountsCorrectNonVerticalAndTime) {
    // 240 x 180 with clutter, no noise and seed 3. Contrast and horizon keep their defaults.
    const synthetic::Scene scene{240, 180, true, 0, 3};
    const synthetic::MirroredObject upright{90, 0.5, 0.5, 0.42, false, 5};
    const synthetic::MirroredObject tilted{30, 0.5, 0.5, 0.42, false, 6};
    // All three objects share the centre and size and differ only in axis angle and seed.
    const synthetic::MirroredObject other{125, 0.5, 0.5, 0.42, false, 7};
    WritePicture("upright.bmp", synthetic::DrawScene(scene, upright));
    WritePicture("tilted.bmp", synthetic::DrawScene(scene, tilted));
    WritePicture("mislabelled.bmp", synthetic::DrawScene(scene, other));
    // The last label is the axis turned a quarter: the search finds the real one, so it counts as wrong.
    synthetic::MirroredObject wrong = other;
    // Keeps other's centre and size, so only the direction of the labelled segment differs: 35
    // against the drawn 125, a 90-degree gap.
    wrong.axisAngle = 35;
    // Upright is labelled without an extension and tilted with .bmp. The expected 2/3 correct
    // needs both labels to reach their pictures.
    std::ofstream(dir / "axes.csv") << "name,x1,y1,x2,y2,width,height\n"
                                    << CsvLine("upright", synthetic::TrueAxis(scene, upright), scene)
                                    << CsvLine("tilted.bmp", synthetic::TrueAxis(scene, tilted), scene)
                                    << CsvLine("mislabelled", synthetic::TrueAxis(scene, wrong), scene);
    // --verbose adds a line for each picture, which the MISS check below reads.
    const ToolRun run = Start("bench/accuracy/zorva-accuracy", {"--verbose", dir.string(), (dir / "axes.csv").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The labels at 30 and 35 degrees are the two non-vertical ones, and only tilted's is found,
    // hence 1/2.
    EXPECT_NE(run.out.find("correct 2/3, non-vertical 1/2, median "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("mislabelled  MISS"), std::string::npos) << run.out;
}

TEST_F(Programs, ScoringToolReadsEveryMarkedAxisWithItsWeight) {
    // Two pictures, each with a second marked axis; the most-marked one is listed last. A name may
    // have dots of its own.
    const synthetic::Scene scene{240, 180, true, 0, 3};
    const synthetic::MirroredObject upright{90, 0.5, 0.5, 0.42, false, 5};
    const synthetic::MirroredObject tilted{30, 0.5, 0.5, 0.42, false, 6};
    // The picture name has a dot before the extension, and the table names it without the
    // extension.
    WritePicture("up.right.bmp", synthetic::DrawScene(scene, upright));
    WritePicture("tilted.bmp", synthetic::DrawScene(scene, tilted));
    // Builds one row of the nine-column table, which adds an index and a weight to each marked
    // axis.
    const auto line = [&](const std::string& name, int index, const accuracy::Segment& s, int weight) {
        std::ostringstream text;
        text << name << "," << index << "," << s.x1 << "," << s.y1 << "," << s.x2 << "," << s.y2 << "," << scene.width << ","
             << scene.height << "," << weight << "\n";
        return text.str();
    };
    // A short upright segment near the top-left corner, far from the object drawn at the centre.
    const accuracy::Segment nowhere{10, 10, 10, 40};
    // Four marked axes in all. In each picture the second axis, the real one, has the larger
    // weight: 30 against 10 and 12 against 5.
    std::ofstream(dir / "axes.csv") << "name,idx,x1,y1,x2,y2,width,height,weight\n"
                                    << line("up.right", 0, nowhere, 10) << line("up.right", 1, synthetic::TrueAxis(scene, upright), 30)
                                    << line("tilted", 0, nowhere, 5) << line("tilted", 1, synthetic::TrueAxis(scene, tilted), 12);
    const fs::path listed = dir / "listed.csv";
    // --listed names the file where the tool writes one row per found axis.
    const ToolRun run = Start("bench/accuracy/zorva-accuracy", {"--listed", listed.string(), dir.string(), (dir / "axes.csv").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* says : {"correct 2/2, non-vertical 1/1, median ", "top-1 2/2 (upright 1/1, level 0/0, tilted 1/1), top-5 2/2",
                             "level answers where the marked axis is upright: 0 of 1", " of 4 marked axes",
                             "first axis right (any marked axis) 2/2, ROC area of its confidence 0.500", "calibration ("}) {
        EXPECT_NE(run.out.find(says), std::string::npos) << says << " in " << run.out;
    }
    // Both right axes and nothing of the unmatchable ones: R is 2 of 4 at best.
    EXPECT_NE(run.out.find(", R 0.500)"), std::string::npos) << run.out;
    // The listed axes: each first axis satisfies its picture's second marked axis, which weighs most.
    std::ifstream listing(listed);
    const std::string text((std::istreambuf_iterator<char>(listing)), std::istreambuf_iterator<char>());
    // rfind with start 0 matches only at position 0, so this checks that the listing begins with
    // the header.
    EXPECT_EQ(text.rfind("picture,rank,confidence,dominant,satisfied\n", 0), 0u) << text;
    // The leading newline restricts the match to the start of a row, rank 0 of that picture.
    for (const char* first : {"\nup.right,0,", "\ntilted,0,"}) {
        const size_t at = text.find(first);
        ASSERT_NE(at, std::string::npos) << first << " in " << text;
        // Takes the row from just after its leading newline up to, but not including, the next
        // newline.
        const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
        // The row must end with dominant 1 and a satisfied field naming marked axis 1 with its
        // weight. The first letter tells up.right (30) from tilted (12).
        const std::string ending = std::string(",1,1:") + (line[0] == 'u' ? "30" : "12");
        EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
    }

    // The data row has eight fields, with the weight missing.
    std::ofstream(dir / "bad.csv") << "name,idx,x1,y1,x2,y2,width,height,weight\ntilted,0,1,2,3,4,240,180\n";
    const ToolRun bad = Start("bench/accuracy/zorva-accuracy", {dir.string(), (dir / "bad.csv").string()});
    // Unreadable input ends the tool with status 1, while a wrong command line gives 2 (see
    // below).
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.csv: line 2 is not name,idx,x1,y1,x2,y2,width,height,weight"), std::string::npos) << bad.err;
}

// The labelled folders the ranker was fitted on: what the search finds there must not fall back.
TEST_F(Programs, LabelledFoldersKeepTheirFigures) {
    struct Folder {
        const char* name;
        const char* csv;
        const char* atLeast;  // the line with the top-1 figure
        int32_t top1;
    };
    // The minimum top-1 counts for the two folders, 45 and 71, are compared with the number the
    // tool prints after "top-1 ".
    for (const Folder f : {Folder{"symmetry-dev", "axes.csv", "top-1 ", 45}, Folder{"pix2per-dev", "axes.csv", "top-1 ", 71}}) {
        const fs::path folder = fs::path(ZORVA_SHARED_DIR) / f.name;
        if (!fs::is_directory(folder / "images")) {
            // GTEST_SKIP returns from the test, so if the first folder is absent the second one is
            // not checked either.
            GTEST_SKIP() << "no labelled pictures at " << folder << "; the search's figures there not checked";
        }
        const ToolRun run = Start("bench/accuracy/zorva-accuracy", {(folder / "images").string(), (folder / f.csv).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t at = run.out.find(f.atLeast);
        ASSERT_NE(at, std::string::npos) << run.out;
        // atoi reads the digits just after the marker and stops at the first other character, so
        // "top-1 47/60" would give 47.
        EXPECT_GE(std::atoi(run.out.c_str() + at + std::strlen(f.atLeast)), f.top1) << f.name << ": " << run.out;
    }
}

TEST_F(Programs, ScoringToolNamesWhatItCannotRead) {
    // The picture name has no extension, and no such picture exists in the folder.
    std::ofstream(dir / "axes.csv") << "name,x1,y1,x2,y2,width,height\nabsent,0,0,0,10,20,20\n";
    const ToolRun missing = Start("bench/accuracy/zorva-accuracy", {dir.string(), (dir / "axes.csv").string()});
    EXPECT_EQ(missing.status, 1);
    // The error text names absent.jpg, so the tool looks for that name when the table gives none.
    EXPECT_NE(missing.err.find((dir / "absent.jpg").string() + ": error: "), std::string::npos) << missing.err;

    // A row of three fields where seven are needed.
    std::ofstream(dir / "bad.csv") << "name,x1,y1,x2,y2,width,height\nbroken,1,2\n";
    const ToolRun bad = Start("bench/accuracy/zorva-accuracy", {dir.string(), (dir / "bad.csv").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.csv: line 2 is not name,x1,y1,x2,y2"), std::string::npos) << bad.err;
    // With no table argument the tool stops with status 2.
    EXPECT_EQ(Start("bench/accuracy/zorva-accuracy", {dir.string()}).status, 2);
}

TEST_F(Programs, AxisToolFreeSearchGivesBothObjectsInAxes2) {
    const synthetic::Scene scene{480, 320, true, 0, 31};
    // Two objects, one at 80 degrees on the left and one at 35 degrees on the right, with
    // different sizes and seeds.
    const synthetic::MirroredObject objects[2] = {{80, 0.27, 0.5, 0.38, false, 41}, {35, 0.74, 0.45, 0.3, false, 42}};
    const std::string picture = WritePicture("two.bmp", synthetic::DrawScene(scene, objects, 2));
    const ToolRun json = Start("zorva-axis", {"--json", "--search", "free", "--axes", "2", picture});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* key : {"\"search\": \"free\"", "\"score\": ", "\"angle\": ", "\"centre\": [", "\"axis\": [",
                            "\"axes\": [{\"axis\": [", "\"ms\": "}) {
        EXPECT_NE(json.out.find(key), std::string::npos) << key << " in " << json.out;
    }
    // The confidence follows the score, in the main object and in every entry of the list.
    const std::regex confidenceAfterScore("\"score\": [0-9.e-]+, \"confidence\": [0-9.e-]+[,}]");
    // Three matches: one for the main axis and one for each of the two list entries.
    EXPECT_EQ(std::distance(std::sregex_iterator(json.out.begin(), json.out.end(), confidenceAfterScore), std::sregex_iterator()), 3)
        << json.out;
    // Two entries in the list, each an axis with its angle and score, and a single line.
    size_t entries = 0;
    // Each search restarts one character past the last match, so every entry is counted once.
    for (size_t at = json.out.find("{\"axis\": ["); at != std::string::npos; at = json.out.find("{\"axis\": [", at + 1)) ++entries;
    EXPECT_EQ(entries, 2u) << json.out;
    // The only newline is the final character, so the JSON is printed on a single line.
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);

    const ToolRun plain = Start("zorva-axis", {"--search", "free", "--axes", "2", picture});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // rfind at position 0 checks that the output starts with the picture's path.
    EXPECT_EQ(plain.out.rfind(picture + ": axis (", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("\n  axis 1: ("), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("\n  axis 2: ("), std::string::npos) << plain.out;
    const std::regex plainConfidence(", score [0-9.e-]+, confidence [0-9.e-]+");
    // Again three: the main axis plus the two listed axes.
    EXPECT_EQ(std::distance(std::sregex_iterator(plain.out.begin(), plain.out.end(), plainConfidence), std::sregex_iterator()), 3)
        << plain.out;
}

// Everything but the time, which differs from run to run.
std::string WithoutTimes(const std::string& text) {
    std::string out;
    std::stringstream stream(text);
    // Cuts each line at the "ms" key, dropping the key and everything after it on that line, and
    // ends every kept line with a newline.
    for (std::string line; std::getline(stream, line);) out += line.substr(0, line.find("\"ms\"")) + "\n";
    return out;
}

TEST_F(Programs, AxisToolFreeSearchIsTheSameOnAnyNumberOfJobs) {
    std::vector<std::string> args = {"--json", "--search", "free", "--axes", "3"};
    for (int k = 0; k < 4; ++k) {
        // Angles 20, 60, 100 and 140, centres moving right from 0.4 to 0.55, with the odd-numbered
        // objects flat.
        const synthetic::MirroredObject object{20.0 + 40 * k, 0.4 + 0.05 * k, 0.5, 0.35, k % 2 == 1, uint32_t(k + 1)};
        // Each picture is 200 x 160 with clutter, noise of 6 and its own seed.
        args.push_back(WritePicture("p" + std::to_string(k) + ".bmp", synthetic::DrawScene({200, 160, true, 6, uint32_t(k)}, object)));
    }
    std::vector<std::string> one = args, three = args;
    // --jobs goes in front of the shared options; only the number of jobs differs between the two
    // runs.
    one.insert(one.begin(), {"--jobs", "1"});
    three.insert(three.begin(), {"--jobs", "3"});
    const ToolRun a = Start("zorva-axis", one), b = Start("zorva-axis", three);
    ASSERT_EQ(a.status, 0) << a.err;
    // The outputs must match line for line, so the pictures' results appear in the same order
    // whatever the job count.
    EXPECT_EQ(WithoutTimes(a.out), WithoutTimes(b.out));
}

TEST_F(Programs, AxisToolSearchOptionsAreChecked) {
    // A small 64 x 64 flat scene, enough for the option checks.
    const std::string picture = WritePicture("p.bmp", synthetic::DrawScene({64, 64, false, 0, 1}, {90, 0.5, 0.5, 0.4, true, 1}));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--axes", "2", picture}, "--axes needs --search free"},
        {{"--search", "free", "--axes", "0", picture}, "--axes needs a whole number from 1 to 16"},
        {{"--search", "free", "--axes", "17", picture}, "--axes needs a whole number from 1 to 16"},
        {{"--search", "diagonal", picture}, "--search takes 'lines' or 'free'"},
        {{"--search"}, "--search needs"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Start("zorva-axis", c.args);
        // Each rejected option ends the tool with status 2, the same as a missing table argument
        // for the scoring tool.
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The lines search names itself only when asked for by name; its numbers stay those of the default.
    const ToolRun named = Start("zorva-axis", {"--json", "--search", "lines", picture});
    const ToolRun plain = Start("zorva-axis", {"--json", picture});
    EXPECT_NE(named.out.find("\"search\": \"lines\", "), std::string::npos) << named.out;
    EXPECT_EQ(plain.out.find("\"search\""), std::string::npos) << plain.out;
    std::string expected = WithoutTimes(plain.out);
    // WithoutTimes ends each line just before "ms" and adds a newline, so inserting before that
    // newline expects "search": "lines" to be the last field before the time.
    EXPECT_EQ(WithoutTimes(named.out), expected.insert(expected.size() - 1, "\"search\": \"lines\", "));
}

TEST_F(Programs, AxisToolRendersTheFreeAxis) {
    // A flat object tilted to 30 degrees on a plain 160 x 160 background.
    const std::string picture = WritePicture("p.bmp", synthetic::DrawScene({160, 160, false, 0, 1}, {30, 0.5, 0.5, 0.4, true, 1}));
    const ToolRun withFree = Start("zorva-axis", {"--search", "free", "--render", (dir / "free.png").string(), picture});
    const ToolRun lines = Start("zorva-axis", {"--render", (dir / "lines.png").string(), picture});
    ASSERT_EQ(withFree.status, 0) << withFree.err;
    ASSERT_EQ(lines.status, 0) << lines.err;
    const std::string a = Slurp(dir / "free.png"), b = Slurp(dir / "lines.png");
    // Checks that the rendered file starts with the PNG signature.
    EXPECT_EQ(a.rfind("\x89PNG", 0), 0u);
    EXPECT_NE(a, b);  // a different axis drawn
}

}  // namespace
