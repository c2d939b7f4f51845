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

int PrintDeviceRows(const std::optional<std::vector<DeviceRow>>& rows, int noneText, int language,
                    std::FILE* out, std::FILE* err) {
  if (!rows) {
    Write(err, LoadResString(text::kNoServerToList, language) + u'\n');
    return 1;
  }
  if (rows->empty()) {
    Write(err, LoadResString(noneText, language) + u'\n');
    return 0;
  }
  // Names and descriptions come from the server, which takes them from the devices themselves.
  QStringList names;
  int width = 0;
  for (const DeviceRow& row : *rows) {
    names << SafeTerminalText(QString::fromStdString(row.name));
    width = std::max(width, TerminalColumns(names.back()));
  }
  QString text;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const DeviceRow& row = (*rows)[i];
    QString line = names[static_cast<qsizetype>(i)];
    line += QString(width - TerminalColumns(line) + 2, u' ');
    line += SafeTerminalText(QString::fromStdString(row.description));
    if (!row.marks.isEmpty())
      line += QStringLiteral(" (%1)").arg(row.marks.join(QStringLiteral(", ")));
    text += line.trimmed() + u'\n';
  }
  Write(out, text);
  return 0;
}

int PrintDeviceList(SoundServer& server, OutputDevices& devices, int language, std::FILE* out,
                    std::FILE* err) {
  const std::optional<std::vector<ListedDevice>> listed =
      server.WaitForConnection() ? devices.List() : std::nullopt;
  std::optional<std::vector<DeviceRow>> rows;
  if (listed) {
    rows.emplace();
    for (const ListedDevice& device : *listed) {
      QStringList marks;
      if (device.isDefault) marks << LoadResString(text::kDefaultDeviceWord, language);
      rows->push_back({device.name, device.description, marks});
    }
  }
  return PrintDeviceRows(rows, text::kNoDevices, language, out, err);
}

}  // namespace brumvale
