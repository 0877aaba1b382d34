// Times the free search's judge per candidate axis: the patch cut from the pyramid and one pass of the
// network, and the pyramid a picture needs once (at a held size and at 24 MP).
#include <benchmark/benchmark.h>

#include "bench_pictures.h"
#include "judge/judge.h"

namespace {

void JudgeCandidate(benchmark::State& bench) {
    const PixelImage image = SymmetricShapePicture(512, 5);
    const judge::Network& network = *judge::ShippedNetwork();
    judge::PictureJudge judge(network, image);
    double offset = 0.0;
    for (auto _ : bench) {
        // A different axis each time, long and short, so no patch is cut twice alike.
        offset = offset > 200.0 ? 0.0 : offset + 7.0;
        benchmark::DoNotOptimize(judge.Logit(150.0 + offset, 40.0, 250.0, 60.0 + 2.0 * offset));
    }
}

void JudgePyramid(benchmark::State& bench, int32_t side) {
    const PixelImage image = SymmetricShapePicture(side, 5);
    for (auto _ : bench) {
        judge::Pyramid pyramid = judge::MakePyramid(image);
        benchmark::DoNotOptimize(pyramid);
    }
}

}  // namespace

BENCHMARK(JudgeCandidate)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(JudgePyramid, side_512, 512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JudgePyramid, side_5000, 5000)->Unit(benchmark::kMillisecond);
