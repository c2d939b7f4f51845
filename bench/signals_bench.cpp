// The time to make each standard test signal's loop image, as the run without a window and
// --write make it before anything plays, next to the window's two kinds of image: the pink-noise
// recording, which is only copied, and one second of sine from the engine. Each row also says
// how many seconds of sound the image holds and how many bytes, so that a slow row can be told
// apart from a long loop.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/interfaces.h"
#include "platform/wav_image.h"
#include "session/loop_image.h"
#include "session/standard_signal.h"

namespace {

using brumvale::Waveform;

class NoSound final : public brumvale::SoundService {
 public:
  void PlayLooped(std::span<const std::uint8_t>) override {}
  void Purge() override {}
};

void Describe(benchmark::State& state, const std::vector<std::uint8_t>& image) {
  const std::optional<brumvale::WavSound> wav = brumvale::ParseWav(image);
  if (!wav) {
    state.SkipWithError("the image is no WAV the sound service plays");
    return;
  }
  const double frames = static_cast<double>(wav->data.size() / wav->FrameBytes());
  state.counters["loop_s"] = frames / wav->sampleRate;
  state.counters["MB"] = static_cast<double>(image.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

// A standard signal at the settings the command line gives it when none are set.
brumvale::StandardSignal Defaults(Waveform waveform) {
  brumvale::StandardSignal signal;
  signal.waveform = waveform;
  signal.from = brumvale::DefaultFrom(waveform);
  signal.to = brumvale::DefaultTo(waveform);
  return signal;
}

void BM_StandardSignal(benchmark::State& state, Waveform waveform, double period) {
  brumvale::StandardSignal signal = Defaults(waveform);
  signal.period = period;
  std::vector<std::uint8_t> image;
  for (auto _ : state) {
    image = brumvale::StandardSignalImage(signal);
    benchmark::DoNotOptimize(image.data());
  }
  Describe(state, image);
}
BENCHMARK_CAPTURE(BM_StandardSignal, reference_pink, Waveform::ReferencePink, 20.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardSignal, band, Waveform::BandNoise, 20.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardSignal, sweep, Waveform::Sweep, 20.0)->Unit(benchmark::kMillisecond);
// The longest loop there is: two minutes.
BENCHMARK_CAPTURE(BM_StandardSignal, sweep_120s, Waveform::Sweep, 120.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardSignal, tones, Waveform::Tones, 20.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardSignal, programme, Waveform::ProgrammeNoise, 20.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardSignal, polarity, Waveform::Polarity, 20.0)
    ->Unit(benchmark::kMillisecond);

// The floors: what the window's Start makes.
void BM_WindowPinkNoise(benchmark::State& state) {
  std::vector<std::uint8_t> image;
  for (auto _ : state) {
    image = brumvale::PinkNoiseLoop();
    benchmark::DoNotOptimize(image.data());
  }
  Describe(state, image);
}
BENCHMARK(BM_WindowPinkNoise)->Unit(benchmark::kMillisecond);

void BM_WindowSine(benchmark::State& state) {
  NoSound sound;
  brumvale::SessionSignal signal;
  signal.waveform = Waveform::Sine;
  signal.frequency = 1000;
  std::vector<std::uint8_t> image;
  for (auto _ : state) {
    image = brumvale::LoopImage(signal, sound);
    benchmark::DoNotOptimize(image.data());
  }
  Describe(state, image);
}
BENCHMARK(BM_WindowSine)->Unit(benchmark::kMillisecond);

}  // namespace
