// The fast analysis against the reference analysis, bit for bit: colour planes, edge grid and
// edge list, the winning segment, centre, angle and hit count, single scoring passes, each at every
// vector level this processor has, and single reflections, over a table of generated pictures (noise of several densities, mirrored
// shapes, threshold steps, alpha alone) from 1 to 400 pixels, square, taller and wider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_at_level.h"
#include "analysis/direction_cache.h"
#include "analysis/geometry_internal.h"
#include "analysis/mirror_pass.h"
#include "analysis/pass_bound.h"
#include "analysis/pass_stops.h"
#include "analysis/pass_tiles.h"
#include "analysis/reference/reference_analysis.h"
#include "analysis/vector_level.h"

namespace {

constexpr uint32_t opaque = 0xFF000000u;

enum class Kind { noise, columnMirror, rowMirror, thresholdSteps, alphaOnly };

struct PictureCase {
    Kind kind;
    double density;  // share of pixels painted (noise, specks)
    int32_t width;
    int32_t height;
};

std::string Describe(const PictureCase& c) {
    static const char* names[] = {"noise", "column mirror", "row mirror", "threshold steps", "alpha only"};
    return std::string(names[static_cast<int>(c.kind)]) + " " + std::to_string(c.density) + " " + std::to_string(c.width) + "x" +
           std::to_string(c.height);
}

// Random colour pixels on a grey ground, or the same mirrored about the middle column or row (so
// that a row pass or a column pass wins), or greys one step either side of the edge threshold, or a
// flat colour under random alpha.
PixelImage Generate(const PictureCase& c, uint32_t seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution painted(c.density);
    PixelImage image{c.width, c.height, false, PixelStore(static_cast<size_t>(c.width) * c.height, opaque | 0x404040u)};
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return image.pixels[static_cast<size_t>(y) * c.width + x]; };
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            switch (c.kind) {
                case Kind::noise:
                    if (painted(random)) at(x, y) = opaque | (random() & 0xFFFFFFu);
                    break;
                case Kind::columnMirror:
                    if (x <= c.width / 2 && painted(random)) at(x, y) = at(c.width - 1 - x, y) = opaque | (random() & 0xFFFFFFu);
                    break;
                case Kind::rowMirror:
                    if (y <= c.height / 2 && painted(random))
                        at(x, y) = at(x, c.height - 1 - y) = opaque | (random() & 0xFFFFFFu);
                    break;
                case Kind::thresholdSteps: {
                    // Differences of 3 x 32 (edge value 32, not an edge) and 3 x 33 (33, an edge).
                    static constexpr uint32_t greys[] = {100, 132, 133};
                    const uint32_t g = greys[random() % 3];
                    at(x, y) = opaque | g << 16 | g << 8 | g;
                    break;
                }
                case Kind::alphaOnly:
                    at(x, y) = (random() & 0xFF000000u) | 0x804020u;
                    break;
            }
        }
    }
    return image;
}

// Every plane and edge value of the square through the accessors, the edge point mask, and the
// lists (the reference's have room for side^2 entries; the points are its first lastEdge + 1).
void ExpectSameState(const AnalysisState& fast, const reference::AnalysisState& plain, const std::string& what) {
    ASSERT_EQ(fast.side, plain.side) << what;
    EXPECT_EQ(fast.third, plain.third) << what;
    ASSERT_EQ(fast.lastEdge, plain.lastEdge) << what;
    const auto points = static_cast<std::ptrdiff_t>(plain.lastEdge + 1);
    EXPECT_TRUE(fast.edgeX.size() == static_cast<size_t>(points) && fast.edgeY.size() == static_cast<size_t>(points) &&
                std::equal(fast.edgeX.begin(), fast.edgeX.end(), plain.edgeX.begin()) &&
                std::equal(fast.edgeY.begin(), fast.edgeY.end(), plain.edgeY.begin()))
        << what << ": edge lists differ";
    int64_t planeDifferences = 0;
    int64_t edgeDifferences = 0;
    int64_t maskDifferences = 0;
    for (int32_t x = 0; x < plain.side; ++x) {
        for (int32_t y = 0; y < plain.side; ++y) {
            planeDifferences += fast.red.At(x, y) != plain.red.At(x, y) || fast.green.At(x, y) != plain.green.At(x, y) ||
                                fast.blue.At(x, y) != plain.blue.At(x, y);
            edgeDifferences += fast.edge.At(x, y) != plain.edge.At(x, y);
            maskDifferences += fast.edge.IsEdgePoint(x, y) != (plain.edge.At(x, y) > edgeThreshold);
        }
    }
    EXPECT_EQ(planeDifferences, 0) << what << ": colour planes differ";
    EXPECT_EQ(edgeDifferences, 0) << what << ": edge values differ";
    EXPECT_EQ(maskDifferences, 0) << what << ": edge points differ";
}

