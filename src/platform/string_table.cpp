#include "platform/string_table.h"

#include <map>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include "platform/interface_language.h"

// Q_INIT_RESOURCE declares the initialiser in the enclosing namespace, so it has to run from
// global scope. The texts live in a static library, where nothing else would pull them in.
static void InitBrumvaleStrings() { Q_INIT_RESOURCE(brumvale_strings); }

namespace brumvale {
namespace {

// One file per language, named by its id: 1028.txt, 1033.txt, 2052.txt.
constexpr char kStringsFolder[] = ":/brumvale/strings";

using Tables = std::map<int, QHash<int, QString>>;  // language -> id -> text

Tables ReadTables() {
  InitBrumvaleStrings();
  Tables tables;
  QDirIterator it(QString::fromLatin1(kStringsFolder), QDir::Files);
  while (it.hasNext()) {
    const QString path = it.next();
    bool ok = false;
    const int language = QFileInfo(path).completeBaseName().toInt(&ok);
    if (!ok) continue;
    QFile file(path);
    tables[language] = file.open(QIODevice::ReadOnly) ? ParseStringTable(file.readAll())
                                                      : QHash<int, QString>();
  }
  return tables;
}

const Tables& AllTables() {
  static const Tables tables = ReadTables();
  return tables;
}

}  // namespace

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

QString LoadResString(int id, int language) {
  const Tables& tables = AllTables();
  auto table = tables.find(language);
  if (table == tables.end()) table = tables.find(kLangEnglish);
  if (table == tables.end()) return {};
  return table->second.value(id);
}

QString LoadResString(int id) { return LoadResString(id, UserInterfaceLanguage()); }

}  // namespace brumvale
