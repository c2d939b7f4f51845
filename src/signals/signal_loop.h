#pragma once

// The standard test signals beyond the window's five: each one loop of 32-bit float samples at
// 48,000 Hz whose end meets its start with no step, so that a sound service looping it plays a
// seamless signal. A level in dBFS is 20 log10 of a value on the scale where 1.0 is full scale:
// of the peak sample for a peak level, of the RMS of the samples for an RMS level (a full-scale
// sine then has an RMS level of -3.01 dBFS).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brumvale::signals {

inline constexpr std::uint32_t kSampleRate = 48000;

// The samples of one loop of a mono signal, at kSampleRate.
using Loop = std::vector<float>;

// 20 log10 of `value`, and back.
double DecibelsOf(double value);
double LinearOf(double decibels);

// The RMS of `samples`, linear; 0 for none.
double RmsOf(std::span<const float> samples);

// Scales `loop` so that its RMS is `dBFS`.
void SetRmsLevel(Loop& loop, double dBFS);

// How the stereo image of a mono loop places it: on both channels, the left or the right alone
// (the other silent), and on both in reversed phase (the right inverted).
struct Placement {
  bool left = true;
  bool right = true;
  bool reversedPhase = false;
};

// A RIFF/WAVE image of `loop` in 32-bit IEEE float (format tag 3), stereo, at kSampleRate,
// placed as `placement` says: the bytes a sound service loops and a file holds.
std::vector<std::uint8_t> FloatWavImage(std::span<const float> loop, Placement placement);

// The same image a piece at a time: its header for a loop of `frames` frames, and the frames of
// a piece of the loop, placed, at `out` (kFloatFrameBytes a frame).
inline constexpr std::size_t kFloatFrameBytes = 2 * sizeof(float);
std::vector<std::uint8_t> FloatWavHead(std::size_t frames);
void PlaceFrames(std::span<const float> loop, Placement placement, std::uint8_t* out);

}  // namespace brumvale::signals
