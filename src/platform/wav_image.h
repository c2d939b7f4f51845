#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brumvale {

// The sound of a RIFF/WAVE image with 16-bit PCM samples: its format and its data chunk.
struct Pcm16Wav {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  // Whole frames of interleaved little-endian samples, a view into the image.
  std::span<const std::uint8_t> data;

  std::size_t FrameBytes() const { return 2u * channels; }
};

// Reads a RIFF/WAVE image whose format chunk (16 or 18 bytes) declares PCM with 16-bit samples.
// Chunks other than "fmt " and "data" are skipped, pad bytes after odd-sized chunks honoured,
// and bytes after the RIFF chunk ignored. Nothing when the image is of another kind, malformed,
// truncated, or holds no frame.
std::optional<Pcm16Wav> ParsePcm16Wav(std::span<const std::uint8_t> image);

}  // namespace brumvale
