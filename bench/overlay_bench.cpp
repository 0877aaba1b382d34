// The overlay's area filter: a 24 MP photo decoded at a quarter of its sides (1500 x 1000, as the
// overlay asks of the JPEG decoder) scaled into a 1024-pixel frame.
#include <benchmark/benchmark.h>

#include "bench_pictures.h"
#include "overlay/picture_overlay.h"

namespace {

void OverlayScale(benchmark::State& bench) {
    const PixelImage picture = PhotoLikePicture(1500, 1000, 0.3, 7);
    const OverlayFrame frame = FrameForPicture(picture.width, picture.height, 1024);
    for (auto _ : bench) {
        Canvas canvas = ScaledPictureCanvas(picture, frame);
        benchmark::DoNotOptimize(canvas.surface.pixels.data());
    }
}
BENCHMARK(OverlayScale)->Unit(benchmark::kMillisecond);

}  // namespace
