#pragma once

#include <array>
#include <cstddef>

#include "signals/signal_loop.h"

namespace brumvale::signals {

// Sine tones, one after another, on the third-octave centre frequencies of ISO 266 (20, 25,
// 31.5 … 16,000, 20,000 Hz, the preferred numbers themselves), each followed by half a second
// of silence; the loop ends in the silence after the last tone, so its seam is silent too.
struct TonesParams {
  // The tones played are the centre frequencies from `from` to `to` in Hz, both inclusive.
  double from = 20;
  double to = 20000;
  // Length of each tone in seconds, its fades included, clamped to 0.1 … 60.
  double dwell = 3;
  // RMS level in dBFS of each tone's steady part, between its fades.
  double level = -21.5;
};

// Each tone fades in and out over 10 ms (raised cosine), so that it neither starts nor stops
// with a click. Throws std::invalid_argument when no centre frequency lies in `from` … `to`.
Loop Tones(const TonesParams& params);

// The same loop, any stretch of it at a time: for a loop of minutes that is heard while the rest
// of it is made. Every sample is the one Tones gives, wherever the stretches begin.
class TonesMaker {
 public:
  // Throws as Tones does.
  explicit TonesMaker(const TonesParams& params);
  std::size_t Samples() const { return tones_ * (toneSamples_ + kGapSamples); }
  // The loop's samples `begin` … `end` - 1, written at `out`.
  void Fill(std::size_t begin, std::size_t end, float* out) const;

 private:
  static constexpr std::size_t kFadeSamples = kSampleRate / 100;
  static constexpr std::size_t kGapSamples = kSampleRate / 2;
  const double* first_ = nullptr;  // the first tone's centre; the others follow it
  std::size_t tones_ = 0;
  std::size_t toneSamples_ = 0;
  double amplitude_ = 0;
  std::array<double, kFadeSamples> fadeGain_{};
};

}  // namespace brumvale::signals
