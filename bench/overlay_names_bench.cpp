// Naming the overlays of a batch whose pictures all share one name (20,000 photos called image.jpg
// from as many folders, with --overlay DIR/): each name takes constant time, so the batch's naming
// takes milliseconds, where trying every clash number given before took 35 s.
#include <benchmark/benchmark.h>

#include <string>

#include "overlay/overlay_names.h"

namespace {

void OverlayNamesOfOneName(benchmark::State& bench) {
    const auto pictures = static_cast<int>(bench.range(0));
    for (auto _ : bench) {
        OverlayNames names;
        for (int i = 0; i < pictures; ++i) {
            benchmark::DoNotOptimize(names.Next("camera/" + std::to_string(i) + "/image.jpg"));
        }
    }
    bench.SetItemsProcessed(bench.iterations() * pictures);
}

BENCHMARK(OverlayNamesOfOneName)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
