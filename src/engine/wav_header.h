#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brumvale {

// The 44-byte header of a PCM RIFF/WAVE image. The tags are 32-bit numbers whose bytes,
// lowest first, spell the tag.
struct WavFileHeader {
  std::int32_t RiffId = 0;
  std::int32_t RiffSize = 0;
  std::int32_t WaveId = 0;
  std::int32_t FmtId = 0;
  std::int32_t FmtSize = 0;
  std::int16_t FormatTag = 0;
  std::int16_t Channels = 0;
  std::int32_t SamplesPerSec = 0;
  std::int32_t AvgBytesPerSec = 0;
  std::int16_t BlockAlign = 0;
  std::int16_t BitsPerSample = 0;
  std::int32_t DataId = 0;
  std::int32_t DataSize = 0;
};

inline constexpr std::size_t kWavHeaderBytes = 44;

inline constexpr std::int32_t kRiffTag = 0x46464952;  // "RIFF"
inline constexpr std::int32_t kWaveTag = 0x45564157;  // "WAVE"
inline constexpr std::int32_t kFmtTag = 0x20746D66;   // "fmt "
inline constexpr std::int32_t kDataTag = 0x61746164;  // "data"

// The header as it lies in the image: little-endian, no padding, whatever the host.
std::array<std::uint8_t, kWavHeaderBytes> HeaderBytes(const WavFileHeader& header);

}  // namespace brumvale
