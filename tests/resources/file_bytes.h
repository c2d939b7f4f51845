#pragma once

#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace brumvale::testing {

// The whole content of a file, or nothing when it can't be read.
inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The little-endian unsigned number of `bytes` bytes at `offset`.
inline std::uint32_t Le(const QByteArray& b, int offset, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[offset + i]);
  return v;
}

}  // namespace brumvale::testing
