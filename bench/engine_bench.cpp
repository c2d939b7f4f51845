#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

#include "engine/module1.h"
#include "engine/raster_canvas.h"

namespace {

class QuietHost : public brumvale::RenderHost {
 public:
  void SetBusyVisible(bool) override {}
  void DoEvents() override {}
  brumvale::ChannelSettings ReadChannelSettings() override { return {}; }
};

class NoSound : public brumvale::SoundService {
 public:
  void PlayLooped(std::span<const std::uint8_t>) override {}
  void Purge() override {}
};

struct Engine {
  QuietHost host;
  NoSound sound;
  brumvale::Module1 module{host, sound};
  brumvale::RasterCanvas canvas{369, 113};

  explicit Engine(std::int32_t kind) {
    module.SampleRate = 44100;
    module.BitDepthIndex = 1;
    module.FillWavHeader();
    module.AmplitudeScale = 1;
    module.WaveKind = kind;
  }
};

void BM_SynthesisingPass(benchmark::State& state) {
  Engine e(static_cast<std::int32_t>(state.range(0)));
  const float frequency = 1000.0f;
  const float duration = 1.0f;
  const std::int16_t generate = -1;
  for (auto _ : state) {
    e.module.RenderWave(e.canvas, 8214.0f, frequency, duration, generate);
    benchmark::DoNotOptimize(e.module.WavImage.data());
  }
}
BENCHMARK(BM_SynthesisingPass)->Arg(brumvale::kSine)->Arg(brumvale::kTriangle)->Arg(brumvale::kWhiteNoise)
    ->Unit(benchmark::kMillisecond);

void BM_PreviewPass(benchmark::State& state) {
  Engine e(static_cast<std::int32_t>(state.range(0)));
  const float frequency = 1000.0f;
  const float duration = 1.0f;
  const std::int16_t generate = 0;
  for (auto _ : state) {
    e.module.RenderWave(e.canvas, 8214.0f, frequency, duration, generate);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PreviewPass)->Arg(brumvale::kSine)->Arg(brumvale::kSquare)->Unit(benchmark::kMicrosecond);

}  // namespace
