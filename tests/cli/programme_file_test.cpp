// Burn-in programme files as a user writes them: the steps they expand to, and the first mistake
// named by its line.

#include <string>
#include <vector>

#include <QString>

#include <gtest/gtest.h>

#include "cli/programme_file.h"

namespace brumvale {
namespace {

constexpr int kEnglish = 1033;

// What a step plays, for comparing: its seconds and its waveform's word, or "rest".
std::vector<std::string> Shape(const std::vector<ProgrammeStep>& steps) {
  std::vector<std::string> shape;
  for (const ProgrammeStep& step : steps) {
    shape.push_back(std::to_string(step.seconds) + " " +
                    (step.signal ? WaveformWord(*step.signal->waveform) : "rest"));
  }
  return shape;
}

TEST(ProgrammeFile, StepsExpandWithTheirRepeatsAndKeepTheirSignalsSettings) {
  const ProgrammeFile read = ReadProgramme(QStringLiteral("# an evening of running in\n"
                                                          "\n"
                                                          "20m reference-pink --level -24\n"
                                                          "  10m sweep --from 20 --to 200\n"
                                                          "15m rest\n"
                                                          "repeat 2\n"
                                                          "90s band --channels left\n"
                                                          "2h programme\n"
                                                          "repeat 3\n"),
                                           kEnglish);
  ASSERT_TRUE(read.Read()) << read.errorLine << ": " << read.error.toStdString();
  EXPECT_EQ(Shape(read.steps),
            (std::vector<std::string>{"1200 reference-pink", "600 sweep", "900 rest",
                                      "1200 reference-pink", "600 sweep", "900 rest", "90 band",
                                      "7200 programme", "90 band", "7200 programme", "90 band",
                                      "7200 programme"}));
  EXPECT_EQ(read.steps[0].signal->level, -24.0);
  EXPECT_EQ(read.steps[1].signal->from, 20);
  EXPECT_EQ(read.steps[1].signal->to, 200);
  EXPECT_EQ(read.steps[6].signal->channels, Channels::Left);
  EXPECT_EQ(read.steps[7].line, 8);
  EXPECT_EQ(ProgrammeSeconds(read.steps), 2 * 2700 + 3 * 7290);
  EXPECT_EQ(SoundingSeconds(read.steps), 2 * 1800 + 3 * 7290);
}

TEST(ProgrammeFile, TheFirstMistakeIsNamedByItsLineAndNothingIsRead) {
  const struct {
    const char* text;
    int line;
    const char* reason;
  } cases[] = {
      {"20 pink", 1,
       "not a time: '20' (a whole number of seconds, minutes or hours: 90s, 20m, 2h)"},
      {"1m white\n0m sweep", 2,
       "not a time: '0m' (a whole number of seconds, minutes or hours: 90s, 20m, 2h)"},
      {"1m white\n1.5h sweep", 2,
       "not a time: '1.5h' (a whole number of seconds, minutes or hours: 90s, 20m, 2h)"},
      {"# only\n20m", 2, "a time must be followed by a signal and its options, or by rest"},
      {"5m rest now\n1m pink", 1,
       "a time must be followed by a signal and its options, or by rest"},
      {"1m white\nrepeat 0", 2, "repeat needs a count from 1: repeat 4"},
      {"1m white\nrepeat twice", 2, "repeat needs a count from 1: repeat 4"},
      {"repeat 2\n1m pink", 1, "nothing above to repeat"},
      {"1m white\nrepeat 2\nrepeat 2", 3, "nothing above to repeat"},
      {"1m white\n10m sweep --device hdmi", 2,
       "--device is not an option of a step (--level, --from, --to, --period, --dwell, "
       "--channels, --phase, --frequency)"},
      {"1m white\n10m sweep --timer=5", 2,
       "--timer is not an option of a step (--level, --from, --to, --period, --dwell, "
       "--channels, --phase, --frequency)"},
      // The signal's own settings are checked as the command line checks them.
      {"10m sweep --period 1", 1, "--period '1': Invalid setting! (2 to 120)"},
      {"10m band --dwell 2", 1, "--dwell with --waveform band: does not apply to this signal"},
      {"10m saw", 1,
       "--waveform 'saw': Invalid setting! "
       "(sine|square|triangle|white|pink|reference-pink|band|sweep|tones|programme|polarity)"},
      {"10m white stray", 1, "Unexpected argument 'stray'."},
      {"10m rest\n# nothing else\n\n", 2, "the programme plays no signal"},
      // Every step plays at 48 kHz; the window's pink is a 44.1 kHz recording.
      {"1m white\n10m pink", 2,
       "pink plays its 44.1 kHz recording and a programme plays at 48 kHz: use reference-pink"},
      {"10m PINK --channels left", 1,
       "pink plays its 44.1 kHz recording and a programme plays at 48 kHz: use reference-pink"},
      {"1m sweep\n2m channel-test", 2,
       "the channel test needs someone listening to each channel; it has no place in an "
       "unattended programme"},
  };
  for (const auto& c : cases) {
    const ProgrammeFile read = ReadProgramme(QString::fromUtf8(c.text), kEnglish);
    EXPECT_FALSE(read.Read()) << c.text;
    EXPECT_EQ(read.errorLine, c.line) << c.text;
    EXPECT_EQ(read.error.toStdString(), c.reason) << c.text;
    EXPECT_TRUE(read.steps.empty()) << c.text;
  }
}

}  // namespace
}  // namespace brumvale
