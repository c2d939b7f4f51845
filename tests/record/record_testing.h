#pragma once

// Record lines and whole files, for the record's tests.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "record/record_file.h"

namespace brumvale::testing {

// A moment of December 2026, UTC.
inline QDateTime Utc(int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second), QTimeZone::utc());
}

// A record line from `start` to `end`, at the window's start volume.
inline RecordLine Line(const char* session, int part, QDateTime start, QDateTime end,
                       SessionEnd ended, const char* device, const char* description) {
  RecordLine line;
  line.session = QString::fromLatin1(session);
  line.part = part;
  line.start = start;
  line.end = end;
  line.seconds = start.secsTo(end);
  line.ended = ended;
  line.device = QString::fromUtf8(device);
  line.description = QString::fromUtf8(description);
  line.signal.volumeDb = -12.0;
  return line;
}

// The file's bytes; none when it cannot be read.
inline QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

}  // namespace brumvale::testing
