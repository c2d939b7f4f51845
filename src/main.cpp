#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "cli/command_line.h"
#include "cli/terminal_columns.h"
#include "mixer/cmixer.h"
#include "platform/app_identity.h"
#include "platform/clocks.h"
#include "platform/desktop.h"
#include "platform/interface_language.h"
#include "platform/output_devices.h"
#include "platform/sleep_inhibitor.h"
#include "platform/sound_capture.h"
#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/burn_in_record.h"
#include "record/history.h"
#include "record/measurements.h"
#include "session/offline_measurement.h"
#include "session/programme_plan.h"
#include "session/signal_file.h"
#include "window/command_line.h"
#include "window/form1.h"
#include "windowless/device_list.h"
#include "windowless/measure_run.h"
#include "windowless/windowless_run.h"
#include "workbench/settings_path.h"
#include "workbench/workbench.h"

namespace {

// The burn-in without a window: Qt Core's event loop and no display, the same services on one
// sound-server connection, handed to the run.
int PlayWithoutWindow(int argc, char* argv[], const brumvale::Presets& presets) {
  QCoreApplication app(argc, argv);
  const int language = brumvale::UserInterfaceLanguage();
  // A programme is read, checked and rendered before anything plays, so that a mistake plays
  // nothing; its tones, which may take minutes of memory, are made as they are heard.
  std::optional<brumvale::ProgrammeStart> programme;
  if (presets.programme || presets.resume) {
    programme = brumvale::StartProgramme(presets, brumvale::BurnInRecord::DefaultPath(), language,
                                         brumvale::PlanImages::Growing);
    if (!programme->message.isEmpty()) {
      const QString line = brumvale::SafeTerminalText(
          programme->plan ? programme->message
                          : brumvale::ProgramName(QCoreApplication::arguments()) +
                                QLatin1String(": ") + programme->message);
      std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    if (!programme->plan) return programme->status;
  }
  // The record outlives the sound service, which reports to it the devices the signal plays on.
  brumvale::BurnInRecord record;
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::OutputDevices devices(server);
  brumvale::SleepInhibitor inhibitor;
  // A programme's measurement steps play their sweeps on a stream of their own.
  std::optional<brumvale::PulseSoundService> measureSound;
  std::optional<brumvale::PulseSoundCapture> capture;
  brumvale::WindowlessRun run(presets, language, *server, sound, devices, &inhibitor, &record,
                              brumvale::SystemClocks::Instance(), brumvale::StandardOutput());
  if (programme) {
    const auto& steps = programme->plan->programme.steps;
    if (std::any_of(steps.begin(), steps.end(), [](const auto& step) { return step.measure; })) {
      run.MeasureWith({measureSound.emplace(server), capture.emplace(server),
                       brumvale::DefaultMeasurementPlaces(),
                       presets.input.value_or(QString()).toStdString()});
    }
    run.PlayProgramme(std::move(*programme->plan));
  }
  return run.Exec();
}

// The output devices, as --device names them; no display and no application object.
int ListDevices() {
  const auto server = brumvale::SoundServer::Create();
  brumvale::OutputDevices devices(server);
  return brumvale::PrintDeviceList(*server, devices, brumvale::UserInterfaceLanguage(), stdout,
                                   stderr);
}
// The measurement of the loudspeaker without a window: Qt Core's event loop, the sound service,
// the recording and the devices on one sound-server connection.
int MeasureWithoutWindow(int argc, char* argv[], const brumvale::MeasurePresets& presets) {
  QCoreApplication app(argc, argv);
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::PulseSoundCapture capture(server);
  brumvale::OutputDevices devices(server);
  return brumvale::MeasureWithoutWindow(presets, brumvale::UserInterfaceLanguage(), *server, sound,
                                        capture, devices, brumvale::SystemClocks::Instance(),
                                        brumvale::DefaultMeasurementPlaces(), stdout, stderr);
}

int ListInputs() {
  const auto server = brumvale::SoundServer::Create();
  return brumvale::PrintInputList(*server, brumvale::UserInterfaceLanguage(), stdout, stderr);
}

// Where no display answers (none set, one over ssh that is gone), Qt's application object ends
// the program with qFatal, an abort, after warnings of its own about plugins and connections.
// While it connects, this says instead, in the user's language, that the program can play
// without a window, and exits with 1; the warnings it held are handed on once the connection
// stands.
class NoDisplayWord {
 public:
  explicit NoDisplayWord(const QString& line) {
    line_ = (line + u'\n').toLocal8Bit();
    previous_ = qInstallMessageHandler(&Hold);
  }
  ~NoDisplayWord() {
    qInstallMessageHandler(previous_);
    const std::lock_guard lock(mutex_);
    for (const Held& message : held_) {
      const QMessageLogContext context(
          nullptr, 0, nullptr, message.category.isNull() ? nullptr : message.category.constData());
      previous_(message.type, context, message.text);
    }
    held_.clear();
  }
  NoDisplayWord(const NoDisplayWord&) = delete;
  NoDisplayWord& operator=(const NoDisplayWord&) = delete;

 private:
  struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
  };

  static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
      std::fputs(line_.constData(), stderr);
      std::fflush(stderr);
      std::_Exit(1);
    }
    const std::lock_guard lock(mutex_);
    held_.push_back({type, QByteArray(context.category), text});
  }

  static inline QByteArray line_;
  static inline QtMessageHandler previous_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::vector<Held> held_;
};

