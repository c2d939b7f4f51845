#include <QApplication>

#include "platform/app_identity.h"
#include "platform/sleep_inhibitor.h"
#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "window/command_line.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  // Read before the application object exists: help, the version and errors need no display.
  const brumvale::CommandLine commandLine = brumvale::ParseCommandLine(
      brumvale::ArgumentList(argc, argv), brumvale::UserInterfaceLanguage());
  if (commandLine.outcome != brumvale::CommandLine::Outcome::OpenWindow) {
    return brumvale::PrintCommandLineOutcome(commandLine);
  }

  QApplication app(argc, argv);
  // Wayland compositors find the desktop entry, and with it the icon, by this id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(brumvale::kApplicationId));
  // One connection to the sound server: the generator plays on it, the mixer sets volumes on it.
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  // Keeps the machine awake while a signal plays, through logind on the system bus.
  brumvale::SleepInhibitor inhibitor;
  brumvale::Form1 form(sound, server, brumvale::UserInterfaceLanguage(),
                       brumvale::SystemDesktop::Instance(), &inhibitor);
  form.Form_Load();
  brumvale::ApplyPresets(form, commandLine.presets);
  return QApplication::exec();
}
