#include <QApplication>

#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  brumvale::PulseSoundService sound(brumvale::SoundServer::Create());
  brumvale::Form1 form(sound);
  form.Form_Load();
  return QApplication::exec();
}
