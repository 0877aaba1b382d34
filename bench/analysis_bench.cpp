// Times one analysis (BuildEdgeMap + FindSymmetryAxis, the interval the window reports) of the
// straightforward baseline and of the production code side by side, on the same pictures in the same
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
#include "baseline/baseline_analysis.h"
#include "bench_pictures.h"
#include "counting_allocator.h"

namespace {

const std::vector<BenchPicture>& Pictures() {
    static const std::vector<BenchPicture> pictures = MakeBenchPictures();
    return pictures;
}

AxisSegment AnalyseBaseline(AnalysisState& state, const PixelImage& image) {
    baseline::BuildEdgeMap(state, image, image.width);
    return baseline::FindSymmetryAxis(state);
}

AxisSegment AnalyseProduction(AnalysisState& state, const PixelImage& image) {
    BuildEdgeMap(state, image, image.width);
    return FindSymmetryAxis(state);
}

using Analysis = AxisSegment (*)(AnalysisState&, const PixelImage&);

void TimeAnalysis(benchmark::State& bench, Analysis analyse, const PixelImage* image) {
    AnalysisState state;
    for (auto _ : bench) {
        AxisSegment axis = analyse(state, *image);
        benchmark::DoNotOptimize(axis);
    }
    bench.counters["edges"] = state.lastEdge + 1;
}

// Collects the time per iteration of every run, keyed by benchmark name, for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                millis_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median over repetitions (the single figure without --benchmark_repetitions), wall-clock.
    double MedianMillis(const std::string& name) const {
        auto found = millis_.find(name);
        if (found == millis_.end() || found->second.empty()) {
            return 0.0;
        }
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> millis_;
};

struct Outcome {
    AxisSearchResult search;
    int32_t edges = 0;
    bool sameEdges = false;
    size_t peakBytes = 0;
};

// One untimed analysis with its allocation peak, counting from an empty state.
template <typename Build, typename Search>
Outcome MeasureOnce(const PixelImage& image, Build build, Search search, AnalysisState& state) {
    state = AnalysisState{};
    const size_t before = AllocatedBytes();
    ResetAllocationPeak();
    build(state, image, image.width);
    Outcome outcome;
    outcome.search = search(state);
    outcome.peakBytes = PeakAllocatedBytes() - before;
    outcome.edges = state.lastEdge + 1;
    return outcome;
}

bool SameState(const AnalysisState& a, const AnalysisState& b) {
    return a.side == b.side && a.third == b.third && a.lastEdge == b.lastEdge && a.edgeX == b.edgeX &&
           a.edgeY == b.edgeY && a.edge.cells == b.edge.cells && a.red.cells == b.red.cells &&
           a.green.cells == b.green.cells && a.blue.cells == b.blue.cells;
}

void PrintTable(const TableReporter& reporter) {
    std::printf("\n%-16s %7s %12s %14s %7s %5s %10s %14s %14s\n", "picture", "edges", "baseline ms", "production ms",
                "ratio", "same", "grids MiB", "prod peak MiB", "prod extra KiB");
    for (const BenchPicture& picture : Pictures()) {
        AnalysisState baseState;
        AnalysisState prodState;
        const Outcome base = MeasureOnce(
            picture.image, [](AnalysisState& s, const PixelImage& i, int32_t side) { baseline::BuildEdgeMap(s, i, side); },
            [](const AnalysisState& s) { return baseline::SearchSymmetryAxis(s); }, baseState);
        const Outcome prod = MeasureOnce(
            picture.image, [](AnalysisState& s, const PixelImage& i, int32_t side) { BuildEdgeMap(s, i, side); },
            [](const AnalysisState& s) { return SearchSymmetryAxis(s); }, prodState);
        const bool same = std::memcmp(&base.search.axis, &prod.search.axis, sizeof(AxisSegment)) == 0 &&
                          base.search.hits == prod.search.hits && SameState(baseState, prodState);
        // The four grids and two lists every analysis must hold; the rest is the analysis's own.
        const size_t side = static_cast<size_t>(picture.image.width);
        const size_t grids = 6 * sizeof(int32_t) * side * side;
        const double baseMs = reporter.MedianMillis("baseline/" + picture.name);
        const double prodMs = reporter.MedianMillis("production/" + picture.name);
        std::printf("%-16s %7d %12.2f %14.3f %6.1fx %5s %10.1f %14.1f %14.1f\n", picture.name.c_str(), prod.edges, baseMs,
                    prodMs, prodMs > 0.0 ? baseMs / prodMs : 0.0, same ? "yes" : "NO", grids / (1024.0 * 1024.0),
                    prod.peakBytes / (1024.0 * 1024.0), (static_cast<double>(prod.peakBytes) - static_cast<double>(grids)) / 1024.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchPicture& picture : Pictures()) {
        benchmark::RegisterBenchmark(("baseline/" + picture.name).c_str(), TimeAnalysis, AnalyseBaseline, &picture.image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("production/" + picture.name).c_str(), TimeAnalysis, AnalyseProduction,
                                     &picture.image)
            ->Unit(benchmark::kMillisecond);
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
