#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brumvale {

// The signals, one numbering for all who name them. The window's five come first: the engine's
// signal kind (Module1::WaveKind, 1 to 5) and the waveform option's index (0 to 4). The standard
// test signals after them play without a window only, and the channel identification last. Each
// has the word the command line takes and the burn-in record writes.
enum class Waveform : std::int32_t {
  Sine = 1,
  Square,
  Triangle,
  WhiteNoise,
  PinkNoise,
  ReferencePink,
  BandNoise,
  Sweep,
  Tones,
  ProgrammeNoise,
  Polarity,
  ChannelTest,
};

inline constexpr std::array<Waveform, 5> kWaveforms = {Waveform::Sine, Waveform::Square,
                                                      Waveform::Triangle, Waveform::WhiteNoise,
                                                      Waveform::PinkNoise};

// The engine's signal kind.
constexpr std::int32_t WaveKindOf(Waveform waveform) { return static_cast<std::int32_t>(waveform); }

// The index of the waveform's option in the window, and of its name in the string table from
// the first waveform name on.
constexpr int OptionIndexOf(Waveform waveform) { return static_cast<int>(waveform) - 1; }

// The waveform of an option index or an engine kind; none out of range.
constexpr std::optional<Waveform> WaveformAtOption(int index) {
  if (index < 0 || index >= static_cast<int>(kWaveforms.size())) return std::nullopt;
  return kWaveforms[static_cast<std::size_t>(index)];
}
constexpr std::optional<Waveform> WaveformOfKind(std::int32_t kind) {
  return WaveformAtOption(kind - 1);
}

// One of the window's five, which the engine renders.
constexpr bool IsWindowWaveform(Waveform waveform) { return waveform <= Waveform::PinkNoise; }

// What a signal's frequency is: none (noise, pulses, the channel test), one (the window's tones),
// or a range from a lowest to a highest (band noise, the sweep, the tones of the third octaves).
enum class FrequencyKind { None, One, Range };
constexpr FrequencyKind FrequencyKindOf(Waveform waveform) {
  switch (waveform) {
    case Waveform::Sine:
    case Waveform::Square:
    case Waveform::Triangle:
      return FrequencyKind::One;
    case Waveform::BandNoise:
    case Waveform::Sweep:
    case Waveform::Tones:
      return FrequencyKind::Range;
    default:
      return FrequencyKind::None;
  }
}

// The words for every signal, in the order of Waveform; the window's five first, in the order of
// its options: sine, square, triangle, white, pink.
inline constexpr std::array<const char*, 12> kSignalWords = {
    "sine",  "square", "triangle", "white", "pink",     "reference-pink",
    "band",  "sweep",  "tones",    "programme", "polarity", "channel-test"};
// The signals --waveform takes: all but the channel test, which has an option of its own.
inline constexpr std::size_t kWaveformOptionCount = kSignalWords.size() - 1;

constexpr const char* WaveformWord(Waveform waveform) {
  return kSignalWords[static_cast<std::size_t>(OptionIndexOf(waveform))];
}

// The signal a word names, exactly as WaveformWord writes it; none for any other.
constexpr std::optional<Waveform> WaveformNamed(std::string_view word) {
  for (std::size_t i = 0; i < kSignalWords.size(); ++i) {
    if (std::string_view(kSignalWords[i]) == word) return static_cast<Waveform>(i + 1);
  }
  return std::nullopt;
}

}  // namespace brumvale
