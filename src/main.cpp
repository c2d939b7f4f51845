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

  // On X11 the window's only steady drawing is the clock: a few bitmaps of 13 x 23 pixels twice a
  // second. Through shared memory every such flush brings a completion event from the X server,
  // and with it a wake-up of Qt's event thread and of this one; the socket carries images that
  // small for less. Qt reads the variable as it connects to the display; the user's own setting
  // wins, and programs started from here (the browser, the shutdown command) do not inherit ours.
  const bool userSetIt = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (!userSetIt) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  if (!userSetIt) qunsetenv("QT_XCB_NO_MITSHM");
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