// For bench/open_bench.sh: with BRUMVALE_BENCH_SHOWN set, prints "shown SECONDS" on the
// monotonic clock once the first frame of the window it watches has been painted and handed
// to the display.
class FirstFrameStamp : public QObject {
 public:
  static void Watch(QWidget& window) {
    if (qEnvironmentVariableIsEmpty("BRUMVALE_BENCH_SHOWN")) return;
    window.installEventFilter(new FirstFrameStamp(&window));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // The frame reaches the display once every widget of it has painted: after this event.
      QTimer::singleShot(0, this, [this] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("shown %.6f\n", std::chrono::duration<double>(now).count());
        std::fflush(stdout);
        deleteLater();
      });
    }
    return false;
  }

 private:
  using QObject::QObject;
};

// The workbench with the services the burn-in window has, on one sound-server connection.
int ShowWorkbench() {
  // The record outlives the sound service, which reports to it the devices the signal plays on.
  brumvale::BurnInRecord record;
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::OutputDevices devices(server);
  brumvale::SleepInhibitor inhibitor;
  brumvale::SystemDialogs dialogs;
  // The Measure page records from the server's inputs on the same connection.
  brumvale::PulseSoundCapture capture(server);
  brumvale::Workbench workbench({.sound = sound,
                                 .devices = devices,
                                 .clocks = brumvale::SystemClocks::Instance(),
                                 .dialogs = dialogs,
                                 .inhibitor = &inhibitor,
                                 .record = &record,
                                 .recordPath = brumvale::BurnInRecord::DefaultPath(),
                                 .measurementsPath = brumvale::DefaultMeasurementsDirectory(),
                                 .capture = &capture,
                                 .inputs = [server] { return brumvale::ListInputs(*server); },
                                 .settingsPath = brumvale::WorkbenchSettingsPath(),
                                 .language = brumvale::UserInterfaceLanguage(),
                                 .connect = [server] { return server->WaitForConnection(); }});
  FirstFrameStamp::Watch(workbench);
  workbench.show();
  // For bench/open_bench.sh: the window's own signal, as its Start plays it, to measure what
  // playing costs next to the window.
  if (!qEnvironmentVariableIsEmpty("BRUMVALE_BENCH_PLAY")) {
    workbench.Player().PlaySignal({.waveform = brumvale::Waveform::Sine, .frequency = 1000});
  }
  return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Read before the application object exists: help, the version, the burn-in record's history
  // and errors need no display.
  const brumvale::CommandLine commandLine = brumvale::ParseCommandLine(
      brumvale::ArgumentList(argc, argv), brumvale::UserInterfaceLanguage());
  if (commandLine.outcome == brumvale::CommandLine::Outcome::PlayWithoutWindow) {
    return PlayWithoutWindow(argc, argv, commandLine.presets);
  }
  if (commandLine.outcome == brumvale::CommandLine::Outcome::WriteSignal) {
    return brumvale::WriteSignal(commandLine.presets, commandLine.file,
                                 brumvale::ProgramName(brumvale::ArgumentList(argc, argv)));
  }
  if (commandLine.outcome == brumvale::CommandLine::Outcome::ListDevices) return ListDevices();
  // The measurement of the loudspeaker.
  if (commandLine.outcome == brumvale::CommandLine::Outcome::Measure) {
    return MeasureWithoutWindow(argc, argv, commandLine.measure);
  }
  if (commandLine.outcome == brumvale::CommandLine::Outcome::ListInputs) return ListInputs();
  // The measurement from files needs neither a display nor a sound server.
  {
    using Outcome = brumvale::CommandLine::Outcome;
    const QString program = brumvale::ProgramName(brumvale::ArgumentList(argc, argv));
    const int language = brumvale::UserInterfaceLanguage();
    switch (commandLine.outcome) {
      case Outcome::WriteSweep:
        return brumvale::WriteSweep(commandLine.measureFiles, commandLine.file, program, stderr);
      case Outcome::AnalyseRecording:
        return brumvale::AnalyseRecording(commandLine.measureFiles,
                                          brumvale::DefaultMeasurementPlaces(), program, language,
                                          stdout, stderr);
      case Outcome::CompareMeasurements:
        return brumvale::CompareKeptMeasurements(commandLine.measureFiles,
                                                 brumvale::DefaultMeasurementPlaces(), program,
                                                 language, stdout, stderr);
      default:
        break;
    }
  }
  if (commandLine.outcome == brumvale::CommandLine::Outcome::PrintHistory) {
    return brumvale::PrintHistory(brumvale::BurnInRecord::DefaultPath(),
                                  brumvale::UserInterfaceLanguage(),
                                  brumvale::DefaultMeasurementsDirectory());
  }
  if (commandLine.outcome != brumvale::CommandLine::Outcome::OpenWindow &&
      commandLine.outcome != brumvale::CommandLine::Outcome::OpenWorkbench) {
    return brumvale::PrintCommandLineOutcome(commandLine);
  }

  auto noDisplay = std::make_unique<NoDisplayWord>(
      brumvale::ProgramName(brumvale::ArgumentList(argc, argv)) + QLatin1String(": ") +
      brumvale::LoadResString(brumvale::text::kNoDisplay, brumvale::UserInterfaceLanguage()));
  QApplication app(argc, argv);
  noDisplay.reset();
  // Wayland compositors find the desktop entry, and with it the icon, by this id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(brumvale::kApplicationId));
  if (commandLine.outcome == brumvale::CommandLine::Outcome::OpenWorkbench) return ShowWorkbench();

  // The window's services are made here and handed to it; it makes none of its own.
  // The record outlives the sound service, which reports to it the devices the signal plays on.
  brumvale::BurnInRecord record;
  // One connection to the sound server: the generator plays on it, the mixer sets volumes on it.
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::Desktop& desktop = brumvale::SystemDesktop::Instance();
  // Form_Load opens the mixer; its message box shows over the window, which is made next.
  QWidget* window = nullptr;
  auto mixer =
      std::make_unique<brumvale::cMixer>(server, brumvale::MixerMessageBox(desktop, window));
  // Keeps the machine awake while a signal plays, through logind on the system bus.
  brumvale::SleepInhibitor inhibitor;
  // Tells the window's session whether the device that plays is muted.
  brumvale::OutputDevices devices(server);
  brumvale::Form1 form(sound, std::move(mixer), brumvale::UserInterfaceLanguage(), desktop,
                       &inhibitor, &record, &devices);
  window = &form;
  FirstFrameStamp::Watch(form);
  form.Form_Load();
  brumvale::ApplyPresets(form, commandLine.presets);
  return QApplication::exec();
}
