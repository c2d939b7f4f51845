#include "platform/string_table.h"

#include <QStringView>

namespace brumvale {

QHash<int, QString> ParseStringTable(const QByteArray& content) {
  QHash<int, QString> table;
  const QString text = QString::fromUtf8(content);
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype tab = line.indexOf(u'\t');
    if (tab <= 0) continue;
    bool ok = false;
    const int id = line.left(tab).toInt(&ok);
    if (ok) table.insert(id, line.mid(tab + 1).toString());
  }
  return table;
}

}  // namespace brumvale
