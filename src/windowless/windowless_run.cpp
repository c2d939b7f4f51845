#include "windowless/windowless_run.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QFileInfo>

#include "cli/terminal_columns.h"
#include "platform/clocks.h"
#include "platform/output_devices.h"
#include "platform/sound_server.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/history.h"
#include "session/channel_rounds.h"
#include "session/loop_image.h"
#include "session/programme_scheduler.h"
#include "session/signal_file.h"
#include "session/signal_table.h"
#include "signals/channel_test.h"
#include "signals/signal_loop.h"
#include "windowless/measure_run.h"
#include "windowless/progress_line.h"
#include "windowless/stop_signals.h"

namespace brumvale {
namespace {

using namespace std::chrono_literals;

using namespace text;

// While the server is away at the start, each tick tries it for no longer than this.
constexpr std::chrono::milliseconds kConnectTry = 100ms;

// The exit status of a run that nothing was heard of.
constexpr int kNothingPlayedStatus = 1;

// An image heard while it is made is handed over with two seconds of it made (at 48 kHz in
// stereo float), which the sound service's queue never reaches before more are there.
constexpr std::size_t kHeardWithBytes = 2 * signals::kSampleRate * signals::kFloatFrameBytes;

// What the run's lines call a device: its description, or its name where it has none, as
// safe to print as text from a remote device must be made; empty for none.
QString DeviceText(const OutputDevice& device) {
  return SafeTerminalText(
      QString::fromStdString(device.description.empty() ? device.name : device.description));
}

void Write(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

WindowlessRun::WindowlessRun(const Presets& presets, int language, SoundServer& server,
                             SoundService& sound, OutputDevices& devices, SleepInhibitor* inhibitor,
                             BurnInRecord* record, const Clocks& clocks, Output output)
    : presets_(presets),
      language_(language),
      server_(server),
      sound_(sound),
      devices_(devices),
      clocks_(clocks),
      output_(output),
      guard_(sound, devices, session_, DeviceGuard::RunRule(presets.volumeDb)),
      // The devices the stream plays on, as the sound service learns them on its own thread,
      // for the run's thread.
      session_(sound, inhibitor, record, clocks, language,
               [this](const OutputDevice& device) {
                 guard_.Reported(device);
                 const QString text = DeviceText(device);
                 QMetaObject::invokeMethod(
                     &loop_, [this, text] { DeviceReported(text); }, Qt::QueuedConnection);
               }),
      stopSignals_(std::make_unique<StopSignals>([this](int) { End(Ending::Stopped); })) {
  tick_.setInterval(500);
  tick_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick_, &QTimer::timeout, &loop_, [this] { Tick(); });
  guard_.onMuted = [this](bool muted) {
    if (muted) Say(LoadResString(kDeviceMuted, language_));
  };
  lastRound_.setSingleShot(true);
  lastRound_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&lastRound_, &QTimer::timeout, &loop_, [this] { End(Ending::Rounds); });
}

WindowlessRun::~WindowlessRun() = default;

SessionSignal WindowlessRun::Signal() const { return PresetSignal(presets_); }

void WindowlessRun::PlayProgramme(ProgrammePlan plan) {
  scheduler_.emplace(plan.Scheduler());
  // A measurement step where a resumed run begins may not have been taken before its stop.
  measureSteps_.clear();
  for (std::size_t step = 0; step < plan.steps.size(); ++step) {
    if (plan.programme.steps[step].measure && plan.starts[step] >= plan.from) {
      measureSteps_.push_back(step);
    }
  }
  plan_ = std::move(plan);
}

void WindowlessRun::MeasureWith(Measuring measuring) { measuring_.emplace(std::move(measuring)); }

int WindowlessRun::Exec() {
  // Images render beside the event loop, which meanwhile finds the server, sets the volume and
  // reads stop signals; the session starts once both the image and the server are there. The
  // channel test's image follows the device's channels, known once the server answers.
  if (plan_) {
    // The steps' images heard while they are made: the run begins once each has its first
    // seconds.
    growingLeft_ = plan_->makers.size();
    imageReady_ = growingLeft_ == 0;
    for (const std::shared_ptr<ImageMaker>& maker : plan_->makers) {
      render_.StartGrowing(
          [maker] { return maker; }, kHeardWithBytes, &loop_,
          [this](ImageRender::Rendered rendered) { ImageRendered(std::move(rendered)); });
    }
  } else if (!ChannelTest()) {
    // A loop of minutes (the tones') is heard from its first seconds on.
    const StandardSignal signal = PresetStandardSignal(presets_);
    if (const GrowingRenderer grow = SignalOf(signal.waveform).grow) {
      render_.StartGrowing(
          [grow, signal] { return grow(signal); }, kHeardWithBytes, &loop_,
          [this](ImageRender::Rendered rendered) { ImageRendered(std::move(rendered)); });
    } else {
      Render([presets = presets_] { return PresetImage(presets); });
    }
  }
  if (presets_.device) {
    sound_.SetOutputDevice(presets_.device->toStdString());
  } else if (plan_ && !plan_->device.isEmpty()) {
    sound_.SetOutputDevice(plan_->device.toStdString());
  }
  if (presets_.waitSeconds) {
    waitUntil_ = clocks_.BootClock() + std::chrono::seconds(*presets_.waitSeconds);
  }
  // Every stream the run opens waits for its device's volume before it plays.
  guard_.Begin();
  if (!server_.WaitForConnection() || !StartPlaying()) {
    serverAway_ = true;
    Say(LoadResString(kNoServer, language_));
  }
  if (phase_ != Phase::Ended) {
    ShowProgress();
    tick_.start();
    // A stop signal that came during the start waits in its pipe and ends the loop at once.
    loop_.exec();
    tick_.stop();
  }
  guard_.End();
  if (renderFailure_) std::rethrow_exception(renderFailure_);
  return status_;
}

void WindowlessRun::Render(ImageRender::Make make) {
  render_.Start(std::move(make), &loop_,
                [this](ImageRender::Rendered rendered) { ImageRendered(std::move(rendered)); });
}

void WindowlessRun::ImageRendered(ImageRender::Rendered rendered) {
  if (rendered.failure) {
    // Thrown again once the loop has ended, as it would have been before the run began, and
    // what the run set on a device meanwhile has been put back.
    renderFailure_ = rendered.failure;
    phase_ = Phase::Ended;
    loop_.quit();
    return;
  }
  if (plan_) {
    // The plan holds its images already; each one handed is one fewer to wait for.
    if (--growingLeft_ > 0) return;
  } else {
    image_ = std::move(rendered.image);
    growing_ = std::move(rendered.growing);
  }
  imageReady_ = true;
  if (phase_ == Phase::Playing) BeginSession();
}

bool WindowlessRun::StartPlaying() {
  // A device named by --device or PULSE_SINK must be there; the one a resumed programme played
  // on is waited for, said once.
  const std::optional<NamedDevice> named = Named();
  if (named) {
    const std::optional<std::vector<ListedDevice>> devices = devices_.List();
    if (!devices) return false;
    const std::string name = named->name.toStdString();
    if (std::none_of(devices->begin(), devices->end(),
                     [&](const ListedDevice& device) { return device.name == name; })) {
      if (named->waitedFor) {
        Say(LoadResString(kWaitingForProgrammeDevice, language_)
                .arg(SafeTerminalText(named->name)));
      } else {
        QStringList names;
        for (const ListedDevice& device : *devices) {
          names << SafeTerminalText(QString::fromStdString(device.name));
        }
        Say(QStringLiteral("%1: %2 '%3': %4")
                .arg(
                    ProgramName(QCoreApplication::arguments()), named->source,
                    SafeTerminalText(named->name),
                    LoadResString(kNoSuchDevice, language_).arg(names.join(QStringLiteral(", ")))));
        End(Ending::NoSuchDevice);
        return true;
      }
    }
  }
  serverAway_ = false;
  if (ChannelTest()) {
    layout_.clear();
    const std::string expected = ExpectedDevice();
    const auto channels = expected.empty() ? std::nullopt : devices_.Channels(expected);
    if (channels) {
      for (const DeviceChannel& channel : *channels) layout_.push_back(channel.position);
    }
    if (layout_.empty()) layout_ = PresetLayout(presets_);
    rounds_.emplace(layout_.size(), presets_.rounds.value_or(1));
    // The round is played from each channel's own slot, not held whole.
    turnOrder_ = signals::WavChannelsOf(layout_);
    Render([layout = layout_] { return ChannelTestTurnsImage(layout); });
  }
  phase_ = Phase::Playing;
  if (imageReady_) BeginSession();
  return true;
}

void WindowlessRun::BeginSession() {
  sessionBegun_ = true;
  if (plan_) {
    session_.BeginProgramme(*plan_, scheduler_->Now().step, ExpectedDevice(), Signal());
    scheduler_->Started(clocks_.AwakeClock());
    PlayFrom(plan_->from);
  } else if (growing_) {
    // Shared with the sound service and the render, not copied.
    session_.Start(Signal(), nullptr, std::move(growing_));
  } else {
    session_.Start(Signal(), nullptr, image_, turnOrder_);
  }
  // The sound service keeps a copy of its own for as long as it plays (up to 46 MB).
  std::vector<std::uint8_t>().swap(image_);
  if (presets_.timer) session_.ArmTimer(std::chrono::minutes(presets_.timer->minutes));
  LookUpDevice();
  ShowProgress();
}

std::optional<WindowlessRun::NamedDevice> WindowlessRun::Named() const {
  if (presets_.device) return NamedDevice{QStringLiteral("--device"), *presets_.device, false};
  // A resumed programme goes on where it played, whatever the default is now.
  if (plan_ && !plan_->device.isEmpty()) return NamedDevice{{}, plan_->device, true};
  const QString chosen = qEnvironmentVariable("PULSE_SINK");
  if (!chosen.isEmpty()) return NamedDevice{QStringLiteral("PULSE_SINK"), chosen, false};
  return std::nullopt;
}

std::string WindowlessRun::ExpectedDevice() {
  if (const std::optional<NamedDevice> named = Named()) return named->name.toStdString();
  const std::optional<std::vector<ListedDevice>> devices = devices_.List();
  if (!devices) return {};
  for (const ListedDevice& device : *devices) {
    if (device.isDefault) return device.name;
  }
  return {};
}

bool WindowlessRun::ChannelTest() const {
  return presets_.waveform && Describe(*presets_.waveform).Takes(Setting::Rounds);
}

void WindowlessRun::FollowRounds() {
  const std::optional<std::size_t> position = sound_.LoopPosition();
  if (!position || !rounds_) return;
  if (const std::optional<std::chrono::milliseconds> end = rounds_->Heard(*position)) {
    lastRound_.start(*end);
  }
}

void WindowlessRun::FollowProgramme() {
  // The stream plays silence past the next measurement step: the programme waits there.
  std::optional<std::uint64_t> position = sound_.StepsPosition();
  if (position && measuring_ && !measureSteps_.empty()) {
    position = std::min(*position, plan_->starts[measureSteps_.front()]);
  }
  const ProgrammeScheduler::Change change = scheduler_->Heard(position, clocks_.AwakeClock());
  const ProgrammeScheduler::State& now = scheduler_->Now();
  const bool measure = MeasurementDue(now.frame);
  if (change.ended && !measure) {
    EndProgramme();
    return;
  }
  session_.RecordHeard(*plan_, change, now);
  if (measure) BeginMeasurement(measureSteps_.front());
}

void WindowlessRun::EndProgramme() {
  // The last step's end, whole, in the line the end writes.
  session_.RecordProgrammeReached(plan_->PlaceAt(scheduler_->Now().frame));
  End(Ending::Programme);
}

bool WindowlessRun::MeasurementDue(std::uint64_t frame) const {
  return measuring_ && !measureSteps_.empty() && plan_->starts[measureSteps_.front()] <= frame;
}

void WindowlessRun::PlayFrom(std::uint64_t frame) {
  std::vector<LoopStep> steps = plan_->steps;
  if (measuring_ && !measureSteps_.empty()) {
    if (MeasurementDue(frame)) {
      BeginMeasurement(measureSteps_.front());
      return;
    }
    // The steps after the measurement keep their images, which give the stream its format, and
    // lose their frames.
    for (std::size_t step = measureSteps_.front(); step < steps.size(); ++step) {
      steps[step].frames = 0;
    }
  }
  session_.PlaySteps(std::move(steps), frame);
}

void WindowlessRun::BeginMeasurement(std::size_t step) {
  measureSteps_.erase(measureSteps_.begin());
  measuringStep_ = step;
  // The time the measurement takes lends the programme nothing.
  scheduler_->Heard(std::nullopt, clocks_.AwakeClock());
  // Resting before the stream closes, so that the record ends the part as a rest.
  session_.RecordResting(true);
  session_.StopSound();
  if (!measurement_) {
    measurement_ = std::make_unique<LiveMeasurement>(
        LiveMeasurement::Services{measuring_->sound, measuring_->capture, devices_, clocks_});
    measurement_->finished = [this] {
      QMetaObject::invokeMethod(
          &loop_, [this] { MeasurementFinished(); }, Qt::QueuedConnection);
    };
  }
  const MeasureSettings& asked = *plan_->programme.steps[step].measure;
  measureSettings_ = {};
  measureSettings_.sweep = {asked.from, asked.to, asked.length, asked.level};
  measureSettings_.output = ExpectedDevice();
  measureSettings_.input = measuring_->input;
  measureSettings_.volumeDb = presets_.volumeDb;
  measurement_->Start(measureSettings_);
  ShowProgress();
}

void WindowlessRun::MeasurementFinished() {
  if (phase_ == Phase::Ended || !measuringStep_) return;
  const std::size_t step = *measuringStep_;
  measuringStep_.reset();
  const LiveMeasurement::Status& now = measurement_->Now();
  if (now.phase == LiveMeasurement::Phase::Done && now.result) {
    StoredMeasurement kept =
        LiveMeasurementKept(*now.result, measureSettings_, QString(), server_, devices_);
    QString said;
    if (KeepMeasurement(kept, measuring_->places, language_, &said)) {
      Say(LoadResString(kMeasureStepKept, language_).arg(step + 1).arg(kept.id));
    } else {
      Say(SafeTerminalText(ProgramName(QCoreApplication::arguments()) + QLatin1String(": ") +
                           said));
    }
  } else {
    Say(LoadResString(kMeasureStepFailed, language_)
            .arg(step + 1)
            .arg(FailureText(now, language_)));
  }
  const std::uint64_t frame = plan_->starts[step];
  if (frame >= plan_->totalFrames && !MeasurementDue(frame)) {
    EndProgramme();
    return;
  }
  PlayFrom(frame);
  if (!measuringStep_) session_.RecordResting(!scheduler_->Now().sounding);
  ShowProgress();
}

void WindowlessRun::LookUpDevice() {
  // The default sink is only a guess at where the stream will play; once the stream has said
  // where it does, the guess, however new, is older news.
  // A stream told where to play goes nowhere else: the default is no guess at all there.
  if (Named()) return;
  const QString device = DeviceText(sound_.DefaultOutputDevice());
  if (!deviceReported_ && !device.isEmpty()) device_ = device;
}

void WindowlessRun::DeviceReported(const QString& text) {
  deviceReported_ = true;
  device_ = text;
}

void WindowlessRun::End(Ending ending) {
  if (phase_ == Phase::Ended) return;
  const bool played = phase_ == Phase::Playing;
  if (measuringStep_) {
    measuringStep_.reset();
    measurement_->Stop();
  }
  // Read before the stop, which ends the session's time. A programme's is the place it reached,
  // as its progress line shows it: resumed runs' time included, waits for its device not.
  const long long elapsed =
      plan_ ? static_cast<long long>(scheduler_->Now().frame / kProgrammeRate) : ElapsedSeconds();
  const bool ownEnd =
      ending == Ending::Timer || ending == Ending::Rounds || ending == Ending::Programme;
  if (played && sessionBegun_) session_.Stop(ownEnd ? SessionEnd::Timer : SessionEnd::Stop);
  phase_ = Phase::Ended;
  loop_.quit();
  guard_.End();
  if (ending == Ending::NoSuchDevice) {
    status_ = kUsageError;
    return;
  }
  if (ending == Ending::NoServer) {
    Say(LoadResString(kNoServerInTime, language_).arg(presets_.waitSeconds.value_or(0)));
  }
  if (!guard_.Heard()) {
    Say(LoadResString(kNothingPlayed, language_));
    status_ = kNothingPlayedStatus;
  }

  QStringList parts{SignalText(true)};
  if (played) {
    if (!device_.isEmpty()) parts << device_;
    parts << ElapsedText(elapsed, language_);
  }
  parts << LoadResString(ending == Ending::Timer       ? kTimerEndedWord
                         : ending == Ending::Rounds    ? kRoundsPlayedWord
                         : ending == Ending::Programme ? kProgrammePlayedWord
                                                       : kStoppedWord,
                         language_);
  QString line = parts.join(QStringLiteral(" | ")) + u'\n';
  // On a terminal the final line takes the progress line's place.
  if (output_.terminal) line = ClearedLine() + line;
  Write(output_.out, line);
}

void WindowlessRun::Tick() {
  if (phase_ == Phase::WaitingForServer) {
    if (server_.WaitForConnection(kConnectTry) && StartPlaying()) {
      if (phase_ == Phase::Ended) return;
    } else if (waitUntil_ && clocks_.BootClock() >= *waitUntil_) {
      End(Ending::NoServer);
      return;
    }
  } else if (phase_ == Phase::Playing) {
    // The sound service looks for a server that went away by itself, and plays on when it
    // answers again.
    const bool connected = server_.IsConnected();
    if (!connected && !serverAway_) {
      serverAway_ = true;
      Say(LoadResString(kNoServer, language_));
    } else if (connected && serverAway_) {
      // The stream, made anew on the server, reports its device itself.
      serverAway_ = false;
    }
    if (session_.TimerDue()) {
      End(Ending::Timer);
      return;
    }
    if (ChannelTest()) FollowRounds();
    if (plan_ && !measuringStep_) {
      FollowProgramme();
      if (phase_ == Phase::Ended) return;
    }
  }
  ShowProgress();
}

long long WindowlessRun::ElapsedSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(session_.Elapsed()).count();
}

