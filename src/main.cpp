#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>

#include "cli/command_line.h"
#include "mixer/cmixer.h"
#include "platform/app_identity.h"
#include "platform/clocks.h"
#include "platform/desktop.h"
#include "platform/interface_language.h"
#include "platform/output_devices.h"
#include "platform/sleep_inhibitor.h"
#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "record/burn_in_record.h"
#include "record/history.h"
#include "window/command_line.h"
#include "window/form1.h"
#include "windowless/device_list.h"
#include "windowless/signal_file.h"
#include "windowless/windowless_run.h"

namespace {

// The burn-in without a window: Qt Core's event loop and no display, the same services on one
// sound-server connection, handed to the run.
int PlayWithoutWindow(int argc, char* argv[], const brumvale::Presets& presets) {
  QCoreApplication app(argc, argv);
  // The record outlives the sound service, which reports to it the devices the signal plays on.
  brumvale::BurnInRecord record;
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::OutputDevices devices(server);
  brumvale::SleepInhibitor inhibitor;
  brumvale::WindowlessRun run(presets, brumvale::UserInterfaceLanguage(), *server, sound, devices,
                              &inhibitor, &record, brumvale::SystemClocks::Instance(),
                              brumvale::StandardOutput());
  return run.Exec();
}

// The output devices, as --device names them; no display and no application object.
int ListDevices() {
  const auto server = brumvale::SoundServer::Create();
  brumvale::OutputDevices devices(server);
  return brumvale::PrintDeviceList(*server, devices, brumvale::UserInterfaceLanguage(), stdout,
                                   stderr);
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
  if (commandLine.outcome == brumvale::CommandLine::Outcome::PrintHistory) {
    return brumvale::PrintHistory(brumvale::BurnInRecord::DefaultPath(),
                                  brumvale::UserInterfaceLanguage());
  }
  if (commandLine.outcome != brumvale::CommandLine::Outcome::OpenWindow) {
    return brumvale::PrintCommandLineOutcome(commandLine);
  }

  QApplication app(argc, argv);
  // Wayland compositors find the desktop entry, and with it the icon, by this id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(brumvale::kApplicationId));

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
  brumvale::Form1 form(sound, std::move(mixer), brumvale::UserInterfaceLanguage(), desktop,
                       &inhibitor, &record);
  window = &form;
  form.Form_Load();
  brumvale::ApplyPresets(form, commandLine.presets);
  return QApplication::exec();
}
