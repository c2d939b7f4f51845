#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace brumvale {
namespace {

using testing::EngineFixture;

// Rows of the 369 × 113 preview: the centre line lies at y = 56.5, which draws on row 56. The
// preview amplitude for 8214 is 8214 × 0.5 × 113 / 32767 = 14.16 pixels, so a positive bar ends
// at 70.66 (row 71) and a negative one at 42.34 (row 42).
constexpr int kCentreRow = 56;
constexpr int kPositiveEnd = 71;
constexpr int kNegativeEnd = 42;

TEST(RenderWave, SineAt1000HzInReversedPhaseGivesTheExpectedFrames) {
  EngineFixture e;
  e.Synthesise(kSine);
  // round(float(32856 × sin(1000 × 6.2831925 × t))), t accumulated in steps of 1/44100.
  const struct { std::size_t frame; int left; int right; } rows[] = {
      {0, 0, 0},
      {1, 4665, -4665},
      {2, 9236, -9236},
      {3, 13620, -13620},
      {11, 32767, -32767},     // clamped peak
      {22, 234, -234},
      {33, -32768, 32767},     // the negative peak reverses to 32767, not to 32768
  };
  for (const auto& row : rows) {
    EXPECT_EQ(e.Sample(row.frame, 0), row.left) << "frame " << row.frame;
    EXPECT_EQ(e.Sample(row.frame, 1), row.right) << "frame " << row.frame;
  }
}

TEST(RenderWave, ReversedPhaseNegatesEveryFrameAndMapsMinus32768To32767) {
  EngineFixture e;
  e.Synthesise(kSine);
  int fullNegative = 0;
  for (std::size_t k = 0; k < e.Frames(); ++k) {
    const int left = e.Sample(k, 0);
    const int expectedRight = left == -32768 ? 32767 : -left;
    ASSERT_EQ(e.Sample(k, 1), expectedRight) << "frame " << k;
    fullNegative += left == -32768;
  }
  EXPECT_GT(fullNegative, 0) << "the sine's peaks are clamped, so -32768 occurs";
}

TEST(RenderWave, ChannelSettingsSilenceOrCopyTheChannels) {
  struct Row {
    const char* name;
    ChannelSettings channels;
    bool leftSilent;
    bool rightSilent;
    bool rightEqualsLeft;
  };
  const Row rows[] = {
      {"left only", {.leftOn = true, .rightOn = false, .reversed = true}, false, true, false},
      {"right only", {.leftOn = false, .rightOn = true, .reversed = true}, true, false, false},
      {"neither", {.leftOn = false, .rightOn = false, .reversed = false}, true, true, true},
      {"both in phase", {.leftOn = true, .rightOn = true, .reversed = false}, false, false, true},
  };
  for (const Row& row : rows) {
    EngineFixture e;
    e.host.channels = row.channels;
    e.Synthesise(kSquare);
    ASSERT_EQ(e.module.WavImage.size(), 176444u) << row.name;
    bool leftSilent = true, rightSilent = true, equal = true;
    for (std::size_t k = 0; k < e.Frames(); ++k) {
      leftSilent &= e.Sample(k, 0) == 0;
      rightSilent &= e.Sample(k, 1) == 0;
      equal &= e.Sample(k, 0) == e.Sample(k, 1);
    }
    EXPECT_EQ(leftSilent, row.leftSilent) << row.name;
    EXPECT_EQ(rightSilent, row.rightSilent) << row.name;
    EXPECT_EQ(equal, row.rightEqualsLeft) << row.name;
  }
}

TEST(RenderWave, SquareIsZeroInItsFirstFrameAndFullScaleAfter) {
  EngineFixture e;
  e.host.channels.reversed = false;
  e.Synthesise(kSquare);
  EXPECT_EQ(e.Sample(0, 0), 0);
  for (std::size_t k = 1; k < e.Frames(); ++k) {
    const int v = e.Sample(k, 0);
    ASSERT_TRUE(v == 32767 || v == -32768) << "frame " << k << " is " << v;
  }
}

TEST(RenderWave, TriangleStartsAtItsClampedPeakAndFallsLinearly) {
  EngineFixture e;
  e.Synthesise(kTriangle);
  const int expected[] = {32767, 29876, 26896, 23916, 20935, 17955, 14975, 11995, 9015, 6035, 3055, 75};
  for (std::size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(e.Sample(k, 0), expected[k]) << k;
  EXPECT_EQ(e.Sample(0, 1), -32767);
}

TEST(RenderWave, NoiseIsNeverClampedAndFreshOnEveryPass) {
  EngineFixture e;
  e.Synthesise(kWhiteNoise);
  const auto first = e.module.WavImage;
  int peak = 0;
  for (std::size_t k = 0; k < e.Frames(); ++k) peak = std::max(peak, std::abs(int{e.Sample(k, 0)}));
  EXPECT_LT(peak, 8214);
  EXPECT_GT(peak, 7500);
  e.Synthesise(kWhiteNoise);
  EXPECT_NE(e.module.WavImage, first);
}

TEST(RenderWave, AmplitudeAboveFullScaleIsClampedBeforeSynthesis) {
  EngineFixture e;
  e.host.channels.reversed = false;
  e.Synthesise(kWhiteNoise, 40000.0f);
  int peak = 0;
  for (std::size_t k = 0; k < e.Frames(); ++k) peak = std::max(peak, std::abs(int{e.Sample(k, 0)}));
  // Unclamped, 40000 × |r1 − r2| would pass 32767 in about 3 % of the frames.
  EXPECT_LE(peak, 32767);
  EXPECT_GT(peak, 30000);
}

TEST(RenderWave, FrameCountIsRoundedFromTheDurationAndNeverZero) {
  const struct { float duration; std::int32_t frames; } rows[] = {
      {1.0f, 44100}, {0.5f, 22050}, {0.00001f, 1}, {0.0f, 1}};
  for (const auto& row : rows) {
    EngineFixture e;
    e.duration = row.duration;
    e.Synthesise(kSine);
    EXPECT_EQ(e.module.FrameCount, row.frames) << row.duration;
    EXPECT_EQ(e.module.WavImage.size(), 44u + 4u * row.frames) << row.duration;
    EXPECT_EQ(e.module.WavHeader.RiffSize, static_cast<std::int32_t>(36 + 4 * row.frames));
  }
}

TEST(RenderWave, SynthesisShowsTheBusyLabelYieldsOnceThenReadsTheSettings) {
  EngineFixture e;
  e.Synthesise(kSine);
  EXPECT_EQ(e.host.events, (std::vector<std::string>{"busy on", "events", "channels", "busy off"}));
  EXPECT_DOUBLE_EQ(e.module.AngularFreq, 1000.0f * 6.2831925);
}

TEST(RenderWave, ChangesMadeDuringTheYieldAreTheOnesSynthesised) {
  EngineFixture e;
  e.host.onDoEvents = [&] {
    e.frequency = 500.0f;
    e.host.channels.leftOn = false;
  };
  e.Synthesise(kSine);
  // 500 Hz: round(float(32856 × sin(500 × 6.2831925 × t))).
  EXPECT_EQ(e.Sample(1, 1), -2339);
  EXPECT_EQ(e.Sample(2, 1), -4665);
  EXPECT_EQ(e.Sample(3, 1), -6968);
  EXPECT_EQ(e.Sample(1, 0), 0);
}

TEST(RenderWave, PreviewOnlyPassDrawsWithoutYieldingOrTouchingTheImage) {
  EngineFixture e;
  e.Synthesise(kSine);
  const auto image = e.module.WavImage;
  e.host.events.clear();
  e.Preview(kSquare);
  EXPECT_TRUE(e.host.events.empty());
  EXPECT_EQ(e.module.WavImage, image);
  EXPECT_DOUBLE_EQ(e.module.AngularFreq, 62.831925);
  EXPECT_EQ(e.module.PicWidth, 369);
  EXPECT_EQ(e.module.PicHeight, 113);
  EXPECT_EQ(e.pic.RefreshCount(), 2);
}

// Which rows of column x hold bar colour.
std::vector<int> BarRows(const RasterCanvas& pic, int x) {
  std::vector<int> rows;
  for (int y = 0; y < pic.Height(); ++y) {
    if (pic.Pixel(x, y) == kPreviewBarColour) rows.push_back(y);
  }
  return rows;
}

std::vector<int> Span(int from, int to) {
  std::vector<int> rows;
  for (int y = from; y <= to; ++y) rows.push_back(y);
  return rows;
}

TEST(RenderWave, SquarePreviewShowsEqualBarsBelowThenAboveTheCentreLine) {
  EngineFixture e;
  e.Preview(kSquare);
  // Column 0 is a zero-length bar; 369 / 10 = 36.9 columns a period.
  EXPECT_TRUE(BarRows(e.pic, 0).empty());
  for (int x : {1, 5, 18, 37}) EXPECT_EQ(BarRows(e.pic, x), Span(kCentreRow + 1, kPositiveEnd)) << x;
  for (int x : {19, 25, 36}) EXPECT_EQ(BarRows(e.pic, x), Span(kNegativeEnd, kCentreRow - 1)) << x;
  for (int x = 0; x < 369; ++x) ASSERT_EQ(e.pic.Pixel(x, kCentreRow), kPreviewCentreColour) << x;
  EXPECT_EQ(e.pic.Pixel(5, 100), 0u);
}

TEST(RenderWave, TrianglePreviewStartsWithAFullBarBelowTheCentre) {
  EngineFixture e;
  e.Preview(kTriangle);
  EXPECT_EQ(BarRows(e.pic, 0), Span(kCentreRow + 1, kPositiveEnd));
}

TEST(RenderWave, EveryPreviewClearsTheOldDrawing) {
  EngineFixture e;
  e.Preview(kSquare);
  ASSERT_EQ(e.pic.Pixel(5, kPositiveEnd), kPreviewBarColour);
  e.Preview(kSine);
  // The sine near x = 5 is below the square's full height.
  EXPECT_EQ(e.pic.Pixel(5, kPositiveEnd), 0u);
}

TEST(RenderWave, NoisePreviewsDifferFromPassToPass) {
  for (std::int32_t kind : {kWhiteNoise, kPinkNoise}) {
    EngineFixture e;
    e.Preview(kind);
    std::vector<std::vector<int>> first;
    for (int x = 0; x < 369; ++x) first.push_back(BarRows(e.pic, x));
    e.Preview(kind);
    std::vector<std::vector<int>> second;
    for (int x = 0; x < 369; ++x) second.push_back(BarRows(e.pic, x));
    EXPECT_NE(first, second) << kind;
  }
}

}  // namespace
}  // namespace brumvale
