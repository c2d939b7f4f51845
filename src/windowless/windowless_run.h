#pragma once

// The burn-in without a window (brumvale --no-window), for a machine with no desktop: a media
// PC, a machine reached over ssh. It plays the signal the command line's presets choose in a
// session as the window's Start begins it (session/burn_in_session.h), on the output device the
// presets or PULSE_SINK name (a resumed programme: the one it played on) or on the server's
// default. It ends on Ctrl+C, SIGTERM or SIGHUP, or when the burn-in
// timer's minutes have passed (its stop and exit actions alike end the run). On a terminal it
// keeps one progress line up to date in place; elsewhere it writes only the final line.
//
// The volume of the device the stream plays on, and of no other: the run lowers it to -12 dB
// where it is louder and never raises it, or sets it to the presets' volume exactly, before the
// stream plays a frame there, each time a stream opens (session/device_guard.h); at the end it
// puts back what it found where the volume is still what the run set. A muted device is said
// once, counts nothing in the record, and the run plays on.
//
// Exit status: 0 when sound reached a device; 1 when nothing was heard (no server came, within
// the presets' wait or at all, the device never appeared, or it stayed muted); kUsageError for
// a device the server does not have, named by --device or PULSE_SINK, found before any sound.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include "cli/command_line.h"
#include "platform/output_devices.h"
#include "record/record_line.h"
#include "session/burn_in_session.h"
#include "session/channel_rounds.h"
#include "session/device_guard.h"
#include "session/image_render.h"
#include "session/live_measurement.h"
#include "session/offline_measurement.h"
#include "session/programme_plan.h"
#include "session/programme_scheduler.h"
#include "signals/channel_layout.h"
#include "windowless/progress_line.h"

namespace brumvale {

class BurnInRecord;
class Clocks;
class SleepInhibitor;
class SoundCapture;
class SoundServer;
class SoundService;
class StopSignals;

class WindowlessRun {
 public:
  // How a run ended.
  enum class Ending {
    Stopped,       // by Ctrl+C, SIGTERM or SIGHUP
    Timer,         // the burn-in timer's minutes had passed
    Rounds,        // the channel test has played its rounds
    Programme,     // the programme has played to its end
    NoServer,      // no server answered within the presets' wait
    NoSuchDevice,  // the server has no device of the presets' name
  };

  // Where the run writes: the progress and the final line to `out`, drawn in place when
  // `terminal` is true; messages, one line each, to `err`.
  struct Output {
    std::FILE* out;
    std::FILE* err;
    bool terminal;
  };

  // The services come from whoever builds the run (main.cpp): `sound` plays on `server`, and
  // `devices` reads and sets the volumes of its devices; `inhibitor`, if any, keeps the machine
  // awake while the signal plays; `record`, if any, counts the session to the devices the sound
  // service reports; `clocks` measure the session and its timer. All must outlive the run. The
  // presets' timer action must be stop or exit. Catches Ctrl+C and SIGHUP (unless the run was
  // started with them ignored) and SIGTERM from here on.
  WindowlessRun(const Presets& presets, int language, SoundServer& server, SoundService& sound,
                OutputDevices& devices, SleepInhibitor* inhibitor, BurnInRecord* record,
                const Clocks& clocks, Output output);
  ~WindowlessRun();
  WindowlessRun(const WindowlessRun&) = delete;
  WindowlessRun& operator=(const WindowlessRun&) = delete;

  // Plays `plan`, a burn-in programme, in place of the presets' signal: its steps one after the
  // other on one stream, the record following its steps and rests, until its end. Before Exec.
  void PlayProgramme(ProgrammePlan plan);

  // What a programme's measurement steps measure with: a sound service of their own on the same
  // server, a recording from `input` (empty: the server's default), and where the measurements
  // are kept. When the programme reaches such a step, its stream stops, one measurement is taken
  // on the programme's device and kept, and the programme goes on with the next step; one that
  // fails is said, and the programme goes on all the same. Without them, the steps are passed
  // over. Both services must outlive the run. Before Exec.
  struct Measuring {
    SoundService& sound;
    SoundCapture& capture;
    MeasurementPlaces places;
    std::string input;
  };
  void MeasureWith(Measuring measuring);

  // Plays until the run ends, on an event loop of its own; returns the program's exit status.
  // The run needs a QCoreApplication from its construction on.
  int Exec();

 private:
  enum class Phase { WaitingForServer, Playing, Ended };

  // The signal the presets choose.
  SessionSignal Signal() const;
  // Checks the presets' device, sets the start volume and starts the session, once the server
  // answers and the image is there; false while the server does not answer.
  bool StartPlaying();
  // Renders an image on a thread of its own, once a run: ImageRendered takes it.
  void Render(ImageRender::Make make);
  void ImageRendered(ImageRender::Rendered rendered);
  // Starts the session: the sound, the record, the timer.
  void BeginSession();
  // The device the session plays on, from the stream's reports, at the start and again when
  // that changes (none while the stream is closed): its text for the line.
  void DeviceReported(const QString& text);

