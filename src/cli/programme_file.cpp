#include "cli/programme_file.h"

#include <algorithm>
#include <array>

#include <QRegularExpression>
#include <QStringList>

#include "platform/string_table.h"
#include "platform/text_ids.h"

namespace brumvale {
namespace {

using namespace text;

// The options a step may give its signal; the run's own (device, volume, timer ...) belong to the
// whole programme.
constexpr std::array<const char*, 8> kStepOptions = {
    "--level", "--from", "--to", "--period", "--dwell", "--channels", "--phase", "--frequency"};

// 90s, 20m, 2h: whole seconds, minutes or hours, at least one second.
std::optional<long long> Seconds(const QString& word) {
  static const QRegularExpression kTime(QStringLiteral("^([0-9]{1,6})([smh])$"));
  const QRegularExpressionMatch match = kTime.match(word);
  if (!match.hasMatch()) return std::nullopt;
  const long long count = match.captured(1).toLongLong();
  const long long unit = match.captured(2) == u's' ? 1 : match.captured(2) == u'm' ? 60 : 3600;
  if (count == 0) return std::nullopt;
  return count * unit;
}

}  // namespace

ProgrammeFile ReadProgramme(const QString& text, int language) {
  ProgrammeFile read;
  const auto fail = [&](int line, const QString& reason) {
    ProgrammeFile failed;
    failed.errorLine = line;
    failed.error = reason;
    return failed;
  };
  std::size_t blockStart = 0;  // the first step a repeat repeats
  int lastLine = 1;            // the last line that says anything
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const QString line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    lastLine = number;
    if (line.startsWith(u'#')) continue;
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
    if (words[0] == QLatin1String("repeat")) {
      bool ok = false;
      const int count = words.size() == 2 ? words[1].toInt(&ok) : 0;
      if (!ok || count < 1 || count > 100000) {
        return fail(number, LoadResString(kProgrammeRepeatCount, language));
      }
      if (blockStart == read.steps.size()) {
        return fail(number, LoadResString(kProgrammeNothingToRepeat, language));
      }
      const std::vector<ProgrammeStep> block(read.steps.begin() + static_cast<long>(blockStart),
                                             read.steps.end());
      for (int n = 1; n < count; ++n)
        read.steps.insert(read.steps.end(), block.begin(), block.end());
      blockStart = read.steps.size();
      continue;
    }
    const std::optional<long long> seconds = Seconds(words[0]);
    if (!seconds) return fail(number, LoadResString(kProgrammeNotATime, language).arg(words[0]));
    if (words.size() < 2) return fail(number, LoadResString(kProgrammeNoSignal, language));
    ProgrammeStep step{*seconds, std::nullopt, number};
    if (words[1] == QLatin1String("rest")) {
      if (words.size() > 2) return fail(number, LoadResString(kProgrammeNoSignal, language));
      read.steps.push_back(step);
      continue;
    }
    // A programme's steps play as float loops at 48 kHz, which the window's pink recording is
    // not; the channel test waits on a listener, whom an unattended programme does not have.
    const std::optional<Waveform> named = WaveformNamed(words[1].toLower().toStdString());
    if (named == Waveform::PinkNoise) {
      return fail(number, LoadResString(kProgrammeNoPink, language));
    }
    if (named == Waveform::ChannelTest) {
      return fail(number, LoadResString(kProgrammeNoChannelTest, language));
    }
    // An option is a dash or two and a letter (-24 is a level's value), written either way.
    static const QRegularExpression kOption(QStringLiteral("^--?([A-Za-z][A-Za-z-]*)"));
    for (qsizetype w = 2; w < words.size(); ++w) {
      const QRegularExpressionMatch option = kOption.match(words[w]);
      if (!option.hasMatch()) continue;
      const QString name = QLatin1String("--") + option.captured(1);
      if (std::none_of(kStepOptions.begin(), kStepOptions.end(),
                       [&](const char* allowed) { return name == QLatin1String(allowed); })) {
        return fail(number, LoadResString(kProgrammeNotAStepOption, language).arg(name));
      }
    }
    // The signal and its options, checked as the command line checks them.
    const CommandLine signal =
        ParseCommandLine(QStringList{QStringLiteral("brumvale"), QStringLiteral("--no-window"),
                                     QStringLiteral("--waveform"), words[1]} +
                             words.mid(2),
                         language);
    if (signal.outcome != CommandLine::Outcome::PlayWithoutWindow) {
      return fail(number, signal.text.section(QStringLiteral(": "), 1).trimmed());
    }
    step.signal = signal.presets;
    read.steps.push_back(step);
  }
  if (SoundingSeconds(read.steps) == 0) {
    return fail(lastLine, LoadResString(kProgrammeSilent, language));
  }
  return read;
}

long long ProgrammeSeconds(const std::vector<ProgrammeStep>& steps) {
  long long total = 0;
  for (const ProgrammeStep& step : steps) total += step.seconds;
  return total;
}

long long SoundingSeconds(const std::vector<ProgrammeStep>& steps) {
  long long total = 0;
  for (const ProgrammeStep& step : steps) {
    if (step.signal) total += step.seconds;
  }
  return total;
}

}  // namespace brumvale