std::string LevelNames(const std::vector<VectorLevel>& levels) {
    std::string names;
    for (VectorLevel level : levels) {
        names += std::string(names.empty() ? "" : ", ") + VectorLevelName(level);
    }
    return names;
}

// The levels every test here runs at: all this run may use. Said once, so that a run on a processor
// without AVX2 (or told ZORVA_VECTOR=scalar) says it ran the scalar level only.
std::vector<VectorLevel> EveryLevel() {
    static const std::vector<VectorLevel> levels = [] {
        const std::vector<VectorLevel> available = AvailableVectorLevels();
        std::printf("vector levels: %s (every level of the analysis this run uses)%s\n", LevelNames(available).c_str(),
                    available.size() == 1 ? "; no AVX2 in this build, on this processor or for this run" : "");
        return available;
    }();
    return levels;
}

// The levels the tests must have run, known apart from the levels they loop over: those listed in
// ZORVA_EXPECTED_LEVELS ("scalar,avx2"), where a machine is known to have them, or else the scalar
// level and AVX2 where the build holds it and the processor's flags say it runs it, unless the run
// is told to leave it out (ZORVA_VECTOR=scalar).
std::vector<VectorLevel> ExpectedLevels() {
    if (const char* listed = std::getenv("ZORVA_EXPECTED_LEVELS")) {
        std::vector<VectorLevel> levels;
        const std::string names = std::string(",") + listed + ",";
        for (VectorLevel level : {VectorLevel::scalar, VectorLevel::avx2}) {
            std::string name = VectorLevelName(level);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (names.find("," + name + ",") != std::string::npos) levels.push_back(level);
        }
        return levels;
    }
    std::vector<VectorLevel> levels{VectorLevel::scalar};
    if (avx2Built && ProcessorHasAvx2() && !ScalarLevelForced()) levels.push_back(VectorLevel::avx2);
    return levels;
}

std::string AtLevel(const std::string& what, VectorLevel level) { return what + " at " + VectorLevelName(level); }

void ExpectSameSearch(const AxisSearchResult& fast, const AxisSearchResult& plain, const std::string& what) {
    EXPECT_EQ(std::memcmp(&fast.axis, &plain.axis, sizeof(AxisSegment)), 0)
        << what << ": segment " << fast.axis.x1 << "," << fast.axis.y1 << " " << fast.axis.x2 << "," << fast.axis.y2
        << " instead of " << plain.axis.x1 << "," << plain.axis.y1 << " " << plain.axis.x2 << "," << plain.axis.y2;
    EXPECT_EQ(std::memcmp(&fast.centre, &plain.centre, sizeof(PointF)), 0) << what;
    EXPECT_EQ(std::memcmp(&fast.angle, &plain.angle, sizeof(float)), 0) << what;
    EXPECT_EQ(fast.hits, plain.hits) << what;
}

