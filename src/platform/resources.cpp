#include "platform/resources.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <map>

// Q_INIT_RESOURCE declares the initialiser in the enclosing namespace, so it has to run from
// global scope. The resources live in a static library, where nothing else would pull them in.
static void InitBrumvaleResources() { Q_INIT_RESOURCE(brumvale_resources); }

namespace brumvale {
namespace {

constexpr char kRoot[] = ":/brumvale";

// Every resource of the program but the string table (string_table.cpp), keyed by upper-case
// name so that look-ups ignore case.
struct ResourceIndex {
  QHash<QString, QString> pictures;                // NAME -> path
  QHash<QString, std::map<int, QString>> icons;    // NAME -> pixel size -> path
  QHash<QString, QString> data;                    // TYPE/NAME -> path
};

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
    if (folder == u"bitmaps" || folder == u"pictures") {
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

}  // namespace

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
