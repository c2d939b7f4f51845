#include "platform/resources.h"

#include "platform/string_table.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <map>
#include <optional>

// Q_INIT_RESOURCE declares the initialiser in the enclosing namespace, so it has to run from
// global scope. The resources live in a static library, where nothing else would pull them in.
static void InitBrumvaleResources() { Q_INIT_RESOURCE(brumvale_resources); }

namespace brumvale {
namespace {

constexpr char kRoot[] = ":/brumvale";

// Every resource of the program, keyed by upper-case name so that look-ups ignore case.
struct ResourceIndex {
  std::map<int, QHash<int, QString>> strings;      // language -> id -> text
  QHash<QString, QString> pictures;                // NAME -> path
  QHash<QString, std::map<int, QString>> icons;    // NAME -> pixel size -> path
  QHash<QString, QString> data;                    // TYPE/NAME -> path
};

QHash<int, QString> ReadStringTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ParseStringTable(file.readAll());
}

ResourceIndex BuildIndex() {
  InitBrumvaleResources();
  ResourceIndex index;
  const QString root = QString::fromLatin1(kRoot);
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    const QString folder = info.path().mid(root.size() + 1);  // e.g. "bitmaps", "data/WAVE"
    const QString name = info.completeBaseName().toUpper();
    if (folder == u"strings") {
      bool ok = false;
      const int language = info.completeBaseName().toInt(&ok);
      if (ok) index.strings[language] = ReadStringTable(path);
    } else if (folder == u"bitmaps" || folder == u"pictures") {
      index.pictures.insert(name, path);
    } else if (folder == u"icons" && info.suffix() == u"png") {
      // Icons come in one file per size: MAIN-16.png, MAIN-32.png ...
      const qsizetype dash = name.lastIndexOf(u'-');
      bool ok = false;
      const int size = dash > 0 ? name.mid(dash + 1).toInt(&ok) : 0;
      if (ok) index.icons[name.left(dash)][size] = path;
    } else if (folder.startsWith(u"data/")) {
      index.data.insert(folder.mid(5).toUpper() + u'/' + name, path);
    }
  }
  return index;
}

const ResourceIndex& Index() {
  static const ResourceIndex index = BuildIndex();
  return index;
}

// The table language a single language tag ("zh_TW.UTF-8", "zh-Hant-HK", "en-US") asks for;
// none when it names a language the table doesn't have.
std::optional<int> LanguageOfTag(const QString& tag) {
  // glibc spells zh_TW.UTF-8@modifier; BCP 47 zh-Hant-TW.
  QString t = tag.section(u'@', 0, 0).section(u'.', 0, 0);
  t.replace(u'_', u'-');
  const QStringList parts = t.split(u'-', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  const QString language = parts.front().toLower();
  if (language == u"en") return kLangEnglish;
  if (language != u"zh") return std::nullopt;
  // An explicit script outweighs the region: zh-Hans-HK is Simplified.
  for (const QString& part : parts.mid(1)) {
    if (part.size() != 4) continue;
    if (part.compare(u"Hant", Qt::CaseInsensitive) == 0) return kLangTraditionalChinese;
    if (part.compare(u"Hans", Qt::CaseInsensitive) == 0) return kLangSimplifiedChinese;
  }
  for (const QString& part : parts.mid(1)) {
    const QString region = part.toUpper();
    if (region == u"TW" || region == u"HK" || region == u"MO") return kLangTraditionalChinese;
  }
  return kLangSimplifiedChinese;
}

}  // namespace

int StringTableLanguage(const QStringList& uiLanguages) {
  // The first language the table has decides, as a gettext catalogue would: a user who lists
  // "de:zh_TW" reads Traditional Chinese rather than English.
  for (const QString& tag : uiLanguages) {
    if (const std::optional<int> language = LanguageOfTag(tag)) return *language;
  }
  return kLangEnglish;
}

QString LoadResString(int id, int language) {
  const auto& strings = Index().strings;
  auto table = strings.find(language);
  if (table == strings.end()) table = strings.find(kLangEnglish);
  if (table == strings.end()) return {};
  return table->second.value(id);
}

QString LoadResString(int id) {
  return LoadResString(id, StringTableLanguage(QLocale::system().uiLanguages()));
}

QImage LoadResPicture(const QString& name) {
  const ResourceIndex& index = Index();
  const QString key = name.toUpper();
  if (const auto picture = index.pictures.constFind(key); picture != index.pictures.cend()) {
    return QImage(*picture);
  }
  if (const auto icon = index.icons.constFind(key); icon != index.icons.cend()) {
    return QImage(icon->rbegin()->second);  // the largest size
  }
  return {};
}

QIcon LoadResIcon(const QString& name) {
  const ResourceIndex& index = Index();
  QIcon icon;
  if (const auto sizes = index.icons.constFind(name.toUpper()); sizes != index.icons.cend()) {
    for (const auto& [size, path] : *sizes) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

QByteArray LoadResData(const QString& name, const QString& type) {
  const ResourceIndex& index = Index();
  const auto path = index.data.constFind(type.toUpper() + u'/' + name.toUpper());
  if (path == index.data.cend()) return {};
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace brumvale
