// A programme's steps as the plan renders them, measured on their images: every step at its RMS
// level, the window's waveforms as the standard signals, and the window's pink recording at the
// programme's 48 kHz with its spectrum and its seam kept. No server.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "measure.h"
#include "platform/wav_image.h"
#include "session/loop_image.h"
#include "session/programme_plan.h"

namespace brumvale {
namespace {

constexpr int kEnglish = 1033;

// An image's channels as float samples, each on its own; empty where it is not a 48 kHz stereo
// float image.
std::vector<signals::Loop> Channels(const std::vector<std::uint8_t>& image) {
  const std::optional<WavSound> wav = ParseWav(image);
  if (!wav || wav->format != WavSampleFormat::Float32 || wav->channels != 2 ||
      wav->sampleRate != kProgrammeRate) {
    return {};
  }
  const std::size_t frames = wav->data.size() / wav->FrameBytes();
  std::vector<signals::Loop> channels(2, signals::Loop(frames));
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < 2; ++c) {
      std::memcpy(&channels[c][f], wav->data.data() + (2 * f + c) * 4, 4);
    }
  }
  return channels;
}

double Peak(const signals::Loop& loop) {
  double peak = 0;
  for (const float s : loop) peak = std::max(peak, static_cast<double>(std::abs(s)));
  return peak;
}

// The share of a loop's power in [low, high) Hz, its loop `rate` samples a second.
double ShareBetween(const std::vector<double>& power, std::size_t length, double rate, double low,
                    double high) {
  double band = 0;
  double all = 0;
  for (std::size_t k = 1; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * rate / static_cast<double>(length);
    all += power[k];
    if (f >= low && f < high) band += power[k];
  }
  return band / all;
}

