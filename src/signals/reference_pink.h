#pragma once

#include <cstddef>

#include "signals/signal_loop.h"

namespace brumvale::signals {

// Band-limited pink noise sample for sample as SMPTE ST 2095-1 generates it, the noise cinema
// sound is aligned with, so that a level set with it here reads as it would with any other
// faithful generator. The standard fixes every step: a linear congruential generator
// (x ← 1664525 x + 52737 modulo 2^19, from x = 0) scaled to white noise in -1 … 1; a network of
// first-order low-passes that makes it pink; a 4th-order Butterworth high-pass at 10 Hz (two
// matched-z biquads) and low-pass at 22.4 kHz (two bilinear biquads); every sample limited to
// ±0.335 (-9.5 dBFS). The generator repeats itself every 2^19 samples; the filters run through
// one whole period to settle and the loop is the period after it, so its end meets its start as
// any two neighbouring samples do.
//
// As generated, the loop has an RMS level of -21.49 dBFS (-18.48 dB on the scale where a
// full-scale sine reads 0 dB, the standard's nominal -18.5 dB AES FS), a peak of exactly
// -9.5 dBFS (a handful of samples reach the limit) and kReferencePinkFrames samples (10.92 s).
inline constexpr std::size_t kReferencePinkFrames = std::size_t{1} << 19;

// The loop at the generator's own level, as above.
Loop ReferencePinkAsGenerated();

// The loop scaled to an RMS level of `level` dBFS; the default is the standard's nominal level,
// 0.006 dB below the generator's own. The peak moves with the level (-9.5 dBFS at the default).
// Safe to call from several threads at once.
Loop ReferencePink(double level = -21.5);

}  // namespace brumvale::signals
