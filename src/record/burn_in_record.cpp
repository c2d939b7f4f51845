#include "record/burn_in_record.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QDir>
#include <QRandomGenerator>

namespace brumvale {
namespace {

QDateTime ThisSecond() {
  return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// Unique among the sessions of every process that writes the record, now and later.
QString NewSessionId() {
  return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                  QLatin1Char('0'));
}

void EndPart(RecordLine& part, const QDateTime& now, SessionEnd how) {
  // A clock set back during the part leaves it empty rather than ending before it started.
  part.end = std::max(now, part.start);
  part.seconds = part.start.secsTo(part.end);
  part.ended = how;
}

}  // namespace

QString BurnInRecord::DefaultPath() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QLatin1String("/.local/state");
  return state + QLatin1String("/brumvale/burn-in.tsv");
}

BurnInRecord::BurnInRecord(QString path, std::chrono::milliseconds updatePeriod)
    : path_(std::move(path)) {
  updates_.setInterval(updatePeriod);
  connect(&updates_, &QTimer::timeout, this, [this] { Update(); });
}

BurnInRecord::~BurnInRecord() {
  if (Running()) Write(SessionEnd::CutOff);
}

void BurnInRecord::Begin(const SessionSignal& signal) {
  if (Running()) {
    Write(SessionEnd::CutOff);
    parts_.clear();
  }
  session_ = NewSessionId();
  const QDateTime now = ThisSecond();
  RecordLine first;
  first.session = session_;
  first.start = now;
  first.end = now;
  first.device = device_;
  first.description = description_;
  first.signal = signal;
  parts_.push_back(std::move(first));
  updates_.start();
  Write(SessionEnd::CutOff);
}

void BurnInRecord::Device(const QString& name, const QString& description) {
  QMetaObject::invokeMethod(
      this, [this, name, description] { SetDevice(name, description); }, Qt::QueuedConnection);
}

void BurnInRecord::SetDevice(const QString& name, const QString& description) {
  device_ = name;
  description_ = description;
  if (!Running() || name.isEmpty()) return;
  RecordLine& part = parts_.back();
  if (part.device.isEmpty() || part.device == name) {
    const bool news = part.device != name || part.description != description;
    part.device = name;
    part.description = description;
    if (news) Write(SessionEnd::CutOff);
    return;
  }
  const QDateTime now = ThisSecond();
  EndPart(part, now, SessionEnd::Moved);
  RecordLine next = part;
  next.part = part.part + 1;
  next.start = part.end;
  next.device = name;
  next.description = description;
  parts_.push_back(std::move(next));
  Write(SessionEnd::CutOff);
}

void BurnInRecord::Update() {
  if (Running()) Write(SessionEnd::CutOff);
}

void BurnInRecord::End(SessionEnd how) {
  if (!Running()) return;
  updates_.stop();
  Write(how);
  parts_.clear();
}

void BurnInRecord::Write(SessionEnd how) {
  EndPart(parts_.back(), ThisSecond(), how);
  std::vector<RecordLine> lines;
  for (const RecordLine& part : parts_) {
    if (!part.device.isEmpty()) lines.push_back(part);
  }
  if (lines.empty()) return;
  QString error;
  if (!WriteSessionLines(path_, session_, lines, &error)) {
    Warn(QStringLiteral("brumvale: the burn-in record cannot be written: %1\n").arg(error),
         writeWarned_);
  }
}

std::optional<qint64> BurnInRecord::SecondsPlayedOn(const QString& name) {
  const RecordContents contents = ReadRecordFile(path_);
  Warn(SkippedLinesWarning(path_, contents.skipped), readWarned_);
  std::optional<qint64> seconds;
  for (const RecordLine& line : contents.lines) {
    if (line.device == name) seconds = seconds.value_or(0) + line.seconds;
  }
  return seconds;
}

void BurnInRecord::Warn(const QString& text, bool& warned) {
  if (warned || text.isEmpty()) return;
  warned = true;
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

}  // namespace brumvale