QString WindowlessRun::StepText(std::size_t step) const {
  const std::optional<SessionSignal> signal = plan_->SignalOf(step);
  return LoadResString(kStepOfSteps, language_).arg(step + 1).arg(plan_->steps.size()) +
         QLatin1String(": ") +
         (signal                   ? RecordedSignalName(*signal, language_)
          : step == measuringStep_ ? LoadResString(kMeasuringStepWord, language_)
                                   : LoadResString(kRestWord, language_));
}

QString WindowlessRun::SignalText(bool whole) const {
  if (plan_) {
    return SafeTerminalText(QFileInfo(plan_->programme.name).fileName() + QLatin1String(", ") +
                            StepText(scheduler_->Now().step));
  }
  const SessionSignal signal = Signal();
  QString text = LoadResString(SignalNameId(OptionIndexOf(signal.waveform)), language_);
  if (ChannelTest() && !layout_.empty()) {
    const auto name = [this](ChannelPosition position) {
      return LoadResString(kFirstChannelName + static_cast<int>(position), language_);
    };
    if (whole) {
      QStringList names;
      for (const ChannelPosition position : layout_) names << name(position);
      return text + QLatin1String(": ") + names.join(QStringLiteral(", "));
    }
    const std::optional<std::size_t> heard = rounds_ ? rounds_->Channel() : std::nullopt;
    if (!heard) return text;
    const std::size_t channel = *heard;
    return text + u' ' +
           LoadResString(kChannelOfChannels, language_).arg(channel + 1).arg(layout_.size()) +
           QLatin1String(": ") + name(layout_[channel]);
  }
  return RecordedSignalName(signal, language_);
}

