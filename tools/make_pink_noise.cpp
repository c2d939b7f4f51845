// Writes the pink-noise loop AAPINK: 44,347 stereo frames of 16-bit PCM at 44,100 Hz in a
// RIFF/WAVE file with an 18-byte format chunk, a "fact" chunk and two padding bytes after the
// RIFF chunk.
//
// The noise is built in the frequency domain over exactly one loop: every DFT bin between 63 Hz
// and 16 kHz gets the magnitude 1/sqrt(f) (power falling 3 dB per octave) and a random phase.
// A sum of whole periods of the loop length is itself periodic, so the endless loop has no seam.
// The right channel takes each bin of the left one turned by 180 degrees plus or minus
// acos(0.94), so both channels have the same spectrum and a correlation of -0.94.
//
// Usage: brumvale-make-pink OUTFILE

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 44347;
constexpr int kSampleRate = 44100;
constexpr double kLowestHz = 63.0;
constexpr double kHighestHz = 16000.0;
constexpr double kCorrelation = -0.94;
constexpr double kRmsDbfs = -25.0;
constexpr double kFullScale = 32768.0;
// Picked among the first forty seeds for peaks closest to -13 dBFS at the RMS level above.
constexpr std::uint64_t kSeed = 21;

// Uniform in [0, 1), the same on every platform (unlike std::uniform_real_distribution).
double Uniform(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

struct Stereo {
  std::vector<double> left;
  std::vector<double> right;
};

Stereo Synthesise(std::uint64_t seed) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  std::vector<double> cosTable(kFrames);
  std::vector<double> sinTable(kFrames);
  for (int m = 0; m < kFrames; ++m) {
    cosTable[m] = std::cos(kTwoPi * m / kFrames);
    sinTable[m] = std::sin(kTwoPi * m / kFrames);
  }
  const double turn = std::acos(-kCorrelation);

  Stereo out{std::vector<double>(kFrames, 0.0), std::vector<double>(kFrames, 0.0)};
  std::mt19937_64 rng(seed);
  for (int k = 1; k <= kFrames / 2; ++k) {
    // Drawn for every bin, so the band limits don't shift the phases of the bins inside.
    const double phase = kTwoPi * Uniform(rng);
    const double sign = rng() & 1 ? 1.0 : -1.0;
    const double f = static_cast<double>(k) * kSampleRate / kFrames;
    if (f < kLowestHz || f > kHighestHz) continue;
    const double magnitude = 1.0 / std::sqrt(f);
    const double rightPhase = phase + std::numbers::pi + sign * turn;
    // cos(w n + p) = cos(w n) cos(p) - sin(w n) sin(p); the table index k n runs modulo the
    // loop length, which is what makes the sum exactly periodic.
    const double lc = magnitude * std::cos(phase);
    const double ls = magnitude * std::sin(phase);
    const double rc = magnitude * std::cos(rightPhase);
    const double rs = magnitude * std::sin(rightPhase);
    int m = 0;
    for (int n = 0; n < kFrames; ++n) {
      out.left[n] += lc * cosTable[m] - ls * sinTable[m];
      out.right[n] += rc * cosTable[m] - rs * sinTable[m];
      m += k;
      if (m >= kFrames) m -= kFrames;
    }
  }
  return out;
}

std::vector<std::int16_t> Quantise(const Stereo& s) {
  double energy = 0.0;
  for (int n = 0; n < kFrames; ++n) energy += s.left[n] * s.left[n] + s.right[n] * s.right[n];
  const double rms = std::sqrt(energy / (2.0 * kFrames));
  const double gain = kFullScale * std::pow(10.0, kRmsDbfs / 20.0) / rms;
  std::vector<std::int16_t> samples;
  samples.reserve(2 * kFrames);
  for (int n = 0; n < kFrames; ++n) {
    for (double v : {s.left[n], s.right[n]}) {
      const double q = std::clamp(std::nearbyint(v * gain), -32768.0, 32767.0);
      samples.push_back(static_cast<std::int16_t>(q));
    }
  }
  return samples;
}

void Put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string EncodeWave(const std::vector<std::int16_t>& samples) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out += "RIFF";
  Put(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes), 4);
  out += "WAVE";
  out += "fmt ";
  Put(out, 18, 4);
  Put(out, 1, 2);  // PCM
  Put(out, 2, 2);
  Put(out, kSampleRate, 4);
  Put(out, kSampleRate * 4, 4);
  Put(out, 4, 2);
  Put(out, 16, 2);
  Put(out, 0, 2);  // no extra format bytes
  out += "fact";
  Put(out, 4, 4);
  Put(out, kFrames, 4);
  out += "data";
  Put(out, dataBytes, 4);
  for (std::int16_t v : samples) Put(out, static_cast<std::uint16_t>(v), 2);
  Put(out, 0, 2);  // padding after the RIFF chunk
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTFILE\n";
    return 2;
  }
  const std::string bytes = EncodeWave(Quantise(Synthesise(kSeed)));
  std::ofstream file(argv[1], std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
