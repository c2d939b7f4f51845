#include "signals/tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "signals/cycle_sine.h"
#include "signals/in_pieces.h"

namespace brumvale::signals {
namespace {

constexpr std::array kCentres{20.0,   25.0,   31.5,   40.0,    50.0,    63.0,    80.0,   100.0,
                              125.0,  160.0,  200.0,  250.0,   315.0,   400.0,   500.0,  630.0,
                              800.0,  1000.0, 1250.0, 1600.0,  2000.0,  2500.0,  3150.0, 4000.0,
                              5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0};

// A tone's time starts half a sample before its first sample, and the fade and the sine are both
// taken at the middle of each sample: so neither end of a tone is a zero sample, and a tone runs
// exactly its dwell and each silence exactly its half second.
double Middle(std::size_t n) { return static_cast<double>(n) + 0.5; }

double FadeGain(std::size_t n, std::size_t fadeSamples) {
  return 0.5 * (1 - std::cos(std::numbers::pi * Middle(n) / static_cast<double>(fadeSamples)));
}

}  // namespace

TonesMaker::TonesMaker(const TonesParams& params) {
  const auto first = std::ranges::lower_bound(kCentres, params.from);
  const auto last = std::ranges::upper_bound(kCentres, params.to);
  if (first >= last) throw std::invalid_argument("no third-octave centre frequency in the range");
  first_ = &*first;
  tones_ = static_cast<std::size_t>(last - first);
  const double dwell = std::clamp(params.dwell, 0.1, 60.0);
  toneSamples_ = static_cast<std::size_t>(std::llround(dwell * kSampleRate));
  // No level makes a tone's peak pass full scale: past -3.01 dBFS its peak stays there.
  amplitude_ = std::min(1.0, LinearOf(params.level) * std::numbers::sqrt2);
  // The fades, the same at each tone's ends: a tone shorter than both fades has them overlap.
  const std::size_t fade = std::min(kFadeSamples, toneSamples_);
  for (std::size_t n = 0; n < fade; ++n) fadeGain_[n] = FadeGain(n, kFadeSamples);
}

void TonesMaker::Fill(std::size_t begin, std::size_t end, float* out) const {
  const std::size_t toneAndGap = toneSamples_ + kGapSamples;
  for (std::size_t at = begin; at < end;) {
    const std::size_t tone = at / toneAndGap;
    const std::size_t from = at - tone * toneAndGap;
    const std::size_t to = std::min(toneAndGap, from + (end - at));
    float* into = out + (at - begin);  // where the tone's sample `from` goes
    const double centre = first_[tone];
    const std::size_t toneTo = std::max(from, std::min(to, toneSamples_));
    for (std::size_t n = from; n < toneTo; ++n) {
      double gain = amplitude_;
      // Each sample of the fades whole, where the fades of a short tone overlap too.
      if (n < kFadeSamples) gain *= fadeGain_[n];
      if (toneSamples_ - 1 - n < kFadeSamples) gain *= fadeGain_[toneSamples_ - 1 - n];
      into[n - from] = static_cast<float>(gain * SineOfCycles(centre * Middle(n) / kSampleRate));
    }
    // The silence after the tone.
    std::fill(into + (toneTo - from), into + (to - from), 0.0f);
    at += to - from;
  }
}

Loop Tones(const TonesParams& params) {
  const TonesMaker maker(params);
  Loop loop(maker.Samples());
  InPieces(loop.size(), kSampleRate, [&](std::size_t begin, std::size_t end) {
    maker.Fill(begin, end, loop.data() + begin);
  });
  return loop;
}

}  // namespace brumvale::signals
