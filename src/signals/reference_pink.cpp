#include "signals/reference_pink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace brumvale::signals {
namespace {

// The generator's numbers, as the standard publishes them for 48 kHz and a period of 2^19.
constexpr std::uint32_t kMultiplier = 1664525;
constexpr std::uint32_t kStep = 52737;
constexpr std::uint32_t kMask = kReferencePinkFrames - 1;
constexpr double kHighPassHz = 10;
constexpr double kLowPassHz = 22400;
constexpr double kPeakDbfs = -9.5;

// Sine and cosine of 22.5 degrees, where the poles of a 4th-order Butterworth sit, and the Q of
// its two sections, each to the digits the standard gives them: its samples are ours only if
// its arithmetic is.
constexpr double kSin22 = 0.3826835;
constexpr double kCos22 = 0.9238795;
constexpr double kQ1 = 1.306563;
constexpr double kQ2 = 0.541196;

// Direct form II, in double precision as the standard's own transcription computes.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double w1 = 0, w2 = 0;

  double operator()(double in) {
    const double w = in - a1 * w1 - a2 * w2;
    const double out = b0 * w + b1 * w1 + b2 * w2;
    w2 = w1;
    w1 = w;
    return out;
  }
};

// Matched z: one pole pair of the Butterworth high-pass at angle `sine`/`cosine` from the
// negative real axis mapped by z = exp(sT), both zeros at DC, unity gain at the Nyquist
// frequency.
Biquad HighPassSection(double sine, double cosine) {
  const double w0t = 2 * std::numbers::pi * kHighPassHz / kSampleRate;
  const double a1 = -2 * std::exp(-sine * w0t) * std::cos(cosine * w0t);
  const double a2 = std::exp(-2 * sine * w0t);
  const double b0 = (1 - a1 + a2) / 4;
  return {b0, -2 * b0, b0, a1, a2};
}

// Bilinear transform with the cut-off pre-warped; `q` picks the Butterworth section.
Biquad LowPassSection(double q) {
  const double k = std::tan(std::numbers::pi * kLowPassHz / kSampleRate);
  const double k2 = k * k;
  const double norm = k2 + k / q + 1;
  const double b0 = k2 / norm;
  return {b0, 2 * b0, b0, 2 * (k2 - 1) / norm, (k2 - k / q + 1) / norm};
}

// Pinks white noise: five one-pole low-passes in parallel, with a direct and a one-sample
// delayed path for the top octaves, their gains scaled so that the band-limited result lands on
// the standard's level.
class PinkingFilter {
 public:
  double operator()(double white) {
    // Summed in the standard's order, so that even the last bit of a sample is the same.
    double sum = 0;
    for (std::size_t i = 0; i < kSections; ++i) {
      state_[i] = kPoles[i] * state_[i] + kGains[i] * white;
      sum += state_[i];
    }
    sum += delayed_;
    sum += kDirectGain * white;
    delayed_ = kDelayedGain * white;
    return sum;
  }

 private:
  static constexpr std::size_t kSections = 5;
  static constexpr double kPoles[kSections] = {0.9994551, 0.9969859, 0.9844470, 0.9161757,
                                               0.6563399};
  static constexpr double kGains[kSections] = {0.00198166688621989, 0.00263702334184061,
                                               0.00643213710202331, 0.01438952538362820,
                                               0.02698408541064610};
  static constexpr double kDirectGain = 0.0342675832159306;
  static constexpr double kDelayedGain = 0.0088766118009356;
  double state_[kSections] = {};
  double delayed_ = 0;
};

}  // namespace

Loop ReferencePinkAsGenerated() {
  Biquad filters[] = {HighPassSection(kSin22, kCos22), HighPassSection(kCos22, kSin22),
                      LowPassSection(kQ1), LowPassSection(kQ2)};
  PinkingFilter pinking;
  const double limit = LinearOf(kPeakDbfs);
  const double scale = 2.0 / kMask;
  std::uint32_t x = 0;
  // Unsigned arithmetic wraps modulo 2^32, which keeps the low 19 bits the standard's
  // arbitrary-precision modulo keeps.
  const auto next = [&] {
    x = (kMultiplier * x + kStep) & kMask;
    double sample = pinking(x * scale - 1);
    for (Biquad& filter : filters) sample = filter(sample);
    return std::clamp(sample, -limit, limit);
  };

  // The period before the loop only settles the filters: the slowest (the pinking's first
  // section, and the high-pass) decay by e in about 2,000 samples, so after 2^19 nothing of
  // their start remains and the period after it repeats itself.
  for (std::size_t n = 0; n < kReferencePinkFrames; ++n) next();
  Loop loop(kReferencePinkFrames);
  for (float& sample : loop) sample = static_cast<float>(next());
  return loop;
}

Loop ReferencePink(double level) {
  Loop loop = ReferencePinkAsGenerated();
  SetRmsLevel(loop, level);
  return loop;
}

}  // namespace brumvale::signals
