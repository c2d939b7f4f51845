#include "signals/signal_loop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/wav_header.h"
#include "signals/in_pieces.h"

namespace brumvale::signals {
namespace {

// The samples worth a thread of their own, and those summed as one.
constexpr std::size_t kLeastPiece = std::size_t{1} << 20;
constexpr std::size_t kSumChunk = std::size_t{1} << 14;

}  // namespace

double DecibelsOf(double value) { return 20 * std::log10(value); }

double LinearOf(double decibels) { return std::pow(10.0, decibels / 20); }

double RmsOf(std::span<const float> samples) {
  if (samples.empty()) return 0;
  // Summed in chunks of a fixed size, then the chunks in order: the same sum on any machine,
  // however many threads take the chunks.
  const std::size_t chunks = (samples.size() + kSumChunk - 1) / kSumChunk;
  std::vector<double> sums(chunks);
  InPieces(chunks, kLeastPiece / kSumChunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t chunk = begin; chunk < end; ++chunk) {
      const std::size_t last = std::min(samples.size(), (chunk + 1) * kSumChunk);
      double sum = 0;
      for (std::size_t n = chunk * kSumChunk; n < last; ++n) {
        sum += static_cast<double>(samples[n]) * samples[n];
      }
      sums[chunk] = sum;
    }
  });
  double sum = 0;
  for (const double chunk : sums) sum += chunk;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

void SetRmsLevel(Loop& loop, double dBFS) {
  const double rms = RmsOf(loop);
  if (rms == 0) return;
  const double gain = LinearOf(dBFS) / rms;
  InPieces(loop.size(), kLeastPiece, [&](std::size_t begin, std::size_t end) {
    for (std::size_t n = begin; n < end; ++n) loop[n] = static_cast<float>(loop[n] * gain);
  });
}

std::vector<std::uint8_t> FloatWavHead(std::size_t frames) {
  return WavImageHead(
      {.sampleFormat = WavSampleFormat::Float32, .channels = 2, .sampleRate = kSampleRate},
      static_cast<std::uint32_t>(frames));
}

void PlaceFrames(std::span<const float> loop, Placement placement, std::uint8_t* out) {
  const float leftGain = placement.left ? 1.0f : 0.0f;
  const float rightGain = !placement.right ? 0.0f : placement.reversedPhase ? -1.0f : 1.0f;
  // Little-endian IEEE 754, as the machines this runs on store a float: the frames are copied
  // in as they lie in memory.
  static_assert(std::endian::native == std::endian::little);
  for (std::size_t n = 0; n < loop.size(); ++n) {
    const float frame[2] = {loop[n] * leftGain, loop[n] * rightGain};
    std::memcpy(out + n * sizeof frame, frame, sizeof frame);
  }
}

std::vector<std::uint8_t> FloatWavImage(std::span<const float> loop, Placement placement) {
  std::vector<std::uint8_t> image = FloatWavHead(loop.size());
  const std::size_t header = image.size();
  image.resize(header + loop.size() * kFloatFrameBytes);
  std::uint8_t* data = image.data() + header;
  InPieces(loop.size(), kLeastPiece, [&](std::size_t begin, std::size_t end) {
    PlaceFrames(loop.subspan(begin, end - begin), placement, data + begin * kFloatFrameBytes);
  });
  return image;
}

}  // namespace brumvale::signals
