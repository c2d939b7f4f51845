#include <QApplication>

#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // One connection to the sound server: the generator plays on it, the mixer sets volumes on it.
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::Form1 form(sound, server);
  form.Form_Load();
  return QApplication::exec();
}
