#include "session/burn_in_session.h"

#include <algorithm>

#include "platform/clocks.h"
#include "platform/sleep_inhibitor.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/burn_in_record.h"
#include "session/start_volume.h"

namespace brumvale {

BurnInSession::BurnInSession(SoundService& sound, SleepInhibitor* inhibitor, BurnInRecord* record,
                             const Clocks& clocks, int language,
                             std::function<void(const OutputDevice&)> onDevice,
                             std::chrono::milliseconds keepAwakeRetry)
    : sound_(sound),
      inhibitor_(inhibitor),
      record_(record),
      clocks_(clocks),
      keepAwakeReason_(LoadResString(text::kKeepAwakeReason, language)) {
  keepAwakeRetry_.setInterval(keepAwakeRetry);
  QObject::connect(&keepAwakeRetry_, &QTimer::timeout, &context_, [this] {
    if (inhibitor_ != nullptr && !inhibitor_->Held()) inhibitor_->Hold(keepAwakeReason_);
  });
  watching_ = record_ != nullptr || onDevice;
  if (!watching_) return;
  // The stream follows the default sink when the user picks another, and the user may move it
  // anywhere: the record takes the reports in on its own thread, whichever thread they come from.
  sound_.WatchOutputDevice([this, onDevice = std::move(onDevice)](const OutputDevice& device) {
    if (!recordDevicesByCaller_) RecordDevice(device);
    if (onDevice) onDevice(device);
  });
}

BurnInSession::~BurnInSession() {
  if (watching_) sound_.WatchOutputDevice({});
}

void BurnInSession::KeepAwake() {
  if (inhibitor_ == nullptr) return;
  inhibitor_->Hold(keepAwakeReason_);
  keepAwakeRetry_.start();
}

void BurnInSession::BeginRecord(SessionSignal signal, const VolumeMixer* mixer) {
  runningSince_ = clocks_.BootClock();
  if (record_ == nullptr) return;
  // The pink-noise recording plays as it is, in stereo with the channels in reversed phase.
  if (Describe(signal.waveform).recording) {
    signal.left = signal.right = signal.reversedPhase = true;
  }
  signal.volumeDb = mixer != nullptr ? SpeakerVolumeDb(*mixer) : std::nullopt;
  record_->Begin(signal);
}

void BurnInSession::Play(std::span<const std::uint8_t> image, std::span<const std::size_t> inTurn) {
  if (inTurn.empty()) {
    sound_.PlayLooped(image);
  } else {
    sound_.PlayChannelsInTurn(image, inTurn);
  }
}

void BurnInSession::Start(const SessionSignal& signal, const VolumeMixer* mixer,
                          std::span<const std::uint8_t> image,
                          std::span<const std::size_t> inTurn) {
  KeepAwake();
  BeginRecord(signal, mixer);
  Play(image, inTurn);
}

void BurnInSession::Start(const SessionSignal& signal, const VolumeMixer* mixer,
                          std::shared_ptr<const GrowingImage> image) {
  KeepAwake();
  BeginRecord(signal, mixer);
  sound_.PlayGrowing(std::move(image));
}

void BurnInSession::PlaySteps(std::vector<LoopStep> steps, std::uint64_t from) {
  sound_.PlaySteps(std::move(steps), from);
}

void BurnInSession::RecordAim(const std::string& device) {
  if (record_ != nullptr) record_->Aim(QString::fromStdString(device));
}

void BurnInSession::RecordProgramme(const ProgrammePlace& place) {
  if (record_ != nullptr) record_->Programme(place);
}

void BurnInSession::RecordProgrammeReached(const ProgrammePlace& place) {
  if (record_ != nullptr) record_->ProgrammeReached(place);
}

void BurnInSession::RecordResting(bool resting) {
  if (record_ != nullptr) record_->Resting(resting);
}

void BurnInSession::RecordSignal(const SessionSignal& signal) {
  if (record_ != nullptr) record_->Signal(signal);
}

void BurnInSession::RecordMuted(bool muted) {
  if (record_ != nullptr) record_->Muted(muted);
}

void BurnInSession::RecordDevicesByCaller() { recordDevicesByCaller_ = true; }

void BurnInSession::RecordDevice(const OutputDevice& device) {
  if (record_ != nullptr) {
    record_->Device(QString::fromStdString(device.name),
                    QString::fromStdString(device.description));
  }
}

void BurnInSession::RecordVolume(std::optional<double> dB) {
  if (record_ != nullptr) record_->Volume(dB);
}

void BurnInSession::StopSound() { sound_.Purge(); }

void BurnInSession::AllowSleep() {
  keepAwakeRetry_.stop();
  if (inhibitor_ != nullptr) inhibitor_->Release();
}

void BurnInSession::EndRecord(SessionEnd how) {
  runningSince_.reset();
  if (record_ != nullptr) record_->End(how);
}

void BurnInSession::Stop(SessionEnd how) {
  StopSound();
  AllowSleep();
  EndRecord(how);
}

std::chrono::milliseconds BurnInSession::Elapsed() const {
  if (!runningSince_) return {};
  return std::max(clocks_.BootClock() - *runningSince_, std::chrono::milliseconds(0));
}

void BurnInSession::ArmTimer(std::chrono::minutes minutes) {
  deadline_ = clocks_.BootClock() + minutes;
}

bool BurnInSession::TimerDue() const { return deadline_ && clocks_.BootClock() >= *deadline_; }

void BurnInSession::BeginProgramme(const ProgrammePlan& plan, std::size_t fromStep,
                                   const std::string& device, const SessionSignal& ifNone) {
  std::optional<SessionSignal> first;
  for (std::size_t step = fromStep; step < plan.steps.size() && !first; ++step) {
    first = plan.SignalOf(step);
  }
  KeepAwake();
  RecordAim(device);
  BeginRecord(first.value_or(ifNone), nullptr);
  RecordProgramme(plan.PlaceAt(plan.from));
  RecordResting(true);
}

void BurnInSession::RecordHeard(const ProgrammePlan& plan, const ProgrammeScheduler::Change& change,
                                const ProgrammeScheduler::State& now) {
  // A part ends where the signal changes or a rest begins, and one begins with the step that
  // sounds.
  const std::optional<SessionSignal> signal = plan.SignalOf(now.step);
  if (change.step && signal) RecordSignal(*signal);
  RecordProgramme(plan.PlaceAt(now.frame));
  if (change.sounding) RecordResting(!now.sounding);
}

}  // namespace brumvale
