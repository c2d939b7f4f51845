#pragma once

// One burn-in session, whoever starts it: the window's Start and Stop, or the run without a
// window. It keeps the machine awake while the signal plays (asking again while the lock is not
// had), counts the session in the burn-in record on the devices the sound service reports, hands
// the loop to the sound service, and keeps the burn-in timer's deadline on the boot clock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "engine/interfaces.h"
#include "record/record_line.h"
#include "session/programme_plan.h"
#include "session/programme_scheduler.h"

namespace brumvale {

class BurnInRecord;
class Clocks;
class SleepInhibitor;
class VolumeMixer;

class BurnInSession {
 public:
  // How often the sleep lock is asked for again while a signal plays and logind has not handed
  // it out: a bus that was slow or a logind that was away at the start.
  static constexpr std::chrono::milliseconds kKeepAwakeRetry{30'000};

  // `sound` plays the loop; `inhibitor`, if any, keeps the machine awake; `record`, if any,
  // counts the sessions; `clocks` measure them; `language` is the string table's, for the reason
  // shown for the sleep lock. All must outlive the session. The devices the sound service
  // reports go to the record and then to `onDevice`, if any, on whatever thread the service
  // reports them. Lives on one thread, whose event loop runs the retries of the sleep lock.
  BurnInSession(SoundService& sound, SleepInhibitor* inhibitor, BurnInRecord* record,
                const Clocks& clocks, int language,
                std::function<void(const OutputDevice&)> onDevice = {},
                std::chrono::milliseconds keepAwakeRetry = kKeepAwakeRetry);
  ~BurnInSession();
  BurnInSession(const BurnInSession&) = delete;
  BurnInSession& operator=(const BurnInSession&) = delete;

  // The steps of a start, in their order; Start takes them all.
  // Asks for the sleep lock, and again while it is not had, until AllowSleep.
  void KeepAwake();
  // Begins the record's session with `signal` and the speaker volume `mixer` shows, if any;
  // the session runs from now on.
  void BeginRecord(SessionSignal signal, const VolumeMixer* mixer);
  // Hands the loop to the sound service; a round of the image's channels in `inTurn`'s order
  // where it names them (SoundService::PlayChannelsInTurn).
  void Play(std::span<const std::uint8_t> image, std::span<const std::size_t> inTurn = {});
  void Start(const SessionSignal& signal, const VolumeMixer* mixer,
             std::span<const std::uint8_t> image, std::span<const std::size_t> inTurn = {});
  // The same with an image still being made (SoundService::PlayGrowing).
  void Start(const SessionSignal& signal, const VolumeMixer* mixer,
             std::shared_ptr<const GrowingImage> image);
  // Hands a programme's steps to the sound service, from `from` frames into them.
  void PlaySteps(std::vector<LoopStep> steps, std::uint64_t from);

  // What the record holds of the device that plays, where the caller watches it: the device
  // muted (nothing heard, nothing counted), and its speaker volume, which replaces the mixer's.
  void RecordMuted(bool muted);
  void RecordVolume(std::optional<double> dB);
  // From now on the devices the sound service reports reach the record only through
  // RecordDevice, from whoever follows their mute (the device guard), so that the record knows a
  // device is muted before it would count it. `onDevice` is still called with each report.
  void RecordDevicesByCaller();
  void RecordDevice(const OutputDevice& device);
  // What the record holds of a programme's run: where it stands, its rests, and the signal of
  // the step that plays.
  void RecordProgramme(const ProgrammePlace& place);
  // Where the programme stands as it ends, for the record's last line: told just before Stop.
  void RecordProgrammeReached(const ProgrammePlace& place);
  // The device a programme's run means to play on, for the record's line before any sound.
  void RecordAim(const std::string& device);
  void RecordResting(bool resting);
  void RecordSignal(const SessionSignal& signal);

  // A programme's run, as every face plays one. Begins its record from `plan.from`, sound or none,
  // on `device`, the one it means to play on, with the signal that sounds first from step
  // `fromStep` on (`ifNone` where only rests are left), and keeps the machine awake; the steps
  // are the caller's to hand to the sound service.
  void BeginProgramme(const ProgrammePlan& plan, std::size_t fromStep, const std::string& device,
                      const SessionSignal& ifNone);
  // What the scheduler's report means for the record: the place, a new step's signal, a rest
  // begun or ended. The record counts what is heard: not the sink's latency before the first
  // sound, nor a rest.
  void RecordHeard(const ProgrammePlan& plan, const ProgrammeScheduler::Change& change,
                   const ProgrammeScheduler::State& now);

  // The steps of a stop, in their order; Stop takes them all.
  void StopSound();
  void AllowSleep();
  // Ends the record's session, saying how; the session has run until now.
  void EndRecord(SessionEnd how);
  void Stop(SessionEnd how);

  // How long the session has run, on the boot clock that counts suspend; 0 when it does not.
  std::chrono::milliseconds Elapsed() const;

  // The burn-in timer: due `minutes` from now on the boot clock, which neither a change of the
  // date or time nor a suspend cheats; never due before it is armed.
  void ArmTimer(std::chrono::minutes minutes);
  bool TimerDue() const;

 private:
  SoundService& sound_;
  SleepInhibitor* inhibitor_;
  BurnInRecord* record_;
  const Clocks& clocks_;
  const QString keepAwakeReason_;

  bool watching_ = false;  // the sound service reports its devices to the session
  std::atomic<bool> recordDevicesByCaller_{false};
  QObject context_;
  QTimer keepAwakeRetry_;
  std::optional<std::chrono::milliseconds> runningSince_;  // on the boot clock
  std::optional<std::chrono::milliseconds> deadline_;      // on the boot clock
};

}  // namespace brumvale
