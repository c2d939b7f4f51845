// The string-table parser on any bytes: every text it keeps is one line of the file, and the
// table written back out in the file's own format reads in as the same table.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>

#include "fuzz_check.h"
#include "platform/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const QByteArray content(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  const QHash<int, QString> table = brumvale::ParseStringTable(content);

  QList<int> ids = table.keys();
  std::sort(ids.begin(), ids.end());
  QByteArray written("# written back\r\n");
  for (int id : ids) {
    const QString text = table.value(id);
    FUZZ_CHECK(!text.contains(u'\n'));
    // CRLF, so that a text ending in a carriage return keeps it.
    written += QString::number(id).toUtf8() + '\t' + text.toUtf8() + "\r\n";
  }
  FUZZ_CHECK(brumvale::ParseStringTable(written) == table);
  return 0;
}
