#include "session/standard_signal.h"

#include "signals/band_noise.h"
#include "signals/channel_test.h"
#include "signals/polarity.h"
#include "signals/programme_noise.h"
#include "signals/reference_pink.h"
#include "signals/signal_loop.h"
#include "signals/sweep.h"
#include "signals/tones.h"

namespace brumvale {

std::vector<std::uint8_t> StandardSignalImage(const StandardSignal& signal) {
  signals::Loop loop;
  switch (signal.waveform) {
    case Waveform::ReferencePink:
      loop = signals::ReferencePink(signal.level);
      break;
    case Waveform::ProgrammeNoise:
      loop = signals::ProgrammeNoise(signal.level);
      break;
    case Waveform::BandNoise:
      loop = signals::BandNoise({.from = static_cast<double>(signal.from),
                                 .to = static_cast<double>(signal.to),
                                 .level = signal.level});
      break;
    case Waveform::Sweep:
      loop = signals::Sweep({.from = static_cast<double>(signal.from),
                             .to = static_cast<double>(signal.to),
                             .period = signal.period,
                             .level = signal.level});
      break;
    case Waveform::Tones:
      loop = signals::Tones({.from = static_cast<double>(signal.from),
                             .to = static_cast<double>(signal.to),
                             .dwell = signal.dwell,
                             .level = signal.level});
      break;
    case Waveform::Polarity:
      loop = signals::PolarityPulses(signal.level);
      break;
    default:
      break;
  }
  return signals::FloatWavImage(loop, {signal.left, signal.right, signal.reversedPhase});
}

std::vector<std::uint8_t> ChannelTestImage(const ChannelLayout& layout) {
  return signals::MultichannelFloatWavImage(signals::ChannelTestRound(layout), layout);
}

SessionSignal RecordedSignal(const StandardSignal& signal) {
  SessionSignal recorded;
  recorded.waveform = signal.waveform;
  if (FrequencyKindOf(signal.waveform) == FrequencyKind::Range) {
    recorded.frequency = signal.from;
    recorded.highest = signal.to;
  }
  recorded.left = signal.left;
  recorded.right = signal.right;
  recorded.reversedPhase = signal.reversedPhase;
  return recorded;
}

}  // namespace brumvale
