#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "signals/programme_noise.h"
#include "signals/reference_pink.h"
#include "signals/signal_loop.h"

#include "measure.h"

namespace brumvale::signals {
namespace {

double PeakOf(const Loop& loop) {
  double peak = 0;
  for (const float s : loop) peak = std::max(peak, static_cast<double>(std::abs(s)));
  return peak;
}

double LargestStepInside(const Loop& loop) {
  double step = 0;
  for (std::size_t n = 0; n + 1 < loop.size(); ++n) step = std::max(step, Step(loop, n));
  return step;
}

// The power of the third-octave band around `centre` in dB, relative to the whole loop's.
double ThirdOctaveDb(const std::vector<double>& power, std::size_t length, double centre) {
  return 10 * std::log10(PowerBetween(power, length, centre * std::pow(2.0, -1.0 / 6),
                                      centre * std::pow(2.0, 1.0 / 6)) /
                         PowerBetween(power, length, 0, kSampleRate));
}

// The spread in dB of the third-octave bands with centres from `lowest` to `highest` Hz.
double ThirdOctaveSpreadDb(const Loop& loop, double lowest, double highest) {
  const std::vector<double> power = PowerSpectrum(loop);
  std::vector<double> levels;
  for (const double centre : kThirdOctaveCentres) {
    if (centre >= lowest && centre <= highest) {
      levels.push_back(ThirdOctaveDb(power, loop.size(), centre));
    }
  }
  const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
  return *high - *low;
}

// ---- Reference pink ----------------------------------------------------------------------------

const Loop& AsGenerated() {
  static const Loop loop = ReferencePinkAsGenerated();
  return loop;
}

// On the scale where a full-scale sine reads 0 dB, as the standard states its level.
double AesDecibelsOf(double rms) { return DecibelsOf(rms * std::numbers::sqrt2); }

TEST(ReferencePink, AsGeneratedHasTheStandardsLengthLevelAndPeak) {
  const Loop& loop = AsGenerated();
  EXPECT_EQ(loop.size(), std::size_t{1} << 19);
  EXPECT_NEAR(AesDecibelsOf(RmsOf(loop)), -18.5, 0.1) << "the standard's nominal level";
  EXPECT_NEAR(DecibelsOf(RmsOf(loop)), -21.5, 0.1);
  const auto limit = static_cast<float>(LinearOf(-9.5));
  EXPECT_LE(PeakOf(loop), limit);
}

// Figures of the Python transcription distributed with the standard, found by running its
// arithmetic once over the same two periods (in double precision; ours rounds each sample to
// float at the end): it reports "RMS (dB) = -18.48" on the AES scale, puts 7 samples of its
// output period on the limit, and begins and goes on as below. The test needs no Python.
TEST(ReferencePink, AsGeneratedMatchesTheStandardsOwnTranscription) {
  const Loop& loop = AsGenerated();
  ASSERT_EQ(loop.size(), std::size_t{1} << 19);
  EXPECT_NEAR(AesDecibelsOf(RmsOf(loop)), -18.48, 0.005);
  const auto limit = static_cast<float>(LinearOf(-9.5));
  EXPECT_EQ(std::count_if(loop.begin(), loop.end(), [&](float s) { return std::abs(s) == limit; }),
            7);
  const std::pair<std::size_t, double> samples[] = {
      {0, -0.20861937063298164},     {1, -0.23654412883254267},      {2, -0.25264665261453734},
      {3, -0.17931641472924975},     {4, -0.10004171208383776},      {5, -0.06133509471721411},
      {1000, 0.2062291724255344},    {100000, -0.11208561852069482}, {262144, 0.014966596720442364},
      {524287, -0.2003882622279447},
  };
  for (const auto& [n, expected] : samples) {
    EXPECT_NEAR(loop[n], expected, 1e-7) << "sample " << n;
  }
}

TEST(ReferencePink, IsPinkFrom20HzTo16kHz) {
  EXPECT_LE(ThirdOctaveSpreadDb(AsGenerated(), 20, 16000), 1.0);
}

TEST(ReferencePink, FallsAwayBelow10HzAndAbove22k4Hz) {
  const Loop& loop = AsGenerated();
  const std::vector<double> power = PowerSpectrum(loop);
  // An octave below the high-pass, 4th order: 24 dB down.
  EXPECT_LE(ThirdOctaveDb(power, loop.size(), 5), ThirdOctaveDb(power, loop.size(), 1000) - 20);
  // Between the low-pass and the Nyquist frequency, against an equally wide band inside.
  EXPECT_LE(10 * std::log10(PowerBetween(power, loop.size(), 23000, 24000) /
                            PowerBetween(power, loop.size(), 15000, 16000)),
            -20);
}

TEST(ReferencePink, SeamStepsNoMoreThanTheLargestStepInside) {
  const Loop& loop = AsGenerated();
  EXPECT_LE(Step(loop, loop.size() - 1), LargestStepInside(loop));
}

TEST(ReferencePink, ScalesTheGeneratedLoopToTheLevelAsked) {
  const struct {
    const char* name;
    Loop loop;
    double level;
  } rows[] = {
      {"TheStandardsLevelByDefault", ReferencePink(), -21.5},
      {"Louder", ReferencePink(-12), -12},
      {"Quieter", ReferencePink(-40), -40},
  };
  const Loop& generated = AsGenerated();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.loop.size(), generated.size());
    EXPECT_NEAR(DecibelsOf(RmsOf(row.loop)), row.level, 0.01);
    const double gain = LinearOf(row.level) / RmsOf(generated);
    for (const std::size_t n : {std::size_t{0}, std::size_t{12345}, generated.size() - 1}) {
      EXPECT_NEAR(row.loop[n], generated[n] * gain, 1e-6 * gain) << "sample " << n;
    }
  }
}

