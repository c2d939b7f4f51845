#include "windowless/signal_file.h"

#include <array>
#include <cstdio>

#include <QByteArray>

#include "cli/terminal_columns.h"

#include "engine/interfaces.h"
#include "record/atomic_file.h"
#include "session/loop_image.h"

namespace brumvale {
namespace {

// The engine's pass stops the sound before it synthesises; here nothing plays.
class NoSound final : public SoundService {
 public:
  void PlayLooped(std::span<const std::uint8_t>) override {}
  void Purge() override {}
};

}  // namespace

SessionSignal PresetSignal(const Presets& presets) {
  SessionSignal signal;
  signal.waveform = presets.waveform.value_or(signal.waveform);
  if (!IsWindowWaveform(signal.waveform)) return RecordedSignal(PresetStandardSignal(presets));
  signal.frequency = presets.frequency.value_or(signal.frequency);
  if (signal.waveform == Waveform::PinkNoise) return signal;
  const Channels channels = presets.channels.value_or(Channels::Both);
  signal.left = channels != Channels::Right;
  signal.right = channels != Channels::Left;
  // The window checks the same phase as it disables the phase buttons for one channel.
  signal.reversedPhase = channels == Channels::Both && presets.reversedPhase.value_or(true);
  return signal;
}

StandardSignal PresetStandardSignal(const Presets& presets) {
  StandardSignal signal;
  signal.waveform = presets.waveform.value_or(signal.waveform);
  signal.level = presets.level.value_or(signal.level);
  signal.from = presets.from.value_or(DefaultFrom(signal.waveform));
  signal.to = presets.to.value_or(DefaultTo(signal.waveform));
  signal.period = presets.period.value_or(signal.period);
  signal.dwell = presets.dwell.value_or(signal.dwell);
  const Channels channels = presets.channels.value_or(Channels::Both);
  signal.left = channels != Channels::Right;
  signal.right = channels != Channels::Left;
  // A test signal plays in the same phase on both channels unless asked otherwise.
  signal.reversedPhase = channels == Channels::Both && presets.reversedPhase.value_or(false);
  return signal;
}

ChannelLayout PresetLayout(const Presets& presets) {
  constexpr std::array<const char*, 3> kLayoutNames = {"stereo", "5.1", "7.1"};
  const Layout layout = presets.layout.value_or(Layout::Stereo);
  return *StandardLayout(kLayoutNames[static_cast<std::size_t>(layout)]);
}

std::vector<std::uint8_t> PresetImage(const Presets& presets) {
  const Waveform waveform = presets.waveform.value_or(Waveform::Sine);
  if (waveform == Waveform::ChannelTest) return ChannelTestImage(PresetLayout(presets));
  if (!IsWindowWaveform(waveform)) return StandardSignalImage(PresetStandardSignal(presets));
  NoSound sound;
  return LoopImage(PresetSignal(presets), sound);
}

bool WriteSignalFile(const Presets& presets, const QString& file, QString* error) {
  const std::vector<std::uint8_t> image = PresetImage(presets);
  return ReplaceFileWhole(
      file,
      QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size())),
      error);
}

int WriteSignal(const Presets& presets, const QString& file, const QString& program) {
  QString error;
  if (WriteSignalFile(presets, file, &error)) return 0;
  // One line, whatever the file's name holds.
  const QString line = SafeTerminalText(program + QLatin1String(": ") + error);
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  return kWriteError;
}

}  // namespace brumvale
