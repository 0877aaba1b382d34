// Times one analysis (BuildEdgeMap + FindSymmetryAxis, the interval the window reports) of the
// reference analysis (the straightforward definition) and of the production code side by side, on the same pictures in the same
// run, then prints a table with their ratio, a check that both give the same result, and the peak
// memory each analysis allocates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/reference/reference_analysis.h"
#include "analysis/vector_level.h"
#include "app/analyse_picture.h"
#include "bench_pictures.h"
#include "counting_allocator.h"

namespace {

const std::vector<BenchPicture>& Pictures() {
    static const std::vector<BenchPicture> pictures = MakeBenchPictures();
    return pictures;
}

AxisSegment AnalyseReference(reference::AnalysisState& state, const PixelImage& image) {
    (void)reference::BuildEdgeMap(state, image, image.width);
    return reference::FindSymmetryAxis(state);
}

// The production analysis as the window and zorva-axis run it (their one pipeline), with a clock that
// reads nothing: the benchmark keeps the time itself.
AxisSegment AnalyseProduction(AnalysisState& state, const PixelImage& image) {
    return AnalysePicture(state, image, [] { return 0; })->search.axis;
}

template <typename State>
void TimeAnalysis(benchmark::State& bench, AxisSegment (*analyse)(State&, const PixelImage&), const PixelImage* image) {
    State state;
    for (auto _ : bench) {
        AxisSegment axis = analyse(state, *image);
        benchmark::DoNotOptimize(axis);
    }
    bench.counters["edges"] = state.lastEdge + 1;
}

// The edge map alone, and the least any edge map must do: read every pixel of the picture once.
void TimeEdgeMap(benchmark::State& bench, const PixelImage* image) {
    AnalysisState state;
    for (auto _ : bench) {
        (void)BuildEdgeMap(state, *image, image->width);
        benchmark::DoNotOptimize(state.lastEdge);
    }
}

void TimeOneRead(benchmark::State& bench, const PixelImage* image) {
    for (auto _ : bench) {
        uint32_t sum = 0;
        for (uint32_t p : image->pixels) {
            sum ^= p;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Collects the time per iteration of every run, wall-clock and CPU, keyed by benchmark name, for the
// closing table. On a machine shared with other work the wall-clock figure also counts the time the
// benchmark waited for a core; the CPU figure does not, so the table shows both.
struct Millis {
    double wall = 0.0;
    double cpu = 0.0;
};

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const Millis time{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (run.run_type == Run::RT_Iteration) {
                runs_[run.run_name.function_name].push_back(time);
            } else if (run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median over repetitions (the single figure without --benchmark_repetitions).
    Millis Median(const std::string& name) const {
        if (auto median = medians_.find(name); median != medians_.end()) {
            return median->second;
        }
        auto found = runs_.find(name);
        if (found == runs_.end() || found->second.empty()) {
            return Millis{};
        }
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const Millis& m : found->second) {
            wall.push_back(m.wall);
            cpu.push_back(m.cpu);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        return Millis{wall[wall.size() / 2], cpu[cpu.size() / 2]};
    }

private:
    std::map<std::string, std::vector<Millis>> runs_;
    std::map<std::string, Millis> medians_;
};

struct Outcome {
    AxisSearchResult search;
    int32_t edges = 0;
    bool sameEdges = false;
    size_t peakBytes = 0;
};

// One untimed analysis with its allocation peak, counting from an empty state.
template <typename State, typename Build, typename Search>
Outcome MeasureOnce(const PixelImage& image, Build build, Search search, State& state) {
    state = State{};
    const size_t before = AllocatedBytes();
    ResetAllocationPeak();
    build(state, image, image.width);
    Outcome outcome;
    outcome.search = search(state);
    outcome.peakBytes = PeakAllocatedBytes() - before;
    outcome.edges = state.lastEdge + 1;
    return outcome;
}

// Every value both records give: the lists, and every plane and edge value of the square through
// the production record's accessors.
bool SameState(const reference::AnalysisState& a, const AnalysisState& b) {
    if (a.side != b.side || a.third != b.third || a.lastEdge != b.lastEdge ||
        b.edgeX.size() != static_cast<size_t>(a.lastEdge + 1) || !std::equal(b.edgeX.begin(), b.edgeX.end(), a.edgeX.begin()) ||
        !std::equal(b.edgeY.begin(), b.edgeY.end(), a.edgeY.begin())) {
        return false;
    }
    for (int32_t x = 0; x < a.side; ++x) {
        for (int32_t y = 0; y < a.side; ++y) {
            const int32_t edge = a.edge.At(x, y);
            if (a.red.At(x, y) != b.red.At(x, y) || a.green.At(x, y) != b.green.At(x, y) || a.blue.At(x, y) != b.blue.At(x, y) ||
                b.edge.IsEdgePoint(x, y) != (edge > edgeThreshold) || (edge != 0 && b.edge.At(x, y) != edge)) {
                return false;
            }
        }
    }
    // Zero values: the production record's are computed, so compare those too, sparsely enough to stay quick.
    for (int32_t x = 0; x < a.side; x += 7) {
        for (int32_t y = 0; y < a.side; y += 3) {
            if (b.edge.At(x, y) != a.edge.At(x, y)) {
                return false;
            }
        }
    }
    return true;
}

void PrintTable(const TableReporter& reporter) {
    std::printf("\n%-18s %7s %9s %9s %7s %9s %9s %7s %5s %9s %9s %7s %7s\n", "picture", "edges", "ref cpu", "prod cpu", "ratio",
                "ref wall", "prod wall", "ratio", "same", "ref peak", "prod peak", "prod", "beyond");
    std::printf("%-18s %7s %9s %9s %7s %9s %9s %7s %5s %9s %9s %7s %7s\n", "", "", "ms", "ms", "cpu", "ms", "ms", "wall", "",
                "MiB", "MiB", "B/px", "pts B/px");
    for (const BenchPicture& picture : Pictures()) {
        reference::AnalysisState refState;
        AnalysisState prodState;
        const Outcome refOutcome = MeasureOnce(
            picture.image,
            [](reference::AnalysisState& s, const PixelImage& i, int32_t side) { (void)reference::BuildEdgeMap(s, i, side); },
            [](const reference::AnalysisState& s) { return reference::SearchSymmetryAxis(s); }, refState);
        const Outcome prodOutcome = MeasureOnce(
            picture.image, [](AnalysisState& s, const PixelImage& i, int32_t side) { (void)BuildEdgeMap(s, i, side); },
            [](const AnalysisState& s) { return SearchSymmetryAxis(s); }, prodState);
        const bool same = std::memcmp(&refOutcome.search.axis, &prodOutcome.search.axis, sizeof(AxisSegment)) == 0 &&
                          refOutcome.search.hits == prodOutcome.search.hits && SameState(refState, prodState);
        // The picture's pixels the analysis reads (the top square of a taller picture), and what the
        // production analysis holds per pixel, in all and beyond its 8 bytes per edge point.
        const double pixels = static_cast<double>(picture.image.width) * std::min(picture.image.width, picture.image.height);
        const double peak = static_cast<double>(prodOutcome.peakBytes);
        const Millis ref = reporter.Median("reference/" + picture.name);
        const Millis prod = reporter.Median("production/" + picture.name);
        const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
        std::printf("%-18s %7d %9.2f %9.3f %6.1fx %9.2f %9.3f %6.1fx %5s %9.1f %9.2f %7.3f %7.3f\n", picture.name.c_str(),
                    prodOutcome.edges, ref.cpu, prod.cpu, ratio(ref.cpu, prod.cpu), ref.wall, prod.wall,
                    ratio(ref.wall, prod.wall), same ? "yes" : "NO", refOutcome.peakBytes / (1024.0 * 1024.0),
                    peak / (1024.0 * 1024.0), peak / pixels, (peak - 8.0 * prodOutcome.edges) / pixels);
    }
    // How far the edge map is from one read of the picture, per picture pixel.
    for (const BenchPicture& picture : Pictures()) {
        const Millis edgeMap = reporter.Median("edge map/" + picture.name);
        const Millis oneRead = reporter.Median("one read/" + picture.name);
        if (edgeMap.cpu > 0.0 && oneRead.cpu > 0.0) {
            const double pixels = static_cast<double>(picture.image.pixels.size());
            std::printf("%-18s edge map %.3f ns per picture pixel (cpu), one read of the picture %.3f ns: %.1fx\n",
                        picture.name.c_str(), edgeMap.cpu * 1e6 / pixels, oneRead.cpu * 1e6 / pixels, edgeMap.cpu / oneRead.cpu);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The level the programs run (the edge map and the search take the same one).
    const char* level = VectorLevelName(BestVectorLevel());
    std::printf("vector paths: edge map %s, search %s\n", level, level);
    for (const BenchPicture& picture : Pictures()) {
        benchmark::RegisterBenchmark(("reference/" + picture.name).c_str(), TimeAnalysis<reference::AnalysisState>,
                                     AnalyseReference, &picture.image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("production/" + picture.name).c_str(), TimeAnalysis<AnalysisState>, AnalyseProduction,
                                     &picture.image)
            ->Unit(benchmark::kMillisecond);
    }
    for (const BenchPicture& picture : Pictures()) {
        if (picture.image.width * static_cast<int64_t>(picture.image.height) >= 1000000) {
            benchmark::RegisterBenchmark(("edge map/" + picture.name).c_str(), TimeEdgeMap, &picture.image)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("one read/" + picture.name).c_str(), TimeOneRead, &picture.image)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(reporter);
    return 0;
}
