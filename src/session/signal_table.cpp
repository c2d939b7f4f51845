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

// The tones' stereo image: its frames `begin` … `end` - 1 placed at `data`, the start of its
// data, on all the cores.
struct TonesFrames {
  explicit TonesFrames(const StandardSignal& signal)
      : tones({.from = static_cast<double>(signal.from),
               .to = static_cast<double>(signal.to),
               .dwell = signal.dwell,
               .level = signal.level}),
        placement{signal.left, signal.right, signal.reversedPhase},
        head(signals::FloatWavHead(tones.Samples())) {}

  std::size_t Bytes() const { return head.size() + tones.Samples() * signals::kFloatFrameBytes; }

  void Make(std::size_t begin, std::size_t end, std::uint8_t* data) const {
    signals::InPieces(end - begin, signals::kSampleRate, [&](std::size_t from, std::size_t to) {
      std::vector<float> mono(to - from);
      tones.Fill(begin + from, begin + to, mono.data());
      signals::PlaceFrames(mono, placement, data + (begin + from) * signals::kFloatFrameBytes);
    });
  }

  signals::TonesMaker tones;
  signals::Placement placement;
  std::vector<std::uint8_t> head;
};

// The tones' image a stretch at a time: the tones at their longest dwell take 720 MB, which are
// heard from their first stretch on. The tones' peak is below full scale at every level.
class TonesImageMaker final : public ImageMaker {
 public:
  explicit TonesImageMaker(const StandardSignal& signal)
      : frames_(signal), image_(std::make_shared<GrowingImage>(frames_.Bytes())) {
    std::copy(frames_.head.begin(), frames_.head.end(), image_->Data());
    image_->SetReady(frames_.head.size());
  }

  std::shared_ptr<GrowingImage> Image() const override { return image_; }

  bool MakeMore() override {
    const std::size_t begin = made_;
    const std::size_t stretch = std::clamp(made_, kFirstStretch, kLongestStretch);
    made_ = std::min(frames_.tones.Samples(), begin + stretch);
    frames_.Make(begin, made_, image_->Data() + frames_.head.size());
    image_->SetReady(frames_.head.size() + made_ * signals::kFloatFrameBytes);
    return made_ < frames_.tones.Samples();
  }

 private:
  // A second first, then as long as all made before, up to eight seconds: the first stretch is
  // made in a millisecond, and a long one keeps every core busy.
  static constexpr std::size_t kFirstStretch = signals::kSampleRate;
  static constexpr std::size_t kLongestStretch = 8 * signals::kSampleRate;
  TonesFrames frames_;
  std::shared_ptr<GrowingImage> image_;
  std::size_t made_ = 0;
};

std::unique_ptr<ImageMaker> GrowingTones(const StandardSignal& signal) {
  return std::make_unique<TonesImageMaker>(signal);
}

// Made whole, in one go: the same frames as the maker's.
std::vector<std::uint8_t> TonesImage(const StandardSignal& signal, const WindowSignalImage&) {
  const TonesFrames frames(signal);
  std::vector<std::uint8_t> image(frames.Bytes());
  std::copy(frames.head.begin(), frames.head.end(), image.begin());
  // In stretches, so that the mono samples in hand stay a few megabytes.
  constexpr std::size_t kStretch = 8 * signals::kSampleRate;
  for (std::size_t begin = 0; begin < frames.tones.Samples(); begin += kStretch) {
    frames.Make(begin, std::min(frames.tones.Samples(), begin + kStretch),
                image.data() + frames.head.size());
  }
  return image;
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
