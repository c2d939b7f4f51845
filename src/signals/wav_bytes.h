#pragma once

// The little-endian fields of a RIFF/WAVE header, for the library's own image writers.

#include <cstdint>
#include <vector>

namespace brumvale::signals::wav {

inline void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

inline void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint16_t kBytesPerSample = 4;

}  // namespace brumvale::signals::wav
