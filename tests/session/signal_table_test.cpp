// The table of signals measured on what its renderers make: at each signal's highest level no
// sample passes full scale and the level is the one asked for, so the limit comes from the
// signal's real crest factor; and the tones' ranges are refused exactly where no tone can be made.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/interface_language.h"
#include "platform/string_table.h"
#include "platform/wav_image.h"
#include "session/signal_table.h"
#include "signals/signal_loop.h"
#include "signals/tones.h"

namespace brumvale {
namespace {

// The first channel of an image, on the scale where 1.0 is full scale.
std::vector<double> FirstChannel(const std::vector<std::uint8_t>& image) {
  const std::optional<WavSound> wav = ParseWav(image);
  if (!wav) return {};
  std::vector<double> samples;
  const std::size_t frames = wav->data.size() / wav->FrameBytes();
  samples.reserve(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* at = wav->data.data() + f * wav->FrameBytes();
    if (wav->format == WavSampleFormat::Float32) {
      float s = 0;
      std::memcpy(&s, at, 4);
      samples.push_back(s);
    } else {
      std::int16_t s = 0;
      std::memcpy(&s, at, 2);
      samples.push_back(s / 32768.0);
    }
  }
  return samples;
}

double PeakOf(const std::vector<double>& samples) {
  double peak = 0;
  for (const double s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

double RmsOf(const std::vector<double>& samples) {
  double sum = 0;
  for (const double s : samples) sum += s * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

double Db(double value) { return 20 * std::log10(value); }

TEST(SignalTable, HoldsEveryWaveformInOrderWithItsNamesInEachLanguage) {
  ASSERT_EQ(SignalTable().size(), kSignalDescriptions.size());
  for (std::size_t i = 0; i < SignalTable().size(); ++i) {
    const SignalEntry& entry = SignalTable()[i];
    SCOPED_TRACE(entry->word);
    EXPECT_EQ(static_cast<std::size_t>(OptionIndexOf(entry->waveform)), i);
    EXPECT_EQ(&SignalOf(entry->waveform), &entry);
    EXPECT_EQ(WaveformNamed(entry->word), entry->waveform);
    EXPECT_NE(entry.render, nullptr);
    EXPECT_LE(entry->defaultLevel, entry->highestLevel);
    EXPECT_LE(entry->highestLevel, kLevelCeiling);
    const QString english = LoadResString(entry.nameId, kLangEnglish);
    EXPECT_FALSE(english.isEmpty());
    for (const int language : {kLangSimplifiedChinese, kLangTraditionalChinese}) {
      const QString name = LoadResString(entry.nameId, language);
      EXPECT_FALSE(name.isEmpty());
      EXPECT_NE(name, english) << language;
    }
  }
}

// The settings each signal is measured over: its default, and the corners of its ranges.
std::vector<StandardSignal> SettingsOf(const SignalDescription& signal) {
  StandardSignal base;
  base.waveform = signal.waveform;
  base.level = signal.highestLevel;
  base.from = static_cast<int>(signal.defaultFrom);
  base.to = static_cast<int>(signal.defaultTo);
  std::vector<StandardSignal> settings = {base};
  const auto add = [&](int from, int to, double seconds) {
    StandardSignal s = base;
    s.from = from;
    s.to = to;
    s.period = std::max(seconds, kPeriodRange.lowest);
    s.dwell = seconds;
    settings.push_back(s);
  };
  if (signal.waveform == Waveform::BandNoise) {
    // Bands an octave apart from the lowest edge, and the edge itself: the band noise's peaks
    // depend on its band.
    std::vector<int> edges;
    for (double edge = signal.band.lowest; edge < signal.band.highest; edge *= 2) {
      edges.push_back(static_cast<int>(edge));
    }
    edges.push_back(static_cast<int>(signal.band.highest));
    for (std::size_t a = 0; a < edges.size(); ++a) {
      for (std::size_t b = a + 1; b < edges.size(); ++b) add(edges[a], edges[b], 0);
    }
  } else if (signal.Takes(Setting::From)) {
    const int lowest = static_cast<int>(signal.band.lowest);
    const int highest = static_cast<int>(signal.band.highest);
    add(lowest, lowest + 1, 2);
    add(highest - 1, highest, 2);
    add(lowest, highest, 0.1);
    add(1000, 1001, 2);
  }
  return settings;
}

TEST(SignalTable, AtItsHighestLevelEachSignalStaysWithinFullScaleAtTheLevelAskedFor) {
  for (const SignalEntry& entry : SignalTable()) {
    const SignalDescription& signal = *entry;
    if (!signal.Takes(Setting::Level)) continue;
    SCOPED_TRACE(signal.word);
    double loudest = 0;
    for (const StandardSignal& settings : SettingsOf(signal)) {
      SCOPED_TRACE(std::to_string(settings.from) + "-" + std::to_string(settings.to));
      const std::vector<double> samples = FirstChannel(SignalImage(settings));
      ASSERT_FALSE(samples.empty());
      const double peak = PeakOf(samples);
      EXPECT_LE(peak, 1.0) << "past full scale";
      loudest = std::max(loudest, peak);
      // Neither lowered nor clipped to stay there: the level is the one asked for.
      if (signal.levelKind == LevelKind::Peak) {
        EXPECT_NEAR(Db(peak), settings.level, 0.01);
      } else if (!signal.thirdOctaves) {
        EXPECT_NEAR(Db(RmsOf(samples)), settings.level, 0.05);
      }
    }
    // Where the peaks set the limit, it is theirs: no lower than they need.
    if (signal.highestLevel < kLevelCeiling) {
      EXPECT_GT(Db(loudest), -2.0) << "the limit is lower than the peaks need";
    }
  }
}

// The window's five play at a level in a programme's steps only, as 48 kHz float loops.
TEST(SignalTable, AtItsHighestLevelEachOfTheWindowsSignalsStaysWithinFullScale) {
  for (const Waveform waveform : kWaveforms) {
    const SignalDescription& signal = Describe(waveform);
    SCOPED_TRACE(signal.word);
    StandardSignal settings;
    settings.waveform = waveform;
    settings.level = signal.highestLevel;
    const std::vector<double> samples = FirstChannel(SignalImage(settings, {.atLevel = true}));
    ASSERT_FALSE(samples.empty());
    EXPECT_LE(PeakOf(samples), 1.0) << "past full scale";
    EXPECT_NEAR(Db(RmsOf(samples)), signal.highestLevel, 0.05);
  }
}

TEST(SignalTable, TonesRangesAreRefusedExactlyWhereNoToneCanBeMade) {
  const Waveform tones = Waveform::Tones;
  ASSERT_TRUE(Describe(tones).thirdOctaves);
  std::vector<std::pair<int, int>> ranges = {{21, 24}, {16001, 19999}, {20, 20000}, {24, 26}};
  for (const double centre : kThirdOctaveCentres) {
    const int c = static_cast<int>(centre);
    ranges.push_back({c, c + 1});
    ranges.push_back({c - 1, c});
    ranges.push_back({c + 1, c + 2});
  }
  for (const auto& [from, to] : ranges) {
    SCOPED_TRACE(std::to_string(from) + "-" + std::to_string(to));
    bool made = true;
    try {
      signals::Tones(
          {.from = static_cast<double>(from), .to = static_cast<double>(to), .dwell = 0.1});
    } catch (const std::invalid_argument&) {
      made = false;
    }
    EXPECT_EQ(HoldsThirdOctaveCentre(from, to), made);
  }
}

TEST(SignalTable, TonesGrowInOrderIntoTheImageTheirRendererMakesWhole) {
  // Only the tones, whose loop takes up to 720 MB, are heard while they are made.
  for (const SignalEntry& entry : SignalTable()) {
    EXPECT_EQ(entry.grow != nullptr, entry->waveform == Waveform::Tones) << entry->word;
  }
  struct Case {
    StandardSignal signal;
  };
  const std::vector<Case> cases = {
      // 31 tones of 3 s: the default, in stretches of eight seconds that end inside tones and
      // silences alike.
      {{.waveform = Waveform::Tones, .to = 20000}},
      // Shorter than one stretch, on the left alone.
      {{.waveform = Waveform::Tones, .from = 1000, .to = 1000, .dwell = 0.1, .right = false}},
      // Reversed phase, at the lowest level.
      {{.waveform = Waveform::Tones,
        .level = -60,
        .from = 50,
        .to = 400,
        .dwell = 1.37,
        .reversedPhase = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal.from) + "-" + std::to_string(c.signal.to) + " Hz, " +
                 std::to_string(c.signal.dwell) + " s");
    // What the mono loop, placed, makes in one go.
    const std::vector<std::uint8_t> whole =
        signals::FloatWavImage(signals::Tones({.from = static_cast<double>(c.signal.from),
                                               .to = static_cast<double>(c.signal.to),
                                               .dwell = c.signal.dwell,
                                               .level = c.signal.level}),
                               {c.signal.left, c.signal.right, c.signal.reversedPhase});

    const std::unique_ptr<ImageMaker> maker = SignalOf(Waveform::Tones).grow(c.signal);
    const std::shared_ptr<GrowingImage> image = maker->Image();
    ASSERT_EQ(image->Bytes().size(), whole.size());
    std::size_t ready = image->Ready();
    // The header is there before any data: a player learns the loop's length from it.
    ASSERT_TRUE(ParseWav(image->Bytes()));
    EXPECT_TRUE(std::equal(image->Bytes().begin(), image->Bytes().begin() + ready, whole.begin()));
    bool more = true;
    while (more) {
      more = maker->MakeMore();
      ASSERT_GT(image->Ready(), ready) << "a stretch made nothing";
      ready = image->Ready();
      ASSERT_EQ(more, !image->Complete());
    }
    EXPECT_TRUE(std::equal(image->Bytes().begin(), image->Bytes().end(), whole.begin()))
        << "not the image made whole";
    EXPECT_EQ(SignalImage(c.signal), whole) << "the renderer differs";
  }
}

}  // namespace
}  // namespace brumvale
