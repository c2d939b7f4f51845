#include <memory>
#include <vector>

#include <QApplication>

#include "cli/command_line.h"
#include "mixer/cmixer.h"
#include "platform/app_identity.h"
#include "platform/desktop.h"
#include "platform/interface_language.h"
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

  // Settings Qt reads while the application object is built, for a window whose only steady
  // work is the clock: a few bitmaps of 13 x 23 pixels twice a second.
  //  - QT_XCB_NO_MITSHM: on X11, through shared memory every such flush brings a completion
  //    event from the X server, and with it a wake-up of Qt's event thread and of this one; the
  //    socket carries images that small for less.
  //  - QT_NO_GLIB: Qt's own event loop wakes for a tick at about four fifths of the cost of
  //    GLib's. Nothing here needs GLib's loop: the dialogs are Qt's own, not the desktop's, the
  //    sound server has a thread of its own, and the bus connections (the sleep inhibitor, input
  //    methods) are Qt's.
  // The user's own settings win, and programs started from here (the browser, the shutdown
  // command) do not inherit ours.
  std::vector<const char*> ours;
  for (const char* name : {"QT_XCB_NO_MITSHM", "QT_NO_GLIB"}) {
    if (qEnvironmentVariableIsSet(name)) continue;
    qputenv(name, "1");
    ours.push_back(name);
  }
  QApplication app(argc, argv);
  for (const char* name : ours) qunsetenv(name);
  // Wayland compositors find the desktop entry, and with it the icon, by this id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(brumvale::kApplicationId));

  // The window's services are made here and handed to it; it makes none of its own.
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
                       &inhibitor);
  window = &form;
  form.Form_Load();
  brumvale::ApplyPresets(form, commandLine.presets);
  return QApplication::exec();
}
