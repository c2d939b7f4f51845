#pragma once

// What the signals' tests measure a loop by: the steps between its samples, and its power by
// frequency.

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "signals/signal_loop.h"

namespace brumvale::signals {

// The step from sample `n` to the next; from the last, across the seam to the first.
inline double Step(const Loop& loop, std::size_t n) {
  return std::abs(loop[(n + 1) % loop.size()] - loop[n]);
}

// The power of each frequency of `loop`, from an FFT of the whole loop: bin k holds k / length of
// the sample rate.
inline std::vector<double> PowerSpectrum(const Loop& loop) {
  const std::size_t bins = loop.size() / 2 + 1;
  const std::unique_ptr<float[], decltype(&fftwf_free)> samples(fftwf_alloc_real(loop.size()),
                                                                &fftwf_free);
  const std::unique_ptr<fftwf_complex[], decltype(&fftwf_free)> spectrum(fftwf_alloc_complex(bins),
                                                                         &fftwf_free);
  const std::unique_ptr<std::remove_pointer_t<fftwf_plan>, decltype(&fftwf_destroy_plan)> plan(
      fftwf_plan_dft_r2c_1d(static_cast<int>(loop.size()), samples.get(), spectrum.get(),
                            FFTW_ESTIMATE),
      &fftwf_destroy_plan);
  std::copy(loop.begin(), loop.end(), samples.get());
  fftwf_execute(plan.get());
  std::vector<double> power(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    power[k] = static_cast<double>(spectrum[k][0]) * spectrum[k][0] +
               static_cast<double>(spectrum[k][1]) * spectrum[k][1];
  }
  return power;
}

// The power of the frequencies in [low, high) Hz.
inline double PowerBetween(const std::vector<double>& power, std::size_t length, double low,
                           double high) {
  double sum = 0;
  for (std::size_t k = 1; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * kSampleRate / static_cast<double>(length);
    if (f >= low && f < high) sum += power[k];
  }
  return sum;
}

// The little-endian fields of a WAV image, and a float sample, at byte `at`.
inline std::uint32_t U32At(const std::vector<std::uint8_t>& image, std::size_t at) {
  return image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
         static_cast<std::uint32_t>(image[at + 3]) << 24;
}

inline std::uint16_t U16At(const std::vector<std::uint8_t>& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

inline float FloatAt(const std::vector<std::uint8_t>& image, std::size_t at) {
  const std::uint32_t bits = U32At(image, at);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline constexpr std::array kThirdOctaveCentres = {
    10.0,   12.5,   16.0,   20.0,    25.0,    31.5,    40.0,   50.0,   63.0,
    80.0,   100.0,  125.0,  160.0,   200.0,   250.0,   315.0,  400.0,  500.0,
    630.0,  800.0,  1000.0, 1250.0,  1600.0,  2000.0,  2500.0, 3150.0, 4000.0,
    5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0};

}  // namespace brumvale::signals
