// Times the free search on pictures of photo sizes up to 24 MP, to show that the reduced working
// scale keeps a large picture within a few times the cost of a small one (the one read of every
// pixel is what grows). Registered beside the exact analysis's benchmarks in zorva_bench.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>
#include <vector>

#include "bench_pictures.h"
#include "freesearch/free_search.h"

namespace {

enum class Kind { shape, noise };

const PixelImage& Picture(Kind kind, int32_t width, int32_t height) {
    static std::map<std::pair<int, std::pair<int32_t, int32_t>>, PixelImage> made;
    auto& image = made[{static_cast<int>(kind), {width, height}}];
    if (image.width == 0) image = kind == Kind::shape ? SymmetricShapePicture(width, 5) : NoisePicture(width, height, 5);
    return image;
}

void FreeSearch(benchmark::State& bench, Kind kind, int32_t width, int32_t height) {
    const PixelImage& image = Picture(kind, width, height);
    for (auto _ : bench) {
        FreeAxis axis = FindFreeAxis(image);
        benchmark::DoNotOptimize(axis);
    }
    bench.counters["MP"] = static_cast<double>(image.width) * image.height / 1e6;
}

// Several axes: the windows of the finer reduction are searched too (a second read of every pixel).
void FreeSearchAxes(benchmark::State& bench, Kind kind, int32_t width, int32_t height) {
    const PixelImage& image = Picture(kind, width, height);
    for (auto _ : bench) {
        std::vector<FreeAxis> axes = FindFreeAxes(image, 5);
        benchmark::DoNotOptimize(axes);
    }
    bench.counters["MP"] = static_cast<double>(image.width) * image.height / 1e6;
}

}  // namespace

// The shape pictures are square (side x side); the noise ones have the sizes given.
BENCHMARK_CAPTURE(FreeSearch, shape_640, Kind::shape, 640, 640)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeSearch, noise_640x480, Kind::noise, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeSearch, shape_2000, Kind::shape, 2000, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeSearch, noise_6000x4000, Kind::noise, 6000, 4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeSearchAxes, shape_640, Kind::shape, 640, 640)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeSearchAxes, noise_640x480, Kind::noise, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeSearchAxes, noise_6000x4000, Kind::noise, 6000, 4000)->Unit(benchmark::kMillisecond);
