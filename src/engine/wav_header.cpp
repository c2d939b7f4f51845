#include "engine/wav_header.h"

namespace brumvale {
namespace {

class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::uint8_t* out) : out_(out) {}

  void Put32(std::int32_t value) { Put(static_cast<std::uint32_t>(value), 4); }
  void Put16(std::int16_t value) { Put(static_cast<std::uint16_t>(value), 2); }

 private:
  void Put(std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }

  std::uint8_t* out_;
};

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> HeaderBytes(const WavFileHeader& header) {
  std::array<std::uint8_t, kWavHeaderBytes> bytes{};
  LittleEndianWriter w(bytes.data());
  w.Put32(header.RiffId);
  w.Put32(header.RiffSize);
  w.Put32(header.WaveId);
  w.Put32(header.FmtId);
  w.Put32(header.FmtSize);
  w.Put16(header.FormatTag);
  w.Put16(header.Channels);
  w.Put32(header.SamplesPerSec);
  w.Put32(header.AvgBytesPerSec);
  w.Put16(header.BlockAlign);
  w.Put16(header.BitsPerSample);
  w.Put32(header.DataId);
  w.Put32(header.DataSize);
  return bytes;
}

}  // namespace brumvale
