#include "cli/command_line.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

#include "cli/programme.h"
#include "cli/terminal_columns.h"

#include "platform/app_identity.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"

namespace brumvale {
namespace {

using namespace text;

// The values of --action in the order of the timer's options.
constexpr std::array<const char*, 3> kActionNames = {"stop", "exit", "shutdown"};
// The values of --channels in the order of Channels, and of --phase.
constexpr std::array<const char*, 3> kChannelNames = {"both", "left", "right"};
constexpr std::array<const char*, 2> kPhaseNames = {"same", "reversed"};

constexpr int kLowestFrequency = 20;
constexpr int kHighestFrequency = 20000;
constexpr int kLongestMinutes = 32767;
constexpr int kLowestVolumeDb = -60;
constexpr int kLongestWaitSeconds = 86400;

// The standard signals' settings.
constexpr double kLowestLevel = -60;
constexpr double kHighestLevel = -6;
constexpr int kLowestBandEdge = 10;
constexpr int kHighestBandEdge = 22400;
constexpr double kShortestPeriod = 2;
constexpr double kLongestPeriod = 120;
constexpr double kShortestDwell = 0.1;
constexpr double kLongestDwell = 60;
constexpr int kMostRounds = 100000;

constexpr std::int16_t kShutdownAction = 2;

// Qt's window-system options, which the application object reads and takes out of the
// arguments; the command line lets them through.
constexpr std::array<const char*, 12> kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array<const char*, 2> kQtSwitches = {"reverse", "widgetcount"};

template <std::size_t N>
QString Alternatives(const std::array<const char*, N>& names) {
  QStringList list;
  for (const char* name : names) list << QString::fromLatin1(name);
  return list.join(u'|');
}

template <std::size_t N>
std::optional<std::int16_t> IndexOfName(const std::array<const char*, N>& names,
                                        const QString& value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
      return static_cast<std::int16_t>(i);
    }
  }
  return std::nullopt;
}

// A number of plain decimal digits from `low` to `high`.
std::optional<int> WholeNumber(const QString& text, int low, int high) {
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

// The About text's line after the program's name and version describes the program.
QString Description(int language) {
  const QStringList lines = LoadResString(kAboutText, language).split(QStringLiteral("*R"));
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].startsWith(QLatin1String(kApplicationName))) return lines[i + 1];
  }
  return {};
}

QString Words(int firstId, int count, int language) {
  QStringList words;
  for (int id = firstId; id < firstId + count; ++id) words << LoadResString(id, language);
  return words.join(QStringLiteral(", "));
}

// One line, whatever the arguments it quotes hold.
QString OneLine(QString text) {
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control) c = u'?';
  }
  return text + u'\n';
}

// A decimal number as a person types it (-12, -20.5, 0.5) from `low` to `high`.
std::optional<double> Decimal(const QString& text, double low, double high) {
  static const QRegularExpression kDecimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
  if (!kDecimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  // "-0" reads back as 0 wherever it is written.
  return value == 0 ? 0.0 : value;
}

// The signals --waveform takes from `first` up to `end`, in Waveform's order: the window's five
// (0 to 5), and the standard signals after them (5 to kWaveformOptionCount).
constexpr std::size_t kWindowWaveformCount = kWaveforms.size();

QString WaveformWords(std::size_t first, std::size_t end) {
  QStringList words;
  for (std::size_t i = first; i < end; ++i) words << QLatin1String(kSignalWords[i]);
  return words.join(u'|');
}

// Their names in the string table, for the help.
QString WaveformNames(std::size_t first, std::size_t end, int language) {
  QStringList names;
  for (std::size_t i = first; i < end; ++i) {
    names << LoadResString(SignalNameId(static_cast<int>(i)), language);
  }
  return names.join(QStringLiteral(", "));
}

// The help's columns: the option's names on a line of their own, its description below them,
// broken at blanks only, so that a Chinese description stays whole where it has none.
constexpr int kHelpWidth = 79;
const QString kNamesIndent = QStringLiteral("  ");
const QString kDescriptionIndent = QStringLiteral("        ");

QString Wrapped(const QString& text) {
  QString wrapped;
  QString line;
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    if (!line.isEmpty() && TerminalColumns(kDescriptionIndent + line + u' ' + word) > kHelpWidth) {
      wrapped += kDescriptionIndent + line + u'\n';
      line.clear();
    }
    line += line.isEmpty() ? word : u' ' + word;
  }
  if (!line.isEmpty()) wrapped += kDescriptionIndent + line + u'\n';
  return wrapped;
}

