#pragma once

// A burn-in programme as --programme names it, ready to play: a built-in
// (cli/builtin_programmes.h) or a programme file (cli/programme_file.h), read and checked,
// with the name and fingerprint by which the run and the record know it.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "cli/builtin_programmes.h"
#include "cli/programme_file.h"

namespace brumvale {

// The level a standard signal's step plays at when it gives none, in dBFS.
inline constexpr double kDefaultStepLevel = -21.5;

// A programme ready to play: as the run and the record name it (a built-in's name, or the file's
// absolute path), the SHA-256 of its text in lowercase hex (the file's bytes; a built-in's text
// as UTF-8; with the --level it plays at, where one is given), and its steps; or why it cannot play (one line, in `language`), with no steps.
struct LoadedProgramme {
  QString name;
  QString fingerprint;
  std::vector<ProgrammeStep> steps;
  QString error;
  bool Loaded() const { return error.isEmpty(); }
};

// `nameOrFile`: a built-in's name, else a file's path (./headphones for a file of a built-in's
// name). `level`, where given (--level), shifts every standard signal's step by level - (-21.5),
// so that a step of no level of its own plays at `level` and the others keep their distance from
// it; a shifted level outside -60 .. -6 dBFS is an error naming the step's line. The window's
// waveforms have no level and are left as they are.
LoadedProgramme LoadProgramme(const QString& nameOrFile, std::optional<double> level, int language);

// `seconds` in whole hours and minutes as --programme list shows them: "40 h", "41 h 40 min",
// "30 min", in `language`.
QString ProgrammeTime(long long seconds, int language);

// What --programme list prints: a line per built-in, its name and its length with its sounding
// time, the lengths in a column.
QString ProgrammeListText(int language);

}  // namespace brumvale
