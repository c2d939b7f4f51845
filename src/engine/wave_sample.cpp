#include "engine/wave_sample.h"

#include <cmath>

namespace brumvale {
namespace {

double Sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

}  // namespace

double WaveSample(std::int32_t kind, double amplitude, double angle, std::int32_t gain,
                  UniformSource& random) {
  switch (kind) {
    case kSine:
      return std::sin(angle) * amplitude * gain;
    case kSquare:
      return Sign(std::sin(angle)) * amplitude * gain;
    case kTriangle: {
      const double n = std::floor(angle / kPeriod);
      const double phase = (angle - 2 * n * kHalfPeriod) / 2 / kHalfPeriod;
      return (std::fabs(phase - 0.5) * 4 - 1) * amplitude * gain;
    }
    case kWhiteNoise:
    case kPinkNoise: {
      const float r1 = random.Next();
      const float r2 = random.Next();
      return (static_cast<double>(r1) - r2) * amplitude;
    }
    default:
      return 0.0;
  }
}

}  // namespace brumvale
