#include "session/signal_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/text_ids.h"
#include "session/loop_image.h"
#include "signals/band_noise.h"
#include "signals/in_pieces.h"
#include "signals/polarity.h"
#include "signals/programme_noise.h"
#include "signals/reference_pink.h"
#include "signals/signal_loop.h"
#include "signals/sweep.h"
#include "signals/tones.h"

namespace brumvale {
namespace {

std::vector<std::uint8_t> WindowImage(const StandardSignal& signal,
                                      const WindowSignalImage& window) {
  const SessionSignal played = RecordedSignal(signal);
  if (window.atLevel) return ProgrammeLoopImage(played, signal.level);
  return LoopImage(played, window.windowRate);
}

// The stereo image of a standard signal's loop, placed on its channels. The levels the command
// line takes keep every sample within full scale; a loop that would still pass it is lowered
// as a whole, never clipped.
std::vector<std::uint8_t> Placed(signals::Loop loop, const StandardSignal& signal) {
  float peak = 0;
  for (const float s : loop) peak = std::max(peak, std::fabs(s));
  if (peak > 1.0f) {
    for (float& s : loop) s /= peak;
  }
  return signals::FloatWavImage(loop, {signal.left, signal.right, signal.reversedPhase});
}

std::vector<std::uint8_t> ReferencePinkImage(const StandardSignal& signal,
                                             const WindowSignalImage&) {
  return Placed(signals::ReferencePink(signal.level), signal);
}

std::vector<std::uint8_t> BandNoiseImage(const StandardSignal& signal, const WindowSignalImage&) {
  return Placed(signals::BandNoise({.from = static_cast<double>(signal.from),
                                    .to = static_cast<double>(signal.to),
                                    .level = signal.level}),
                signal);
}

std::vector<std::uint8_t> SweepImage(const StandardSignal& signal, const WindowSignalImage&) {
  return Placed(signals::Sweep({.from = static_cast<double>(signal.from),
                                .to = static_cast<double>(signal.to),
                                .period = signal.period,
                                .level = signal.level}),
                signal);
}

// The tones' image a stretch at a time: the tones at their longest dwell take 720 MB, which are
// heard from their first stretch on. The tones' peak is below full scale at every level.
class TonesImageMaker final : public ImageMaker {
 public:
  explicit TonesImageMaker(const StandardSignal& signal)
      : tones_({.from = static_cast<double>(signal.from),
                .to = static_cast<double>(signal.to),
                .dwell = signal.dwell,
                .level = signal.level}),
        placement_{signal.left, signal.right, signal.reversedPhase} {
    const std::vector<std::uint8_t> head = signals::FloatWavHead(tones_.Samples());
    header_ = head.size();
    image_ = std::make_shared<GrowingImage>(header_ + tones_.Samples() * signals::kFloatFrameBytes);
    std::copy(head.begin(), head.end(), image_->Data());
    image_->SetReady(header_);
  }

  std::shared_ptr<GrowingImage> Image() const override { return image_; }

  bool MakeMore() override {
    const std::size_t begin = made_;
    const std::size_t stretch = std::clamp(made_, kFirstStretch, kLongestStretch);
    const std::size_t end = std::min(tones_.Samples(), begin + stretch);
    std::uint8_t* data = image_->Data() + header_;
    signals::InPieces(end - begin, signals::kSampleRate, [&](std::size_t from, std::size_t to) {
      std::vector<float> mono(to - from);
      tones_.Fill(begin + from, begin + to, mono.data());
      signals::PlaceFrames(mono, placement_, data + (begin + from) * signals::kFloatFrameBytes);
    });
    made_ = end;
    image_->SetReady(header_ + made_ * signals::kFloatFrameBytes);
    return made_ < tones_.Samples();
  }

 private:
  // A second first, then as long as all made before, up to eight seconds: the first stretch is
  // made in a millisecond, and a long one keeps every core busy.
  static constexpr std::size_t kFirstStretch = signals::kSampleRate;
  static constexpr std::size_t kLongestStretch = 8 * signals::kSampleRate;
  signals::TonesMaker tones_;
  signals::Placement placement_;
  std::size_t header_ = 0;
  std::shared_ptr<GrowingImage> image_;
  std::size_t made_ = 0;
};

std::unique_ptr<ImageMaker> GrowingTones(const StandardSignal& signal) {
  return std::make_unique<TonesImageMaker>(signal);
}

std::vector<std::uint8_t> TonesImage(const StandardSignal& signal, const WindowSignalImage&) {
  TonesImageMaker maker(signal);
  while (maker.MakeMore()) {
  }
  const std::span<const std::uint8_t> bytes = maker.Image()->Bytes();
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ProgrammeNoiseImage(const StandardSignal& signal,
                                              const WindowSignalImage&) {
  return Placed(signals::ProgrammeNoise(signal.level), signal);
}

std::vector<std::uint8_t> PolarityImage(const StandardSignal& signal, const WindowSignalImage&) {
  return Placed(signals::PolarityPulses(signal.level), signal);
}

std::vector<std::uint8_t> ChannelTestRoundImage(const StandardSignal& signal,
                                                const WindowSignalImage&) {
  return ChannelTestImage(signal.layout);
}

constexpr SignalRenderer kRenderers[] = {
    WindowImage, WindowImage,         WindowImage,    WindowImage,
    WindowImage, ReferencePinkImage,  BandNoiseImage, SweepImage,
    TonesImage,  ProgrammeNoiseImage, PolarityImage,  ChannelTestRoundImage,
};
static_assert(std::size(kRenderers) == kSignalDescriptions.size());

constexpr std::array<SignalEntry, kSignalDescriptions.size()> MakeTable() {
  std::array<SignalEntry, kSignalDescriptions.size()> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {&kSignalDescriptions[i], text::SignalNameId(static_cast<int>(i)), kRenderers[i]};
  }
  table[static_cast<std::size_t>(OptionIndexOf(Waveform::Tones))].grow = GrowingTones;
  return table;
}

constexpr std::array<SignalEntry, kSignalDescriptions.size()> kTable = MakeTable();

}  // namespace

std::span<const SignalEntry> SignalTable() { return kTable; }

const SignalEntry& SignalOf(Waveform waveform) {
  return kTable[static_cast<std::size_t>(OptionIndexOf(waveform))];
}

std::vector<std::uint8_t> SignalImage(const StandardSignal& signal,
                                      const WindowSignalImage& window) {
  return SignalOf(signal.waveform).render(signal, window);
}

}  // namespace brumvale