// Every generator at sizes from 1 up, odd ones among them, square and not. The reference is slow (about
// 0.1 s for a 200 x 200 noise picture), so the dense pictures stay small and only sparse ones reach 400.
const PictureCase pictureCases[] = {
    {Kind::noise, 1.0, 1, 1},
    {Kind::noise, 1.0, 2, 2},
    {Kind::noise, 1.0, 3, 3},
    {Kind::noise, 1.0, 4, 4},
    {Kind::noise, 1.0, 5, 5},
    {Kind::noise, 1.0, 7, 7},
    {Kind::noise, 1.0, 16, 16},
    {Kind::noise, 1.0, 33, 33},
    {Kind::noise, 1.0, 101, 101},
    {Kind::noise, 1.0, 200, 200},
    {Kind::noise, 1.0, 150, 90},
    {Kind::noise, 1.0, 90, 150},
    {Kind::noise, 0.3, 64, 64},
    {Kind::noise, 0.3, 199, 199},
    {Kind::noise, 0.3, 257, 120},
    {Kind::noise, 0.05, 150, 150},
    {Kind::noise, 0.05, 400, 400},
    {Kind::noise, 0.01, 400, 150},
    {Kind::noise, 0.002, 400, 400},
    {Kind::columnMirror, 0.2, 9, 9},
    {Kind::columnMirror, 0.2, 150, 150},
    {Kind::columnMirror, 0.05, 201, 201},
    {Kind::columnMirror, 0.01, 400, 400},
    {Kind::columnMirror, 0.05, 120, 300},
    {Kind::rowMirror, 0.2, 10, 10},
    {Kind::rowMirror, 0.2, 150, 150},
    {Kind::rowMirror, 0.05, 203, 203},
    {Kind::rowMirror, 0.01, 400, 400},
    {Kind::rowMirror, 0.05, 300, 130},
    {Kind::thresholdSteps, 1.0, 6, 6},
    {Kind::thresholdSteps, 1.0, 97, 97},
    {Kind::thresholdSteps, 1.0, 180, 60},
    {Kind::alphaOnly, 1.0, 50, 50},
    // Large pictures: over 2000 wide and wider than tall (most of the square missing), taller than wide.
    {Kind::noise, 0.002, 2100, 700},
    {Kind::columnMirror, 0.003, 2003, 2003},
    {Kind::rowMirror, 0.004, 700, 1900},
    // Wide enough for the search's large tiles, with edge points nearly everywhere (no hit cells).
    {Kind::noise, 0.3, 1100, 130},
    // Around the edge map's 32-column step: too narrow for one (33), exactly one (34), a last step
    // starting at column 1 (35), rows ending at and just past a 64-bit word (66, 67) and at whole
    // words (130), with 64 and 65 rows of mask (66, 67, the listing's 64-row blocks).
    {Kind::noise, 1.0, 33, 33},
    {Kind::noise, 1.0, 34, 34},
    {Kind::noise, 1.0, 35, 35},
    {Kind::thresholdSteps, 1.0, 36, 36},
    {Kind::noise, 0.3, 66, 66},
    {Kind::noise, 0.3, 67, 67},
    {Kind::thresholdSteps, 1.0, 98, 98},
    {Kind::noise, 0.3, 130, 130},
    {Kind::noise, 0.3, 131, 131},
    // Fewer rows than the square, down to one; one row less than the last edge row; taller than wide.
    {Kind::noise, 0.3, 100, 1},
    {Kind::noise, 0.3, 100, 2},
    {Kind::noise, 0.3, 100, 3},
    {Kind::noise, 0.3, 70, 66},
    {Kind::noise, 0.3, 70, 68},
    {Kind::noise, 0.3, 40, 300},
};

TEST(Equivalence, EdgeMapAndSearchMatchTheReference) {
    std::vector<VectorLevel> ran;
    uint32_t seed = 1;
    for (const PictureCase& c : pictureCases) {
        const std::string what = Describe(c);
        const PixelImage image = Generate(c, seed++);
        reference::AnalysisState plain;
        ASSERT_TRUE(reference::BuildEdgeMap(plain, image, image.width)) << what;
        const AxisSearchResult plainSearch = reference::SearchSymmetryAxis(plain);
        for (VectorLevel level : EveryLevel()) {
            AnalysisState fast;
            ASSERT_TRUE(BuildEdgeMapAt(fast, image, image.width, level)) << AtLevel(what, level);
            ExpectSameState(fast, plain, AtLevel(what, level));
            ExpectSameSearch(SearchSymmetryAxisAt(fast, level), plainSearch, AtLevel(what, level));
            if (std::find(ran.begin(), ran.end(), level) == ran.end()) {
                ran.push_back(level);
            }
        }
        // And as the programs run it, at the best level.
        AnalysisState best;
        ASSERT_TRUE(BuildEdgeMap(best, image, image.width)) << what;
        ExpectSameSearch(SearchSymmetryAxis(best), plainSearch, what);
        const AxisSegment fastAxis = FindSymmetryAxis(best);
        const AxisSegment plainAxis = reference::FindSymmetryAxis(plain);
        EXPECT_EQ(std::memcmp(&fastAxis, &plainAxis, sizeof(AxisSegment)), 0) << what;
    }
    EXPECT_EQ(LevelNames(ran), LevelNames(ExpectedLevels())) << "the levels the table ran at, and those it should have";
}