// ---- Programme noise ---------------------------------------------------------------------------

struct ProgrammeRow {
  const char* name;
  double level;
  std::uint32_t seed;
};

const ProgrammeRow kProgrammes[] = {
    {"TheDefaultLevelAndSeed", -21.5, 1},
    {"LouderWithAnotherSeed", -12, 7},
    {"QuieterWithALargeSeed", -30, 4000000000u},
};

// Each loop takes a tenth of a second or so to make: made once for all the tests.
const Loop& Programme(const ProgrammeRow& row) {
  static std::map<const ProgrammeRow*, Loop> loops;
  auto [at, made] = loops.try_emplace(&row);
  if (made) at->second = ProgrammeNoise(row.level, row.seed);
  return at->second;
}

TEST(ProgrammeNoise, LastsOneLoopAtItsRmsLevelWithACrestFactorOfTwo) {
  for (const auto& row : kProgrammes) {
    SCOPED_TRACE(row.name);
    const Loop& loop = Programme(row);
    EXPECT_EQ(loop.size(), std::size_t{1} << 19);
    EXPECT_NEAR(DecibelsOf(RmsOf(loop)), row.level, 0.1);
    EXPECT_NEAR(DecibelsOf(PeakOf(loop) / RmsOf(loop)), 6.02, 0.2);
  }
}

TEST(ProgrammeNoise, IsPinkFrom50HzTo6k3Hz) {
  for (const auto& row : kProgrammes) {
    SCOPED_TRACE(row.name);
    EXPECT_LE(ThirdOctaveSpreadDb(Programme(row), 50, 6300), 1.0);
  }
}

TEST(ProgrammeNoise, HoldsUnderOnePercentOfItsPowerOutside20HzTo16kHz) {
  for (const auto& row : kProgrammes) {
    SCOPED_TRACE(row.name);
    const Loop& loop = Programme(row);
    const std::vector<double> power = PowerSpectrum(loop);
    const double outside = PowerBetween(power, loop.size(), 0, 20) +
                           PowerBetween(power, loop.size(), 16000, kSampleRate);
    EXPECT_LT(outside / PowerBetween(power, loop.size(), 0, kSampleRate), 0.01);
  }
}

TEST(ProgrammeNoise, SeamStepsNoMoreThanTheLargestStepInside) {
  for (const auto& row : kProgrammes) {
    SCOPED_TRACE(row.name);
    const Loop& loop = Programme(row);
    EXPECT_LE(Step(loop, loop.size() - 1), LargestStepInside(loop));
  }
}

TEST(ProgrammeNoise, SameSeedGivesTheSameSamplesAndAnotherSeedOthers) {
  const Loop& loop = Programme(kProgrammes[0]);
  EXPECT_EQ(ProgrammeNoise(kProgrammes[0].level, kProgrammes[0].seed), loop);
  const Loop reseeded = ProgrammeNoise(kProgrammes[0].level, kProgrammes[0].seed + 1);
  ASSERT_EQ(reseeded.size(), loop.size());
  EXPECT_NE(reseeded, loop);
}

}  // namespace
}  // namespace brumvale::signals
