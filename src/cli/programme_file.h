#pragma once

// A burn-in programme as a file writes it: one step a line, each a time and a signal with its
// options, or a rest, and `repeat N` to play the lines above it N times in all:
//
//   # an evening of running in, quiet at first
//   20m reference-pink --level -24
//   10m sweep --from 20 --to 200
//   15m rest
//   repeat 4
//
// Times are whole seconds, minutes or hours (90s, 20m, 2h). A signal is any --waveform word and
// the options that --waveform takes on the command line, checked as the command line checks
// them, except the window's pink recording (44.1 kHz, where a programme plays at 48 kHz:
// reference-pink is its counterpart) and the channel test, which needs someone listening. Read
// with Qt Core alone.

#include <optional>
#include <vector>

#include <QString>

#include "cli/command_line.h"

namespace brumvale {

// One step: its length and what plays, nothing for a rest; the line it came from.
struct ProgrammeStep {
  long long seconds = 0;
  std::optional<Presets> signal;  // none: a rest
  int line = 0;
  bool operator==(const ProgrammeStep&) const = default;
};

// A programme read, or the first mistake in it: its line (from 1) and the reason, in `language`.
struct ProgrammeFile {
  std::vector<ProgrammeStep> steps;
  int errorLine = 0;
  QString error;
  bool Read() const { return errorLine == 0; }
};

// The programme in `text`. A `repeat N` (N from 1) plays the lines above it since the one before
// N times in all; blank lines and lines starting with # say nothing. A programme must have at
// least one step that plays a signal.
ProgrammeFile ReadProgramme(const QString& text, int language);

// The programme's length in seconds, rests included; and its sounding time alone.
long long ProgrammeSeconds(const std::vector<ProgrammeStep>& steps);
long long SoundingSeconds(const std::vector<ProgrammeStep>& steps);

}  // namespace brumvale