QString HelpLines(const QCommandLineOption& option) {
  QStringList names;
  for (const QString& name : option.names()) {
    names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
  }
  QString line = kNamesIndent + names.join(QStringLiteral(", "));
  if (!option.valueName().isEmpty()) line += QStringLiteral(" <%1>").arg(option.valueName());
  return line + u'\n' + Wrapped(option.description());
}

// Why QCommandLineParser refused the arguments, other than an unknown option: an option that
// takes a value comes last without one, or a switch is given one (--start=yes). The arguments
// are walked as the parser walks them with single-dash words read as long options; like its
// own error text, the last such fault is the one named.
QString ValueFault(const QStringList& arguments,
                   const std::vector<const QCommandLineOption*>& options, int language) {
  const auto find = [&](const QString& name) -> const QCommandLineOption* {
    for (const QCommandLineOption* option : options) {
      if (option->names().contains(name)) return option;
    }
    return nullptr;
  };
  QString fault;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) break;
    const qsizetype dashes = argument.startsWith(QLatin1String("--")) ? 2 : 1;
    if (!argument.startsWith(u'-') || argument.size() <= dashes) continue;
    const qsizetype assign = argument.indexOf(u'=');
    const QCommandLineOption* option = find(argument.mid(dashes).section(u'=', 0, 0));
    if (option == nullptr) continue;
    if (option->valueName().isEmpty()) {
      if (assign >= 0) fault = LoadResString(kUnexpectedValue, language).arg(argument.left(assign));
    } else if (assign < 0 && ++i == arguments.size()) {
      fault = LoadResString(kMissingValue, language).arg(argument);
    }
  }
  return fault;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments, int language) {
  const QString program = ProgramName(arguments);
  auto fail = [&](const QString& message) {
    return CommandLine{
        CommandLine::Outcome::Fail, {}, OneLine(program + QLatin1String(": ") + message)};
  };
  auto invalid = [&](const QString& option, const QString& value, const QString& allowed) {
    return fail(QStringLiteral("--%1 '%2': %3 (%4)")
                    .arg(option, value, LoadResString(kInvalidSetting, language), allowed));
  };
  // "--timer needs --action <stop|exit|shutdown>", "--write with --start: ..."
  auto needs = [&](const QString& option, const QString& other) {
    return fail(LoadResString(kOptionNeedsOption, language).arg(option, other));
  };
  auto conflict = [&](const QString& option, const QString& other, int reason) {
    return fail(LoadResString(kOptionWithOption, language)
                    .arg(option, other, LoadResString(reason, language)));
  };

  // The window's waveforms, and every one --waveform takes.
  const QString windowWaveforms = WaveformWords(0, kWindowWaveformCount);
  const QString waveforms = WaveformWords(0, kWaveformOptionCount);
  const QString actions = Alternatives(kActionNames);
  const QString channelNames = Alternatives(kChannelNames);
  const QString phaseNames = Alternatives(kPhaseNames);
  const QString frequencies = QStringLiteral("%1-%2").arg(kLowestFrequency).arg(kHighestFrequency);
  const QString minutes = QStringLiteral("1-%1").arg(kLongestMinutes);
  const QString volumes =
      LoadResString(kRangeTo, language).arg(QString::number(kLowestVolumeDb), QStringLiteral("0")) +
      QLatin1String(" dB");
  const QString waits = QStringLiteral("0-%1").arg(kLongestWaitSeconds);
  const QString minutesValue = LoadResString(kMinutesValue, language);
  const QString fileValue = LoadResString(kFileValue, language);
  const QString deviceValue = LoadResString(kDeviceNameValue, language);
  const QString secondsValue = LoadResString(kSecondsValue, language);
  const QString layoutNames = Alternatives(kLayoutNames);

  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                LoadResString(kHelpHelp, language));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   LoadResString(kVersionHelp, language));
  const QCommandLineOption history(QStringLiteral("history"),
                                   LoadResString(kHistoryHelp, language));
  const QCommandLineOption listDevices(QStringLiteral("list-devices"),
                                       LoadResString(kListDevicesHelp, language));
  const QCommandLineOption waveform(QStringLiteral("waveform"),
                                    LoadResString(kWaveformWord, language) + QLatin1String(": ") +
                                        WaveformNames(0, kWindowWaveformCount, language),
                                    windowWaveforms);
  // The same option's other values, on a help line of their own: the window does not play them.
  const QCommandLineOption standardWaveform(
      QStringLiteral("waveform"),
      LoadResString(kStandardSignalsHelp, language)
          .arg(WaveformNames(kWindowWaveformCount, kWaveformOptionCount, language)),
      WaveformWords(kWindowWaveformCount, kWaveformOptionCount));
  const QCommandLineOption frequency(QStringLiteral("frequency"),
                                     LoadResString(kFrequencyWord, language) + QLatin1String(": ") +
                                         frequencies + QLatin1String(" Hz"),
                                     QStringLiteral("Hz"));
  const QCommandLineOption start(QStringLiteral("start"), LoadResString(kStartWord, language));
  const QCommandLineOption noWindow(QStringLiteral("no-window"),
                                    LoadResString(kNoWindowHelp, language));
  const QCommandLineOption timer(QStringLiteral("timer"),
                                 LoadResString(kTimerPrompt, language) + u' ' + minutes,
                                 minutesValue);
  const QCommandLineOption action(
      QStringLiteral("action"),
      LoadResString(kTimerPickAction, language) + QLatin1String(": ") +
          Words(kFirstActionName, static_cast<int>(kActionNames.size()), language),
      actions);
  const QCommandLineOption channels(QStringLiteral("channels"),
                                    LoadResString(kChannelsHelp, language), channelNames);
  const QCommandLineOption phase(QStringLiteral("phase"), LoadResString(kPhaseHelp, language),
                                 phaseNames);
  const QCommandLineOption device(QStringLiteral("device"), LoadResString(kDeviceHelp, language),
                                  deviceValue);
  const QCommandLineOption volume(QStringLiteral("volume"), LoadResString(kVolumeHelp, language),
                                  QStringLiteral("dB"));
  const QCommandLineOption wait(QStringLiteral("wait"), LoadResString(kWaitHelp, language),
                                secondsValue);
  const QCommandLineOption write(QStringLiteral("write"), LoadResString(kWriteHelp, language),
                                 fileValue);
  const QCommandLineOption level(QStringLiteral("level"), LoadResString(kLevelHelp, language),
                                 QStringLiteral("dBFS"));
  const QCommandLineOption from(QStringLiteral("from"), LoadResString(kFromHelp, language),
                                QStringLiteral("Hz"));
  const QCommandLineOption to(QStringLiteral("to"), LoadResString(kToHelp, language),
                              QStringLiteral("Hz"));
  const QCommandLineOption period(QStringLiteral("period"), LoadResString(kPeriodHelp, language),
                                  secondsValue);
  const QCommandLineOption dwell(QStringLiteral("dwell"), LoadResString(kDwellHelp, language),
                                 secondsValue);
  const QCommandLineOption channelTest(QStringLiteral("channel-test"),
                                       LoadResString(kChannelTestHelp, language));
  const QCommandLineOption rounds(QStringLiteral("rounds"), LoadResString(kRoundsHelp, language),
                                  LoadResString(kNumberValue, language));
  const QCommandLineOption layout(QStringLiteral("layout"), LoadResString(kLayoutHelp, language),
                                  layoutNames);
  const QCommandLineOption programme(QStringLiteral("programme"),
                                     LoadResString(kProgrammeHelp, language)
                                         .arg(BuiltInProgrammeNames().join(QStringLiteral(", "))),
                                     LoadResString(kProgrammeValue, language));
  const QCommandLineOption resume(QStringLiteral("resume"), LoadResString(kResumeHelp, language));

  // In the help's order.
  const std::vector<const QCommandLineOption*> ours = {
      &help,   &version,   &history,     &listDevices, &waveform, &frequency, &channels,
      &phase,  &start,     &timer,       &action,      &noWindow, &device,    &volume,
      &wait,   &programme, &resume,      &write,       &level,    &from,      &to,
      &period, &dwell,     &channelTest, &rounds,      &layout};
  std::vector<QCommandLineOption> qtOptions;
  for (const char* name : kQtOptionsWithValue) {
    qtOptions.emplace_back(QString::fromLatin1(name), QString(), QStringLiteral("value"));
  }
  for (const char* name : kQtSwitches) qtOptions.emplace_back(QString::fromLatin1(name));

  QCommandLineParser parser;
  // Qt's own options are written with one dash (-platform xcb); ours may be too.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  std::vector<const QCommandLineOption*> all = ours;
  for (const QCommandLineOption* option : ours) parser.addOption(*option);
  for (const QCommandLineOption& option : qtOptions) {
    parser.addOption(option);
    all.push_back(&option);
  }

  if (!parser.parse(arguments)) {
    // Qt's own error texts are English whatever the language: ours name the same faults.
    const QString fault = ValueFault(arguments, all, language);
    if (!fault.isEmpty()) return fail(fault);
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1) return fail(LoadResString(kUnknownOption, language).arg(unknown[0]));
    if (unknown.size() > 1) {
      return fail(LoadResString(kUnknownOptions, language).arg(unknown.join(QStringLiteral(", "))));
    }
    return fail(parser.errorText());
  }
  if (!parser.positionalArguments().isEmpty()) {
    return fail(
        LoadResString(kUnexpectedArgument, language).arg(parser.positionalArguments().front()));
  }

  if (parser.isSet(help)) {
    QString text = LoadResString(kUsageLine, language).arg(program) + u'\n';
    const QString description = Description(language);
    if (!description.isEmpty()) text += description + u'\n';
    text += u'\n' + LoadResString(kOptionsHeading, language) + u'\n';
    for (const QCommandLineOption* option : ours) {
      text += HelpLines(*option);
      if (option == &write) text += HelpLines(standardWaveform);
    }
    text += QStringLiteral(
                "\n%1\n  %2 --waveform pink --start --timer 480 --action exit\n"
                "\n%3\n  %2 --waveform square --frequency 440 --channels left "
                "--write square-440-left.wav\n"
                "\n%4\n  %2 --no-window --waveform sweep --from 40 --to 80 "
                "--period 60\n"
                "\n%5\n  %2 --no-window --programme headphones\n")
                .arg(LoadResString(kBurnInExample, language), program,
                     LoadResString(kWriteExample, language), LoadResString(kSweepExample, language),
                     LoadResString(kProgrammeExample, language));
    return {CommandLine::Outcome::PrintHelp, {}, text};
  }
  if (parser.isSet(version)) {
    return {CommandLine::Outcome::PrintVersion,
            {},
            QLatin1String(kApplicationName) + u' ' + VersionText() + u'\n'};
  }
  if (parser.isSet(history)) return {CommandLine::Outcome::PrintHistory, {}, {}};
  if (parser.isSet(listDevices)) return {CommandLine::Outcome::ListDevices, {}, {}};
  if (parser.isSet(programme) && parser.value(programme) == QLatin1String("list")) {
    return {CommandLine::Outcome::ListProgrammes, {}, ProgrammeListText(language)};
  }

  // A programme plays its own signals for its own length, so it takes only what concerns the
  // whole run: the device, the volume, the wait, and --level, which shifts its levels.
  const bool programmeRun = parser.isSet(programme) || parser.isSet(resume);
  if (programmeRun) {
    const QString named =
        parser.isSet(programme) ? QStringLiteral("--programme") : QStringLiteral("--resume");
    for (const QCommandLineOption* option : {&timer, &action}) {
      if (parser.isSet(*option)) {
        return conflict(named, QLatin1String("--") + option->names().front(),
                        kProgrammeHasItsLength);
      }
    }
    for (const QCommandLineOption* option :
         {&waveform, &frequency, &from, &to, &period, &dwell, &channels, &phase, &channelTest,
          &rounds, &layout, &write, &start}) {
      if (parser.isSet(*option)) {
        return conflict(named, QLatin1String("--") + option->names().front(),
                        kProgrammeSetsSignals);
      }
    }
    if (!parser.isSet(noWindow)) return needs(named, QStringLiteral("--no-window"));
    if (parser.isSet(programme) && parser.value(programme).isEmpty()) {
      return invalid(QStringLiteral("programme"), parser.value(programme),
                     LoadResString(kProgrammeValue, language));
    }
  }

  Presets presets;
  if (parser.isSet(waveform)) {
    const std::optional<Waveform> named =
        WaveformNamed(parser.value(waveform).toLower().toStdString());
    if (named && *named != Waveform::ChannelTest) presets.waveform = named;
    if (!presets.waveform) {
      // Where the window would play it, only the window's own.
      const bool window = !parser.isSet(noWindow) && !parser.isSet(write);
      return invalid(QStringLiteral("waveform"), parser.value(waveform),
                     window ? windowWaveforms : waveforms);
    }
  }
  if (parser.isSet(channelTest)) {
    if (parser.isSet(waveform)) {
      return conflict(QStringLiteral("--channel-test"), QStringLiteral("--waveform"),
                      kNotForThisSignal);
    }
    presets.waveform = Waveform::ChannelTest;
  }
  // What the options name the signal by in their messages.
  const Waveform signal = presets.waveform.value_or(Waveform::Sine);
  const QString signalOption = signal == Waveform::ChannelTest
                                   ? QStringLiteral("--channel-test")
                                   : QStringLiteral("--waveform ") + WaveformWord(signal);
  const bool standard = !IsWindowWaveform(signal) && signal != Waveform::ChannelTest;
  const bool range = FrequencyKindOf(signal) == FrequencyKind::Range;
  const std::pair<const QCommandLineOption*, bool> uses[] = {
      {&frequency, IsWindowWaveform(signal)},
      {&level, standard || programmeRun},
      {&from, range},
      {&to, range},
      {&period, signal == Waveform::Sweep},
      {&dwell, signal == Waveform::Tones},
      {&channels, signal != Waveform::ChannelTest},
      {&phase, signal != Waveform::ChannelTest},
      {&timer, signal != Waveform::ChannelTest},
      {&action, signal != Waveform::ChannelTest},
      {&rounds, signal == Waveform::ChannelTest},
      {&layout, signal == Waveform::ChannelTest},
  };
  for (const auto& [option, used] : uses) {
    if (parser.isSet(*option) && !used) {
      return conflict(QLatin1String("--") + option->names().front(), signalOption,
                      kNotForThisSignal);
    }
  }
  if (parser.isSet(level)) {
    presets.level = Decimal(parser.value(level), kLowestLevel, kHighestLevel);
    if (!presets.level) {
      return invalid(QStringLiteral("level"), parser.value(level),
                     LoadResString(kRangeTo, language)
                             .arg(QString::number(kLowestLevel), QString::number(kHighestLevel)) +
                         QLatin1String(" dBFS"));
    }
  }
  // Band noise reaches to the standard pink noise's band limits; the sweep and the tones keep
  // to the audible band, as the frequency slider does.
  const int lowest = signal == Waveform::BandNoise ? kLowestBandEdge : kLowestFrequency;
  const int highest = signal == Waveform::BandNoise ? kHighestBandEdge : kHighestFrequency;
  const QString edges = QStringLiteral("%1-%2").arg(lowest).arg(highest);
  for (const auto& [option, value] : {std::pair{&from, &presets.from}, {&to, &presets.to}}) {
    if (!parser.isSet(*option)) continue;
    *value = WholeNumber(parser.value(*option), lowest, highest);
    if (!*value) return invalid(option->names().front(), parser.value(*option), edges);
  }
  if (range) {
    const int defaultTo = signal == Waveform::BandNoise ? 200 : kHighestFrequency;
    if (presets.from.value_or(kLowestFrequency) >= presets.to.value_or(defaultTo)) {
      return fail(LoadResString(kFromBelowTo, language));
    }
  }
  const std::pair<const QCommandLineOption*, std::pair<double, double>> seconds[] = {
      {&period, {kShortestPeriod, kLongestPeriod}}, {&dwell, {kShortestDwell, kLongestDwell}}};
  for (const auto& [option, bounds] : seconds) {
    if (!parser.isSet(*option)) continue;
    const std::optional<double> value = Decimal(parser.value(*option), bounds.first, bounds.second);
    if (!value) {
      return invalid(option->names().front(), parser.value(*option),
                     LoadResString(kRangeTo, language)
                         .arg(QString::number(bounds.first), QString::number(bounds.second)));
    }
    (option == &period ? presets.period : presets.dwell) = value;
  }
  if (parser.isSet(rounds)) {
    presets.rounds = WholeNumber(parser.value(rounds), 0, kMostRounds);
    if (!presets.rounds) {
      return invalid(QStringLiteral("rounds"), parser.value(rounds),
                     QStringLiteral("0-%1").arg(kMostRounds));
    }
  }
  if (parser.isSet(layout)) {
    const std::optional<std::int16_t> index = IndexOfName(kLayoutNames, parser.value(layout));
    if (!index) return invalid(QStringLiteral("layout"), parser.value(layout), layoutNames);
    presets.layout = static_cast<Layout>(*index);
  }
  if (parser.isSet(frequency)) {
    presets.frequency = WholeNumber(parser.value(frequency), kLowestFrequency, kHighestFrequency);
    if (!presets.frequency) {
      return invalid(QStringLiteral("frequency"), parser.value(frequency), frequencies);
    }
  }
  if (parser.isSet(channels)) {
    const std::optional<std::int16_t> index = IndexOfName(kChannelNames, parser.value(channels));
    if (!index) return invalid(QStringLiteral("channels"), parser.value(channels), channelNames);
    presets.channels = static_cast<Channels>(*index);
  }
  if (parser.isSet(phase)) {
    const std::optional<std::int16_t> index = IndexOfName(kPhaseNames, parser.value(phase));
    if (!index) return invalid(QStringLiteral("phase"), parser.value(phase), phaseNames);
    presets.reversedPhase = *index == 1;
  }
  if (parser.isSet(device)) {
    if (parser.value(device).isEmpty()) {
      return invalid(QStringLiteral("device"), parser.value(device), deviceValue);
    }
    presets.device = parser.value(device);
  }
  if (parser.isSet(volume)) {
    presets.volumeDb = Decimal(parser.value(volume), kLowestVolumeDb, 0);
    if (!presets.volumeDb) return invalid(QStringLiteral("volume"), parser.value(volume), volumes);
  }
  if (parser.isSet(wait)) {
    presets.waitSeconds = WholeNumber(parser.value(wait), 0, kLongestWaitSeconds);
    if (!presets.waitSeconds) return invalid(QStringLiteral("wait"), parser.value(wait), waits);
  }
  if (parser.isSet(write)) {
    // Named before the timer's own faults: with --write it has no business being there at all.
    for (const QCommandLineOption* playing :
         {&noWindow, &start, &timer, &action, &device, &volume, &wait, &rounds}) {
      if (parser.isSet(*playing)) {
        return conflict(QStringLiteral("--write"), QLatin1String("--") + playing->names().front(),
                        kWriteOnlyWrites);
      }
    }
    if (parser.value(write).isEmpty()) {
      return invalid(QStringLiteral("write"), parser.value(write), fileValue);
    }
    // Without a device to take its channels from, a channel test is written for a layout.
    if (signal == Waveform::ChannelTest && !presets.layout) {
      return needs(QStringLiteral("--channel-test --write"),
                   QStringLiteral("--layout <%1>").arg(layoutNames));
    }
    CommandLine result{CommandLine::Outcome::WriteSignal, presets, {}};
    result.file = parser.value(write);
    return result;
  }
  if (parser.isSet(timer) != parser.isSet(action)) {
    if (parser.isSet(timer)) {
      return needs(QStringLiteral("--timer"), QStringLiteral("--action <%1>").arg(actions));
    }
    return needs(QStringLiteral("--action"), QStringLiteral("--timer <%1>").arg(minutesValue));
  }
  if (parser.isSet(timer)) {
    const std::optional<int> length = WholeNumber(parser.value(timer), 1, kLongestMinutes);
    if (!length) return invalid(QStringLiteral("timer"), parser.value(timer), minutes);
    const std::optional<std::int16_t> index = IndexOfName(kActionNames, parser.value(action));
    if (!index) return invalid(QStringLiteral("action"), parser.value(action), actions);
    presets.timer = TimerPreset{*index, static_cast<std::int16_t>(*length)};
  }
  presets.start = parser.isSet(start);
  // A channel test plays on the device's own channels.
  if (parser.isSet(layout)) return needs(QStringLiteral("--layout"), QStringLiteral("--write"));
  if (!parser.isSet(noWindow) && !IsWindowWaveform(signal)) {
    return fail(signalOption + QLatin1String(": ") + LoadResString(kWindowPlaysFive, language));
  }
  if (!parser.isSet(noWindow)) {
    // The window plays on the device and at the volume the desktop has, and needs the server
    // as it comes and goes.
    for (const QCommandLineOption* windowless : {&device, &volume, &wait}) {
      if (parser.isSet(*windowless)) {
        return needs(QLatin1String("--") + windowless->names().front(),
                     QStringLiteral("--no-window"));
      }
    }
    return {CommandLine::Outcome::OpenWindow, presets, {}};
  }
  if (presets.timer && presets.timer->action == kShutdownAction) {
    return conflict(QStringLiteral("--action '%1'").arg(parser.value(action)),
                    QStringLiteral("--no-window"), kShutdownNeedsWindow);
  }
  if (parser.isSet(programme)) presets.programme = parser.value(programme);
  presets.resume = parser.isSet(resume);
  return {CommandLine::Outcome::PlayWithoutWindow, presets, {}};
}

QStringList ArgumentList(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString ProgramName(const QStringList& arguments) {
  const QString fileName =
      arguments.isEmpty() ? QString() : QFileInfo(arguments.front()).fileName();
  return fileName.isEmpty() ? QStringLiteral("brumvale") : fileName;
}

int PrintCommandLineOutcome(const CommandLine& commandLine) {
  const bool failed = commandLine.outcome == CommandLine::Outcome::Fail;
  std::FILE* stream = failed ? stderr : stdout;
  std::fputs(commandLine.text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
  return failed ? kUsageError : 0;
}

}  // namespace brumvale
