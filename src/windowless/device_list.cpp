#include "windowless/device_list.h"

#include <algorithm>

#include <QString>
#include <QStringList>

#include "cli/terminal_columns.h"
#include "platform/output_devices.h"
#include "platform/sound_server.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"

namespace brumvale {
namespace {

void Write(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

int PrintDeviceList(SoundServer& server, OutputDevices& devices, int language, std::FILE* out,
                    std::FILE* err) {
  const std::optional<std::vector<ListedDevice>> listed =
      server.WaitForConnection() ? devices.List() : std::nullopt;
  if (!listed) {
    Write(err, LoadResString(text::kNoServerToList, language) + u'\n');
    return 1;
  }
  if (listed->empty()) {
    Write(err, LoadResString(text::kNoDevices, language) + u'\n');
    return 0;
  }
  // Names and descriptions come from the server, which takes them from the devices themselves.
  QStringList names;
  int width = 0;
  for (const ListedDevice& device : *listed) {
    names << SafeTerminalText(QString::fromStdString(device.name));
    width = std::max(width, TerminalColumns(names.back()));
  }
  QString text;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    const ListedDevice& device = (*listed)[i];
    QString line = names[static_cast<qsizetype>(i)];
    line += QString(width - TerminalColumns(line) + 2, u' ');
    line += SafeTerminalText(QString::fromStdString(device.description));
    if (device.isDefault) {
      line += QStringLiteral(" (%1)").arg(LoadResString(text::kDefaultDeviceWord, language));
    }
    text += line.trimmed() + u'\n';
  }
  Write(out, text);
  return 0;
}

}  // namespace brumvale
