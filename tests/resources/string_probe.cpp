#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "platform/interface_language.h"
#include "platform/string_table.h"

// Prints the language the program chooses and each text whose id is given, one per line.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList lines{QString::number(brumvale::UserInterfaceLanguage())};
  for (const QString& arg : app.arguments().mid(1)) {
    lines << brumvale::LoadResString(arg.toInt());
  }
  std::fputs(lines.join(u'\n').toUtf8().append('\n').constData(), stdout);
  return 0;
}
