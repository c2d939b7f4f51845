#include "session/programme_plan.h"

#include <algorithm>
#include <memory>

#include "cli/burn_in_time.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/last_programme.h"
#include "session/signal_file.h"
#include "session/signal_table.h"

namespace brumvale {
namespace {

using namespace text;

ProgrammeStart Refused(const QString& message) { return {std::nullopt, message, kUsageError}; }

// What a step plays: a standard signal's loop, or one of the window's waveforms at the step's
// level, as the standard signals play at theirs.
StandardSignal StepSignal(const Presets& signal) {
  StandardSignal step = PresetStandardSignal(signal);
  step.level = signal.level.value_or(kDefaultStepLevel);
  return step;
}

}  // namespace

std::size_t ProgrammePlan::StepAt(std::uint64_t frame) const {
  const auto after = std::upper_bound(starts.begin(), starts.end(), frame);
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts.begin() - 1, 0));
}

ProgrammePlace ProgrammePlan::PlaceAt(std::uint64_t frame) const {
  const std::size_t step = StepAt(frame);
  const std::uint64_t into = std::min(frame - starts[step], steps[step].frames);
  return {programme.name, programme.fingerprint, static_cast<int>(step) + 1,
          static_cast<qint64>(into / kProgrammeRate)};
}

std::optional<SessionSignal> ProgrammePlan::SignalOf(std::size_t step) const {
  const std::optional<Presets>& signal = programme.steps[step].signal;
  if (!signal) return std::nullopt;
  return PresetSignal(*signal);
}

ProgrammeScheduler ProgrammePlan::Scheduler() const {
  std::vector<ProgrammeScheduler::Step> scheduled;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    scheduled.push_back({steps[step].frames, !programme.steps[step].signal.has_value()});
  }
  return ProgrammeScheduler(std::move(scheduled), kProgrammeRate, from);
}

ProgrammePlan PlanProgramme(LoadedProgramme programme, PlanImages images) {
  ProgrammePlan plan;
  // Steps of one signal share its image: a programme of days repeats a few signals many times.
  std::vector<std::pair<Presets, LoopStep>> rendered;
  for (const ProgrammeStep& step : programme.steps) {
    LoopStep loop;
    if (step.signal) {
      const auto known = std::find_if(rendered.begin(), rendered.end(),
                                      [&](const auto& r) { return r.first == *step.signal; });
      if (known != rendered.end()) {
        loop = known->second;
      } else {
        const StandardSignal signal = StepSignal(*step.signal);
        const GrowingRenderer grow = SignalOf(signal.waveform).grow;
        if (images == PlanImages::Growing && grow != nullptr) {
          std::shared_ptr<ImageMaker> maker = grow(signal);
          loop.growing = maker->Image();
          plan.makers.push_back(std::move(maker));
        } else {
          loop.image = std::make_shared<const std::vector<std::uint8_t>>(
              SignalImage(signal, {.atLevel = true}));
        }
        rendered.emplace_back(*step.signal, loop);
      }
    }
    loop.frames = static_cast<std::uint64_t>(step.seconds) * kProgrammeRate;
    plan.starts.push_back(plan.totalFrames);
    plan.totalFrames += loop.frames;
    plan.steps.push_back(std::move(loop));
  }
  plan.programme = std::move(programme);
  return plan;
}

ProgrammeStart StartProgramme(const Presets& presets, const QString& recordPath, int language,
                              PlanImages images) {
  if (!presets.resume) {
    LoadedProgramme programme = LoadProgramme(*presets.programme, presets.level, language);
    if (!programme.Loaded()) return Refused(programme.error);
    return {PlanProgramme(std::move(programme), images), {}, 0};
  }

  const std::optional<RecordLine> last = LastProgrammeLine(recordPath);
  if (!last) return Refused(LoadResString(kNothingToResume, language));
  const ProgrammePlace& place = *last->programme;
  if (last->ended == SessionEnd::Timer) {
    return Refused(LoadResString(kProgrammeFinished, language).arg(place.name));
  }
  if (presets.programme) {
    const LoadedProgramme asked = LoadProgramme(*presets.programme, presets.level, language);
    if (!asked.Loaded()) return Refused(asked.error);
    if (asked.name != place.name) {
      return Refused(LoadResString(kResumeOtherProgramme, language).arg(place.name, asked.name));
    }
  }
  LoadedProgramme programme = LoadProgramme(place.name, presets.level, language);
  if (!programme.Loaded() || programme.fingerprint != place.fingerprint) {
    // Said as what differs: the text, or the --level it played at.
    const FingerprintMatch match = MatchFingerprint(place.name, place.fingerprint);
    if (match.sameText && match.level) {
      return Refused(
          LoadResString(kPlayedAtLevel, language).arg(place.name, QString::number(*match.level)));
    }
    if (match.sameText)
      return Refused(LoadResString(kPlayedWithoutLevel, language).arg(place.name));
    if (!programme.Loaded()) return Refused(programme.error);
    return Refused(LoadResString(kProgrammeChanged, language).arg(place.name));
  }
  if (place.step > static_cast<int>(programme.steps.size())) {
    return Refused(LoadResString(kProgrammeChanged, language).arg(place.name));
  }
  ProgrammePlan plan = PlanProgramme(std::move(programme), images);
  plan.device = last->device;
  const auto step = static_cast<std::size_t>(place.step - 1);
  plan.from =
      plan.starts[step] + std::min(static_cast<std::uint64_t>(place.stepSeconds) * kProgrammeRate,
                                   plan.steps[step].frames);
  const QString message = LoadResString(kResumingAt, language)
                              .arg(place.name)
                              .arg(place.step)
                              .arg(plan.steps.size())
                              .arg(Duration(std::min<long long>(
                                  place.stepSeconds, plan.programme.steps[step].seconds)));
  return {std::move(plan), message, 0};
}

}  // namespace brumvale
