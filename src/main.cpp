#include <QApplication>

#include "platform/app_identity.h"
#include "platform/sound_server.h"
#include "platform/sound_service.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Wayland compositors find the desktop entry, and with it the icon, by this id.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(brumvale::kApplicationId));
  // One connection to the sound server: the generator plays on it, the mixer sets volumes on it.
  const auto server = brumvale::SoundServer::Create();
  brumvale::PulseSoundService sound(server);
  brumvale::Form1 form(sound, server);
  form.Form_Load();
  return QApplication::exec();
}
