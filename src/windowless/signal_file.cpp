#include "windowless/signal_file.h"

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

// The channels the presets choose, both where they say nothing, and the phase: one channel alone
// plays in the same phase, as the window checks it while it disables the phase buttons; both
// in `reversed` where the presets do not say.
struct Placed {
  bool left;
  bool right;
  bool reversedPhase;
};
Placed PresetPlacement(const Presets& presets, bool reversed) {
  const Channels channels = presets.channels.value_or(Channels::Both);
  return {channels != Channels::Right, channels != Channels::Left,
          channels == Channels::Both && presets.reversedPhase.value_or(reversed)};
}

}  // namespace

SessionSignal PresetSignal(const Presets& presets) {
  SessionSignal signal;
  signal.waveform = presets.waveform.value_or(signal.waveform);
  if (!IsWindowWaveform(signal.waveform)) return RecordedSignal(PresetStandardSignal(presets));
  signal.frequency = presets.frequency.value_or(signal.frequency);
  if (signal.waveform == Waveform::PinkNoise) return signal;
  // Start-up leaves the window's phase buttons at reversed.
  const Placed placed = PresetPlacement(presets, true);
  signal.left = placed.left;
  signal.right = placed.right;
  signal.reversedPhase = placed.reversedPhase;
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
  // A test signal plays in the same phase on both channels unless asked otherwise.
  const Placed placed = PresetPlacement(presets, false);
  signal.left = placed.left;
  signal.right = placed.right;
  signal.reversedPhase = placed.reversedPhase;
  return signal;
}

ChannelLayout PresetLayout(const Presets& presets) {
  const Layout layout = presets.layout.value_or(Layout::Stereo);
  return *StandardLayout(kLayoutNames[static_cast<std::size_t>(layout)]);
}

std::vector<std::uint8_t> PresetImage(const Presets& presets, std::int32_t windowRate) {
  const Waveform waveform = presets.waveform.value_or(Waveform::Sine);
  if (waveform == Waveform::ChannelTest) return ChannelTestImage(PresetLayout(presets));
  if (!IsWindowWaveform(waveform)) return StandardSignalImage(PresetStandardSignal(presets));
  NoSound sound;
  return LoopImage(PresetSignal(presets), sound, windowRate);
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
