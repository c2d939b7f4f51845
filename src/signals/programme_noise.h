#pragma once

#include <cstdint>

#include "signals/signal_loop.h"

namespace brumvale::signals {

// Noise that loads a loudspeaker as music does, for long-term power tests: pink noise limited to
// kProgrammeNoiseFrom … kProgrammeNoiseTo Hz by edges of 48 dB per octave (BandNoise's law),
// with a crest factor (peak / RMS) of kProgrammeNoiseCrest, as music has once it is compressed
// for broadcast. Band-limited noise as it comes has peaks about 3.5 times its RMS over a loop
// this long: driven to the same power, it would clip an amplifier where music does not.
inline constexpr double kProgrammeNoiseFrom = 40;
inline constexpr double kProgrammeNoiseTo = 8000;
inline constexpr double kProgrammeNoiseCrest = 2;  // 6.02 dB

// One loop of 2^19 samples (10.92 s) at an RMS level of `level` dBFS, its peak 6.02 dB above
// that (so -15.5 dBFS at the default). The noise of BandNoise with the same seed is brought to
// the crest factor by clipping its peaks and restoring its spectrum's magnitudes, by turns, over
// the whole period, so that each frequency keeps its power (within rounding) and the loop stays
// seamless. The same seed gives the same samples. Safe to call from several threads at once.
Loop ProgrammeNoise(double level = -21.5, std::uint32_t seed = 1);

}  // namespace brumvale::signals
