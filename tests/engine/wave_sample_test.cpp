#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <set>
#include <string>

#include "engine/wave_sample.h"

namespace brumvale {
namespace {

struct ToneCase {
  const char* name;
  std::int32_t kind;
  double angle;
  std::int32_t gain;
  double expected;  // with amplitude 8214

  friend void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }
};

class WaveSampleTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(WaveSampleTone, GivesTheValueOfTheWaveform) {
  const ToneCase& c = GetParam();
  UniformSource random;
  EXPECT_DOUBLE_EQ(WaveSample(c.kind, 8214.0, c.angle, c.gain, random), c.expected);
}

// P = 3.14159625 is a little above pi, so sin(P) is a tiny negative number.
const double kSinP = std::sin(3.14159625);

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveSampleTone,
    ::testing::Values(
        ToneCase{"sine_at_zero_is_zero", kSine, 0.0, 4, 0.0},
        ToneCase{"square_at_zero_is_zero", kSquare, 0.0, 4, 0.0},
        ToneCase{"triangle_starts_at_its_positive_peak", kTriangle, 0.0, 4, 32856.0},
        ToneCase{"preview_gain_is_one", kTriangle, 0.0, 1, 8214.0},
        ToneCase{"sine_at_a_quarter_period", kSine, std::numbers::pi / 2, 4, 32856.0},
        ToneCase{"sine_at_half_of_P_period", kSine, 3.14159625, 4, kSinP * 8214.0 * 4},
        ToneCase{"square_is_negative_at_P", kSquare, 3.14159625, 4, -32856.0},
        ToneCase{"triangle_is_at_its_negative_peak_at_P", kTriangle, 3.14159625, 4, -32856.0},
        ToneCase{"triangle_crosses_zero_a_quarter_in", kTriangle, 6.2831925 / 4, 1, 0.0},
        ToneCase{"triangle_repeats_after_2P", kTriangle, 6.2831925 * 3, 4, 32856.0},
        ToneCase{"square_positive_in_first_half", kSquare, 1.0, 1, 8214.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveSample, TrianglePeriodIs2PWhileTheSineDriftsAgainstIt) {
  UniformSource random;
  const double theta = 1.2345;
  EXPECT_NEAR(WaveSample(kTriangle, 8214.0, theta, 4, random),
              WaveSample(kTriangle, 8214.0, theta + 6.2831925, 4, random), 1e-9);
  EXPECT_NE(WaveSample(kSine, 8214.0, theta, 4, random),
            WaveSample(kSine, 8214.0, theta + 6.2831925, 4, random));
}

TEST(WaveSample, NoiseStaysStrictlyWithinTheAmplitudeIgnoresGainAndVaries) {
  for (std::int32_t kind : {kWhiteNoise, kPinkNoise}) {
    UniformSource random;
    std::set<double> seen;
    double lowest = 0.0;
    double highest = 0.0;
    for (int i = 0; i < 20000; ++i) {
      const double v = WaveSample(kind, 8214.0, 0.0, 4, random);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
      seen.insert(v);
    }
    EXPECT_GT(lowest, -8214.0);
    EXPECT_LT(highest, 8214.0);
    EXPECT_LT(lowest, -7000.0) << "the gain of 4 must not apply, but the full range is used";
    EXPECT_GT(highest, 7000.0);
    EXPECT_GT(seen.size(), 19000u);
  }
}

TEST(UniformSource, DrawsFloatsInTheHalfOpenUnitInterval) {
  UniformSource random;
  float lowest = 1.0f;
  float highest = 0.0f;
  for (int i = 0; i < 200000; ++i) {
    const float r = random.Next();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_LT(lowest, 0.001f);
  EXPECT_GT(highest, 0.999f);
}

}  // namespace
}  // namespace brumvale
