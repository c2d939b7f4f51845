#include <QApplication>

#include "platform/sleep_inhibitor.h"
#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // One connection to the sound server: the generator plays on it, the mixer sets volumes on it.
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  // Keeps the machine awake while a signal plays, through logind on the system bus.
  brumvale::SleepInhibitor inhibitor;
  brumvale::Form1 form(sound, server, brumvale::UserInterfaceLanguage(),
                       brumvale::SystemDesktop::Instance(), &inhibitor);
  form.Form_Load();
  return QApplication::exec();
}