// Single passes with the exact stop, at every vector level, for axes of the search and others, in
// every foot case: the general one, the vertical first line, the horizontal second line (an angle a
// whole number of half turns so large that angle + 90 rounds to angle + 96) and the parallel pair
// (one so large that angle + 90 rounds back to the angle itself), against bests that stop the pass at
// once, part way or never.
TEST(Equivalence, ScoringPassesMatchAtEveryLevel) {
    const PictureCase cases[] = {{Kind::noise, 1.0, 150, 150}, {Kind::columnMirror, 0.1, 121, 121}, {Kind::noise, 0.3, 37, 37}};
    constexpr float horizontalSecondLine = 188743680.0f;  // 180 * 2^20; floats there are 16 apart
    constexpr float parallelPair = 3019898880.0f;         // 180 * 2^24; floats there are 256 apart
    const float angles[] = {90.0f,       50.0f,  130.0f, 0.0f,    -40.0f, 40.0f,   -45.0f,
                            180.0f,      270.0f, 45.0f,  0.0004f, 33.3f,  1000.5f, horizontalSecondLine,
                            parallelPair};
    EXPECT_EQ(MakeReflectionAxis(0, 0, horizontalSecondLine).footCase, FootCase::lineTwoHorizontal);
    EXPECT_EQ(MakeReflectionAxis(0, 0, parallelPair).footCase, FootCase::parallel);
    EXPECT_EQ(MakeReflectionAxis(0, 0, 0.0f).footCase, FootCase::lineOneVertical);
    EXPECT_EQ(MakeReflectionAxis(0, 0, 50.0f).footCase, FootCase::general);
    uint32_t seed = 100;
    for (const PictureCase& c : cases) {
        const PixelImage image = Generate(c, seed++);
        AnalysisState s;
        reference::AnalysisState plainState;
        ASSERT_TRUE(BuildEdgeMap(s, image, image.width));
        ASSERT_TRUE(reference::BuildEdgeMap(plainState, image, image.width));
        const int32_t reachable = s.lastEdge / 2;
        const int32_t bests[] = {0, reachable / 3, reachable - 5, reachable + 1, reachable + 2};
        DirectionCache cache(s.side);
        for (float angle : angles) {
            for (int32_t best : bests) {
                const std::string what = Describe(c) + " angle " + std::to_string(angle) + " best " + std::to_string(best);
                const int32_t plain = reference::CountMirrorHits(plainState, s.third, s.third + 7, angle, best);
                EXPECT_EQ(CountMirrorHits(s, s.third, s.third + 7, angle, best), plain) << what;
                const ReflectionAxis axis = MakeReflectionAxis(s.third, s.third + 7, angle);
                for (VectorLevel level : EveryLevel()) {
                    EXPECT_EQ(CountMirrorHitsAcross(s, axis, best, PassStop::exactCount, cache, level), plain)
                        << AtLevel(what, level);
                }
                // The search's stop may end a losing pass sooner, never with a count above `best`, and
                // a winning pass always gets its exact count.
                const std::vector<int32_t> starts = ColumnStarts(s);
                std::vector<int32_t> possible;
                const int32_t* bound = PossibleHitsFromColumn(s, axis, starts, possible);
                for (VectorLevel level : EveryLevel()) {
                    const int32_t searching = CountMirrorHitsAcross(s, axis, best, PassStop::cannotWin, cache, level, bound);
                    EXPECT_TRUE(plain > best ? searching == plain : searching <= best) << AtLevel(what, level);
                }
            }
        }
    }
}