class ProgrammePlanImages : public ::testing::Test {
 protected:
  ProgrammePlan Plan(const QByteArray& text, std::optional<double> level,
                     PlanImages images = PlanImages::Whole) {
    QFile file(dir_.filePath(QStringLiteral("steps.txt")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    LoadedProgramme programme = LoadProgramme(file.fileName(), level, kEnglish);
    EXPECT_TRUE(programme.Loaded()) << programme.error.toStdString();
    return PlanProgramme(std::move(programme), images);
  }
  QTemporaryDir dir_;
};

TEST_F(ProgrammePlanImages, EveryStepPlaysAtItsRmsLevelOnItsChannelsWithinFullScale) {
  const QByteArray text =
      "1m reference-pink\n"
      "1m sine --frequency 440\n"
      "1m square --frequency 100 --channels left\n"
      "1m triangle --level -30\n"
      "1m white --channels right\n"
      "1m pink\n"
      "1m sine --level -6\n"
      "1m white --level -8\n";
  const struct {
    const char* what;
    std::optional<double> level;  // --level
    std::vector<double> levels;   // each step's
  } cases[] = {
      {"at the default level", std::nullopt, {-21.5, -21.5, -21.5, -30, -21.5, -21.5, -6, -8}},
      {"shifted by --level", -33.5, {-33.5, -33.5, -33.5, -42, -33.5, -33.5, -18, -20}},
  };
  // Which channels sound, and whether the right is the left inverted.
  const struct {
    bool left;
    bool right;
    bool reversed;
  } placed[] = {{true, true, false}, {true, true, true},   {true, false, false},
                {true, true, true},  {false, true, false}, {true, true, false},
                {true, true, true},  {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgrammePlan plan = Plan(text, c.level);
    ASSERT_EQ(plan.steps.size(), c.levels.size());
    for (std::size_t s = 0; s < plan.steps.size(); ++s) {
      SCOPED_TRACE("step " + std::to_string(s + 1));
      ASSERT_TRUE(plan.steps[s].image);
      const std::vector<signals::Loop> channels = Channels(*plan.steps[s].image);
      ASSERT_EQ(channels.size(), 2u) << "not a 48 kHz stereo float image";
      const bool sounds[] = {placed[s].left, placed[s].right};
      for (std::size_t ch = 0; ch < 2; ++ch) {
        if (!sounds[ch]) {
          EXPECT_EQ(Peak(channels[ch]), 0) << "channel " << ch;
          continue;
        }
        EXPECT_NEAR(signals::DecibelsOf(signals::RmsOf(channels[ch])), c.levels[s], 0.1)
            << "channel " << ch;
        EXPECT_LT(Peak(channels[ch]), 1.0) << "channel " << ch;
      }
      if (placed[s].left && placed[s].right && s != 5) {
        const float sign = placed[s].reversed ? -1.0f : 1.0f;
        for (std::size_t f = 0; f < channels[0].size(); f += 997) {
          ASSERT_EQ(channels[1][f], sign * channels[0][f]) << "frame " << f;
        }
      }
    }
  }
}

// What --resume says where the programme is not the one the record's run played: the file
// changed, or the --level it played at, or that it played without one.
TEST_F(ProgrammePlanImages, AResumeSaysWhatDiffersFromTheRunItWouldContinue) {
  const QString file = dir_.filePath(QStringLiteral("evening.txt"));
  const QString record = dir_.filePath(QStringLiteral("burn-in.tsv"));
  const auto played = [&](const QByteArray& text, std::optional<double> level) {
    QFile programme(file);
    EXPECT_TRUE(programme.open(QIODevice::WriteOnly));
    programme.write(text);
    programme.close();
    RecordLine line;
    line.session = QStringLiteral("0123456789abcdef");
    line.start = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    line.end = line.start.addSecs(60);
    line.seconds = 60;
    line.device = QStringLiteral("null");
    line.description = QStringLiteral("Null Output");
    line.programme = ProgrammePlace{file, LoadProgramme(file, level, kEnglish).fingerprint, 1, 60};
    QFile lines(record);
    EXPECT_TRUE(lines.open(QIODevice::WriteOnly));
    lines.write(FormatRecordLine(line) + '\n');
  };
  const QByteArray text = "20m reference-pink\n5m rest\n";
  const struct {
    const char* what;
    std::optional<double> playedAt;
    QByteArray textNow;
    std::optional<double> resumedAt;
    QString said;  // empty: it resumes
  } cases[] = {
      {"the same file at the same level", -24, text, -24, {}},
      {"the same file without a level", std::nullopt, text, std::nullopt, {}},
      {"resumed without the level it played at", -24, text, std::nullopt,
       file + QStringLiteral(" played at --level -24: go on with it by giving --resume --level "
                             "-24.")},
      {"resumed at another level", -20.5, text, -24,
       file + QStringLiteral(" played at --level -20.5: go on with it by giving --resume --level "
                             "-20.5.")},
      {"resumed at a level it played without", std::nullopt, text, -30,
       file + QStringLiteral(" played without --level: go on with it by giving --resume without "
                             "--level.")},
      {"a file changed since", -24, text + "# a note\n", -24,
       file + QStringLiteral(" has changed since the run --resume would continue; start it anew "
                             "with --programme.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    played(text, c.playedAt);
    QFile programme(file);
    ASSERT_TRUE(programme.open(QIODevice::WriteOnly));
    programme.write(c.textNow);
    programme.close();
    Presets presets;
    presets.resume = true;
    presets.level = c.resumedAt;
    const ProgrammeStart start = StartProgramme(presets, record, kEnglish);
    EXPECT_EQ(start.plan.has_value(), c.said.isEmpty());
    EXPECT_EQ(start.status, c.said.isEmpty() ? 0 : kUsageError);
    if (!c.said.isEmpty()) {
      EXPECT_EQ(start.message.toStdString(), c.said.toStdString());
    }
  }
}

TEST(ProgrammePinkNoise, KeepsTheRecordingsSpectrumAndLoopsWithoutASeamAtTheProgrammesRate) {
  const std::optional<WavSound> recording = [] {
    static const std::vector<std::uint8_t> image = PinkNoiseLoop();
    return ParseWav(image);
  }();
  ASSERT_TRUE(recording);
  const std::size_t recorded = recording->data.size() / recording->FrameBytes();
  SessionSignal pink;
  pink.waveform = Waveform::PinkNoise;
  const std::vector<signals::Loop> channels = Channels(ProgrammeLoopImage(pink, -24));
  ASSERT_EQ(channels.size(), 2u);
  // The same length of time, to a frame.
  EXPECT_NEAR(static_cast<double>(channels[0].size()),
              static_cast<double>(recorded) * kProgrammeRate / recording->sampleRate, 0.5);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    signals::Loop original(recorded);
    for (std::size_t f = 0; f < recorded; ++f) {
      const std::size_t at = (f * 2 + ch) * 2;
      original[f] = static_cast<float>(static_cast<std::int16_t>(recording->data[at] |
                                                                 recording->data[at + 1] << 8)) /
                    32768.0f;
    }
    const signals::Loop& loop = channels[ch];
    EXPECT_NEAR(signals::DecibelsOf(signals::RmsOf(loop)), -24, 0.3);
    // Its peaks stay within full scale at the most a programme plays it at.
    EXPECT_LT(Peak(loop) * signals::LinearOf(-13 - (-24)), 1.0);
    // The spectrum, a third of an octave at a time, as the recording's.
    const std::vector<double> heard = signals::PowerSpectrum(loop);
    const std::vector<double> was = signals::PowerSpectrum(original);
    for (const double centre : signals::kThirdOctaveCentres) {
      if (centre < 20) continue;
      const double low = centre / std::pow(2.0, 1.0 / 6);
      const double high = centre * std::pow(2.0, 1.0 / 6);
      EXPECT_NEAR(10 * std::log10(ShareBetween(heard, loop.size(), kProgrammeRate, low, high)),
                  10 * std::log10(ShareBetween(was, recorded, recording->sampleRate, low, high)),
                  0.05)
          << centre << " Hz";
    }
    // A step at the seam would spread over every frequency, above the recording's band too: as
    // a loop it holds none there, and the seam is no larger a step than those inside it.
    EXPECT_LT(ShareBetween(heard, loop.size(), kProgrammeRate, 22100, 24000), 1e-9);
    double largest = 0;
    for (std::size_t n = 0; n + 1 < loop.size(); ++n)
      largest = std::max(largest, signals::Step(loop, n));
    EXPECT_LE(signals::Step(loop, loop.size() - 1), largest);
  }
}

TEST_F(ProgrammePlanImages, TonesStepsAreMadeWhileHeardOneImageForEachOfTheirSignals) {
  const QByteArray text =
      "10m tones --dwell 2\n"
      "1m reference-pink\n"
      "10m tones --dwell 2\n"
      "10m tones --dwell 1 --level -30\n";
  const ProgrammePlan whole = Plan(text, std::nullopt);
  const ProgrammePlan growing = Plan(text, std::nullopt, PlanImages::Growing);
  EXPECT_TRUE(whole.makers.empty());
  ASSERT_EQ(growing.makers.size(), 2u) << "one maker for each tones signal";
  ASSERT_EQ(growing.steps.size(), whole.steps.size());
  EXPECT_EQ(growing.steps[0].growing, growing.steps[2].growing);
  EXPECT_EQ(growing.steps[0].growing, growing.makers[0]->Image());
  EXPECT_EQ(growing.steps[3].growing, growing.makers[1]->Image());
  // Reference pink is made whole in either plan.
  ASSERT_TRUE(growing.steps[1].image);
  EXPECT_FALSE(growing.steps[1].growing);
  EXPECT_EQ(*growing.steps[1].image, *whole.steps[1].image);
  for (const std::shared_ptr<ImageMaker>& maker : growing.makers) {
    while (maker->MakeMore()) {
    }
  }
  for (const std::size_t step : {0u, 3u}) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(growing.steps[step].image);
    ASSERT_TRUE(growing.steps[step].growing && growing.steps[step].growing->Complete());
    const std::span<const std::uint8_t> made = growing.steps[step].growing->Bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(made.begin(), made.end()), *whole.steps[step].image)
        << "not the image made whole";
    EXPECT_EQ(growing.steps[step].frames, whole.steps[step].frames);
  }
}

}  // namespace
}  // namespace brumvale