Progress WindowlessRun::CurrentProgress() const {
  Progress progress;
  if (plan_) {
    // The programme's name, its step and the time left in it, each a part the line can drop.
    const ProgrammeScheduler::State& now = scheduler_->Now();
    progress.programme = SafeTerminalText(QFileInfo(plan_->programme.name).fileName());
    progress.signal = SafeTerminalText(StepText(measuringStep_.value_or(now.step)));
    // A measurement takes as long as it takes.
    if (!measuringStep_) {
      const std::uint64_t end = scheduler_->StartOf(now.step) + scheduler_->FramesOf(now.step);
      progress.leftInStep =
          static_cast<long long>((end - std::min(end, now.frame)) / kProgrammeRate);
    }
  } else {
    progress.signal = SignalText();
  }
  if (serverAway_) {
    progress.device = LoadResString(kWaitingForServer, language_);
  } else {
    progress.device = device_.isEmpty() ? LoadResString(kNoDevice, language_) : device_;
    if (guard_.Muted() && !device_.isEmpty()) {
      progress.device += QStringLiteral(" (%1)").arg(LoadResString(kMutedWord, language_));
    }
  }
  progress.elapsedSeconds = ElapsedSeconds();
  if (presets_.timer) progress.totalSeconds = qint64{presets_.timer->minutes} * 60;
  if (plan_) {
    // A programme's time: how far it has played, resumed runs' included, and its length.
    progress.elapsedSeconds = static_cast<long long>(scheduler_->Now().frame / kProgrammeRate);
    progress.totalSeconds = static_cast<long long>(plan_->totalFrames / kProgrammeRate);
  }
  return progress;
}

void WindowlessRun::ShowProgress() {
  // While the image renders there is nothing to tell yet: the line comes with the session.
  if (!output_.terminal || (phase_ == Phase::Playing && !sessionBegun_)) return;
  const QString text = ProgressText(CurrentProgress(), language_, TerminalWidth(output_.out));
  if (text == shown_) return;
  shown_ = text;
  Write(output_.out, DrawnInPlace(text));
}

void WindowlessRun::Say(const QString& message) {
  if (output_.terminal && !shown_.isEmpty()) {
    Write(output_.out, ClearedLine());
    shown_.clear();
  }
  Write(output_.err, message + u'\n');
}

WindowlessRun::Output StandardOutput() { return {stdout, stderr, ::isatty(STDOUT_FILENO) == 1}; }

}  // namespace brumvale