// The search's passes tile by tile (and their hit cells), against the straightforward pass: on a
// picture with edge points nearly everywhere (the cells not tested) and on sparse ones (the cells
// tested), wider than tall and square, across the lattice axes and slanted ones, against bests that
// stop a pass at once, part way or never. A pass above its best must get its exact count.
TEST(Equivalence, TiledPassesGiveEveryWinningCountExactly) {
    if (BestVectorLevel() != VectorLevel::avx2) {
        GTEST_SKIP() << "the tiled passes run at the AVX2 level only";
    }
    const PictureCase cases[] = {
        {Kind::noise, 1.0, 150, 150}, {Kind::noise, 0.001, 400, 150}, {Kind::columnMirror, 0.003, 300, 300}};
    const float angles[] = {90.0f, 0.0f, 50.0f, 130.0f, -40.0f, 40.0f, 70.0f, -10.0f, 33.3f};
    uint32_t seed = 300;
    bool cellsTested = false;
    bool cellsNotTested = false;
    for (const PictureCase& c : cases) {
        const PixelImage image = Generate(c, seed++);
        AnalysisState s;
        reference::AnalysisState plainState;
        ASSERT_TRUE(BuildEdgeMap(s, image, image.width));
        ASSERT_TRUE(reference::BuildEdgeMap(plainState, image, image.width));
        PassTiles tiles;
        BuildPassTiles(s, tiles);
        (tiles.cellsPay ? cellsTested : cellsNotTested) = true;
        DirectionCache cache(s.side);
        const int32_t centres[][2] = {{s.third, s.third + 7}, {s.side / 2, s.third}, {s.third, 2 * s.side / 3}};
        for (const auto& centre : centres) {
            for (float angle : angles) {
                const int32_t plain = reference::CountMirrorHits(plainState, centre[0], centre[1], angle, 0);
                const ReflectionAxis axis = MakeReflectionAxis(centre[0], centre[1], angle);
                for (int32_t best : {0, plain / 3, plain - 1, plain, plain + 5}) {
                    const int32_t tiled =
                        CountMirrorHitsAcross(s, axis, best, PassStop::cannotWin, cache, VectorLevel::avx2, nullptr, &tiles);
                    EXPECT_TRUE(plain > best ? tiled == plain : tiled <= best)
                        << Describe(c) << " centre " << centre[0] << "," << centre[1] << " angle " << angle << " best " << best
                        << ": " << tiled << " of " << plain;
                }
            }
        }
    }
    EXPECT_TRUE(cellsTested && cellsNotTested) << "the cases should cover the passes with and without the hit cells";
}

// The vector loops find the memo's slots with their own instructions; were those to differ from the
// memo's own slot, every lookup would miss and fall back to the memo's Get: the count stays right, so
// only this shows it. A second pass over the same axis must find (nearly) every direction in place.
TEST(Equivalence, VectorMemoLookupsFindWhatTheMemoStored) {
    const PixelImage image = Generate({Kind::noise, 1.0, 150, 150}, 200);
    AnalysisState s;
    ASSERT_TRUE(BuildEdgeMap(s, image, image.width));
    const int32_t tested = TestedPoints(s);
    for (float angle : {100.0f, -20.0f, 50.0f}) {
        const ReflectionAxis axis = MakeReflectionAxis(s.third, s.third + 7, angle);
        for (VectorLevel level : EveryLevel()) {
            // The largest memo, so that slots shared by two keys of the pass stay rare.
            DirectionCache cache(maxAnalysisSide);
            CountMirrorHitsAcross(s, axis, 0, PassStop::exactCount, cache, level);
            const uint64_t first = cache.Lookups();
            CountMirrorHitsAcross(s, axis, 0, PassStop::exactCount, cache, level);
            const uint64_t second = cache.Lookups() - first;
            if (level == VectorLevel::avx2) {
                EXPECT_LT(second, static_cast<uint64_t>(tested) / 4) << "angle " << angle << " of " << tested << " points";
            } else {
                EXPECT_EQ(second, static_cast<uint64_t>(tested));  // the scalar path asks the memo for every point
            }
        }
    }
}

TEST(Equivalence, ReflectPointMatchesTheReference) {
    const float angles[] = {-45.0f, -40.0f, -10.0f, 0.0f,   0.0004f, 10.0f, 45.0f,   60.0f,
                            90.0f,  100.0f, 130.0f, 180.0f, 270.0f,  33.3f, -123.4f, 1000.5f};
    const int32_t centres[][2] = {{50, 30}, {66, 104}, {0, 0}, {-7, 300}};
    for (float angle : angles) {
        for (auto [cx, cy] : centres) {
            for (int32_t px = -20; px <= 220; px += 7) {
                for (int32_t py = -15; py <= 215; py += 11) {
                    const PointF fast = ReflectPoint(px, py, cx, cy, angle);
                    const PointF plain = reference::ReflectPoint(px, py, cx, cy, angle);
                    ASSERT_EQ(std::memcmp(&fast, &plain, sizeof(PointF)), 0)
                        << "(" << px << "," << py << ") across (" << cx << "," << cy << ") at " << angle;
                }
            }
        }
    }
}

}  // namespace