  // A device the run is told to play on, and by whom: --device, PULSE_SINK (both refused where
  // the server has no such device), or a resumed programme's record (waited for).
  struct NamedDevice {
    QString source;  // the option or variable that names it, for the refusal
    QString name;
    bool waitedFor = false;
  };
  std::optional<NamedDevice> Named() const;
  // The device a stream started now plays on, for the channel test's channels: the named one
  // above, or the server's default.
  std::string ExpectedDevice();
  // The channel test: which channel is heard, from the loop's position, and the end of its last
  // round, in the silence after the last channel's last burst.
  void FollowRounds();
  bool ChannelTest() const;
  // The programme: where it is heard, the record's step, rests and signal, and its end.
  void FollowProgramme();
  // Plays the programme's steps from `frame` up to its next measurement step, where the stream
  // goes silent and the programme is held; measures at once where that step is at `frame`.
  void PlayFrom(std::uint64_t frame);
  // Whether the programme, at `frame`, has reached its next measurement step.
  bool MeasurementDue(std::uint64_t frame) const;
  // The measurement of step `step`: the steps' stream stopped, the record resting meanwhile.
  void BeginMeasurement(std::size_t step);
  // The measurement ended: kept or its failure said, and the programme goes on.
  void MeasurementFinished();
  // The programme heard to its end: the record's last place, and the run's end.
  void EndProgramme();
  // The step `step` of the programme as the progress line tells it.
  QString StepText(std::size_t step) const;
  // Ends the session once, the sound stopped, for one of the reasons of Ending.
  void End(Ending ending);
  // Asks the server for its default sink, where a new stream plays, to show until the stream
  // first reports where it is.
  void LookUpDevice();

  // Every half second: the server's comings and goings, the timer, the progress line.
  void Tick();
  // Whole seconds since the session began (0 before), on the clock that counts suspend.
  long long ElapsedSeconds() const;
  // What plays, for the progress line; for the final line (`whole`), the channel test's channels
  // all named. A programme's name and step; the progress line has them in parts of their own.
  QString SignalText(bool whole = false) const;
  // What the progress line tells now.
  Progress CurrentProgress() const;
  void ShowProgress();
  // One line on `err`, clear of the progress line.
  void Say(const QString& message);

  const Presets presets_;
  const int language_;
  SoundServer& server_;
  SoundService& sound_;
  OutputDevices& devices_;
  const Clocks& clocks_;
  const Output output_;

  int status_ = 0;
  ChannelLayout layout_;                 // the channel test's, the device's channels
  std::optional<ChannelRounds> rounds_;  // the channel test's, once its layout is known
  QTimer lastRound_;
  std::optional<ProgrammePlan> plan_;
  std::optional<ProgrammeScheduler> scheduler_;         // where the programme stands, with plan_
  std::optional<std::chrono::milliseconds> waitUntil_;  // on the boot clock

  std::vector<std::uint8_t> image_;              // the loop, until the session has handed it over
  std::shared_ptr<const GrowingImage> growing_;  // or the loop still being made
  std::vector<std::size_t> turnOrder_;  // the channel test's image's channels, in their turns
  bool imageReady_ = false;             // in image_ or growing_, or not needed
  std::size_t growingLeft_ = 0;         // a programme's images still to make their start
  std::exception_ptr renderFailure_;    // the render's, thrown again by Exec
  bool sessionBegun_ = false;
  Phase phase_ = Phase::WaitingForServer;
  bool serverAway_ = false;      // said so, and not back since
  QString device_;               // the device the line names, printable; empty for none
  bool deviceReported_ = false;  // by the stream, at least once
  QString shown_;                // the progress line on the terminal now

  QEventLoop loop_;
  QTimer tick_;
  // After the loop, which their reports go to; the guard before the session, whose reports it
  // takes until the session has ended them.
  DeviceGuard guard_;
  BurnInSession session_;
  // A programme's measurement steps: what they measure with, the ones not yet reached (first
  // first), the one being measured and its settings.
  std::optional<Measuring> measuring_;
  std::vector<std::size_t> measureSteps_;
  std::optional<std::size_t> measuringStep_;
  LiveMeasurement::Settings measureSettings_;
  std::unique_ptr<LiveMeasurement> measurement_;
  std::unique_ptr<StopSignals> stopSignals_;
  // Last, so that it goes first: a run stopped while its image renders waits for the render to
  // end, which then has nobody to hand its image to.
  ImageRender render_;
};

// The process's own standard output and error; a terminal when standard output is one.
WindowlessRun::Output StandardOutput();

}  // namespace brumvale
