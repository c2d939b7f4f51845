#pragma once

// A burn-in programme made ready to play: its steps' loops rendered (one
// image for each signal, however many steps play it), where each step begins, and where the run
// begins, at the start or, with --resume, where the record says the last run got.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "cli/command_line.h"
#include "cli/programme.h"
#include "engine/interfaces.h"
#include "record/record_line.h"
#include "session/programme_scheduler.h"

namespace brumvale {

// Every step plays at this rate: the standard signals', which the window's waveforms are
// synthesised at too.
inline constexpr std::uint32_t kProgrammeRate = 48000;

struct ProgrammePlan {
  LoadedProgramme programme;
  std::vector<LoopStep> steps;
  std::vector<std::uint64_t> starts;  // each step's first frame
  std::uint64_t totalFrames = 0;
  std::uint64_t from = 0;  // where the run begins
  QString device;          // a resumed run's: the device the programme played on; empty for any
  // The makers of the steps' images that are heard while they are made (LoopStep::growing), one
  // for each signal: whoever plays the plan runs them (ImageRender::StartGrowing).
  std::vector<std::shared_ptr<ImageMaker>> makers;

  // The step that plays at `frame`, from 0; the last one past the end.
  std::size_t StepAt(std::uint64_t frame) const;
  // What the record holds of the place at `frame`.
  ProgrammePlace PlaceAt(std::uint64_t frame) const;
  // The signal of step `step`, as the record names it; none for a rest.
  std::optional<SessionSignal> SignalOf(std::size_t step) const;
  // Where the run stands, as the scheduler follows it from `from` on.
  ProgrammeScheduler Scheduler() const;
};

// How a plan's images are made: whole before anything plays, or, for the signals whose loops may
// take minutes of memory (the tones'), heard while they are made.
enum class PlanImages { Whole, Growing };

// The steps of `programme` ready to play from its start.
ProgrammePlan PlanProgramme(LoadedProgramme programme, PlanImages images = PlanImages::Whole);

// What --programme or --resume asks for: the plan, and the line that says where a resumed run
// goes on; or why nothing can play (one line) and the exit status.
struct ProgrammeStart {
  std::optional<ProgrammePlan> plan;
  QString message;
  int status = 0;
};

// `recordPath` is the burn-in record --resume looks in for the last programme run; `language`
// the string table's.
ProgrammeStart StartProgramme(const Presets& presets, const QString& recordPath, int language,
                              PlanImages images = PlanImages::Whole);

}  // namespace brumvale
