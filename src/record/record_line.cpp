#include "record/record_line.h"

#include <array>
#include <cmath>
#include <string_view>

#include <QList>
#include <QTimeZone>

namespace brumvale {
namespace {

// A line without a programme, and one with it.
constexpr int kFields = 13;
constexpr int kProgrammeFields = 17;

constexpr std::array<const char*, 9> kEndNames = {"stop",    "timer", "exit", "shutdown", "moved",
                                                  "cut-off", "lost",  "rest", "step"};

// Times to the second in UTC: 2026-12-13T13:05:09Z.
constexpr char kTimeFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";

QByteArray Escaped(const QString& text) {
  QByteArray out;
  for (const char c : text.toUtf8()) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<QString> Unescaped(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return QString::fromUtf8(out);
}

QByteArray TimeText(const QDateTime& time) {
  return time.toUTC().toString(QLatin1String(kTimeFormat)).toLatin1();
}

// Read straight into UTC: read by the local clock first, a time in the hour that clock skips in
// spring would not exist, and its line would drop out of every total.
std::optional<QDateTime> TimeOf(const QByteArray& field) {
  constexpr std::string_view kLayout = "dddd-dd-ddTdd:dd:ddZ";
  if (field.size() != static_cast<qsizetype>(kLayout.size())) return std::nullopt;
  for (std::size_t i = 0; i < kLayout.size(); ++i) {
    const char c = field[static_cast<qsizetype>(i)];
    if (kLayout[i] == 'd' ? (c < '0' || c > '9') : c != kLayout[i]) return std::nullopt;
  }
  const auto digits = [&field](int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) value = value * 10 + (field[i] - '0');
    return value;
  };
  const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
  const QTime time(digits(11, 2), digits(14, 2), digits(17, 2));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc());
}

// A whole number of plain digits, at most `high`.
std::optional<qint64> Number(const QByteArray& field, qint64 high) {
  if (field.isEmpty() || field.size() > 18) return std::nullopt;
  qint64 value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > high) return std::nullopt;
  return value;
}

template <std::size_t N>
std::optional<int> IndexOf(const std::array<const char*, N>& names, const QByteArray& field) {
  for (std::size_t i = 0; i < N; ++i) {
    if (field == names[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool IsLowerHex(const QByteArray& field, qsizetype digits) {
  if (field.size() != digits) return false;
  for (const char c : field) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsSessionId(const QByteArray& field) { return IsLowerHex(field, 16); }

// Fields 14 to 17 of a programme's line.
std::optional<ProgrammePlace> PlaceOf(const QList<QByteArray>& f) {
  const auto name = Unescaped(f[13]);
  const auto step = Number(f[15], 1'000'000);
  const auto stepSeconds = Number(f[16], qint64{1} << 40);
  if (!name || name->isEmpty() || !IsLowerHex(f[14], 64) || !step || *step < 1 || !stepSeconds) {
    return std::nullopt;
  }
  return ProgrammePlace{*name, QString::fromLatin1(f[14]), static_cast<int>(*step), *stepSeconds};
}

// A volume to a tenth of a dB. A volume just below 0 rounds to "-0.0", which reads back as a
// zero that is written "0.0": it is written so from the start.
QByteArray VolumeText(double dB) {
  const QByteArray text = QByteArray::number(dB, 'f', 1);
  return text == "-0.0" ? QByteArray("0.0") : text;
}

}  // namespace

QByteArray FormatRecordLine(const RecordLine& line) {
  const SessionSignal& s = line.signal;
  QByteArray frequency;
  if (FrequencyKindOf(s.waveform) == FrequencyKind::One)
    frequency = QByteArray::number(s.frequency);
  if (FrequencyKindOf(s.waveform) == FrequencyKind::Range) {
    frequency = QByteArray::number(s.frequency) + '-' + QByteArray::number(s.highest);
  }
  const char* channels = s.left && s.right ? "both" : s.left ? "left" : s.right ? "right" : "none";
  QList<QByteArray> fields = {
      Escaped(line.session),
      QByteArray::number(line.part),
      TimeText(line.start),
      TimeText(line.end),
      QByteArray::number(line.seconds),
      kEndNames.at(static_cast<std::size_t>(line.ended)),
      Escaped(line.device),
      Escaped(line.description),
      WaveformWord(s.waveform),
      frequency,
      channels,
      s.reversedPhase ? "reversed" : "same",
      s.volumeDb ? VolumeText(*s.volumeDb) : QByteArray(),
  };
  if (const std::optional<ProgrammePlace>& p = line.programme) {
    fields << Escaped(p->name) << p->fingerprint.toLatin1() << QByteArray::number(p->step)
           << QByteArray::number(p->stepSeconds);
  }
  return fields.join('\t');
}

std::optional<RecordLine> ParseRecordLine(const QByteArray& text) {
  QByteArray line = text;
  if (line.endsWith('\r')) line.chop(1);
  const QList<QByteArray> f = line.split('\t');
  if (f.size() < kFields || !IsSessionId(f[0])) return std::nullopt;
  RecordLine r;
  if (f.size() >= kProgrammeFields) {
    r.programme = PlaceOf(f);
    if (!r.programme) return std::nullopt;
  }
  r.session = QString::fromLatin1(f[0]);
  const auto part = Number(f[1], 1'000'000);
  const auto start = TimeOf(f[2]);
  const auto end = TimeOf(f[3]);
  const auto seconds = Number(f[4], qint64{1} << 40);
  const auto ended = IndexOf(kEndNames, f[5]);
  const auto device = Unescaped(f[6]);
  const auto description = Unescaped(f[7]);
  const auto waveform = WaveformNamed(std::string_view(f[8].constData(), f[8].size()));
  if (!part || *part < 1 || !start || !end || *end < *start || !seconds || !ended || !device ||
      device->isEmpty() || !description || !waveform) {
    return std::nullopt;
  }
  r.part = static_cast<int>(*part);
  r.start = *start;
  r.end = *end;
  r.seconds = *seconds;
  r.ended = static_cast<SessionEnd>(*ended);
  r.device = *device;
  r.description = *description;
  SessionSignal& s = r.signal;
  s.waveform = *waveform;
  switch (FrequencyKindOf(s.waveform)) {
    case FrequencyKind::One: {
      const auto frequency = Number(f[9], 1'000'000);
      if (!frequency) return std::nullopt;
      s.frequency = static_cast<int>(*frequency);
      break;
    }
    case FrequencyKind::Range: {
      const QList<QByteArray> ends = f[9].split('-');
      const auto lowest = ends.size() == 2 ? Number(ends[0], 1'000'000) : std::nullopt;
      const auto highest = ends.size() == 2 ? Number(ends[1], 1'000'000) : std::nullopt;
      if (!lowest || !highest) return std::nullopt;
      s.frequency = static_cast<int>(*lowest);
      s.highest = static_cast<int>(*highest);
      break;
    }
    case FrequencyKind::None:
      if (!f[9].isEmpty()) return std::nullopt;
      break;
  }
  if (f[10] == "both" || f[10] == "left" || f[10] == "right" || f[10] == "none") {
    s.left = f[10] == "both" || f[10] == "left";
    s.right = f[10] == "both" || f[10] == "right";
  } else {
    return std::nullopt;
  }
  if (f[11] != "same" && f[11] != "reversed") return std::nullopt;
  s.reversedPhase = f[11] == "reversed";
  if (!f[12].isEmpty()) {
    bool ok = false;
    s.volumeDb = f[12].toDouble(&ok);
    if (!ok || !std::isfinite(*s.volumeDb)) return std::nullopt;
  }
  return r;
}

}  // namespace brumvale
