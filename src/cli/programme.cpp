#include "cli/programme.h"

#include <algorithm>
#include <cmath>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "cli/terminal_columns.h"
#include "engine/waveform.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"

namespace brumvale {
namespace {

using namespace text;

constexpr double kLowestLevel = -60;
constexpr double kHighestLevel = -6;

LoadedProgramme Failed(const QString& name, const QString& error) {
  LoadedProgramme failed;
  failed.name = name;
  failed.error = error;
  return failed;
}

// The programme's text: a built-in's, or the file's bytes; or why there is none.
struct Source {
  QString name;
  QByteArray bytes;
  QString error;
};

Source ReadSource(const QString& nameOrFile, int language) {
  if (const std::optional<QString> text = BuiltInProgrammeText(nameOrFile)) {
    return {nameOrFile, text->toUtf8(), {}};
  }
  const QFileInfo info(nameOrFile);
  const QString path = info.absoluteFilePath();
  if (nameOrFile.isEmpty() || !info.exists()) {
    return {nameOrFile,
            {},
            LoadResString(kNoSuchProgramme, language)
                .arg(nameOrFile, BuiltInProgrammeNames().join(QStringLiteral(", ")))};
  }
  const auto notRead = [&](const QString& reason) {
    return Source{path, {}, LoadResString(kProgrammeNotRead, language).arg(path, reason)};
  };
  if (info.isDir()) return notRead(LoadResString(kIsADirectory, language));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // Qt's own reason is the system's English one; the usual one has our words.
    return notRead(info.isReadable() ? file.errorString()
                                     : LoadResString(kPermissionDenied, language));
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    return notRead(LoadResString(kInputOutputError, language));
  }
  return {path, std::move(bytes), {}};
}

// Levels are typed to tenths or hundredths of a dB; the shift is taken to a thousandth, so
// that -30 + 1.2 is -28.8 and not a bound missed by a rounding error.
double Shifted(double stepLevel, double shift) {
  return std::round((stepLevel + shift) * 1000) / 1000;
}

}  // namespace

LoadedProgramme LoadProgramme(const QString& nameOrFile, std::optional<double> level,
                              int language) {
  const Source source = ReadSource(nameOrFile, language);
  if (!source.error.isEmpty()) return Failed(source.name, source.error);
  const auto mistake = [&](int line, const QString& reason) {
    return Failed(source.name, LoadResString(kProgrammeMistakeAt, language)
                                   .arg(source.name, QString::number(line), reason));
  };
  ProgrammeFile read = ReadProgramme(QString::fromUtf8(source.bytes), language);
  if (!read.Read()) return mistake(read.errorLine, read.error);
  if (level) {
    const double shift = *level - kDefaultStepLevel;
    for (ProgrammeStep& step : read.steps) {
      if (!step.signal || IsWindowWaveform(step.signal->waveform.value_or(Waveform::Sine))) {
        continue;
      }
      const double shifted = Shifted(step.signal->level.value_or(kDefaultStepLevel), shift);
      if (shifted < kLowestLevel || shifted > kHighestLevel) {
        return mistake(step.line, LoadResString(kLevelShiftOutOfRange, language)
                                      .arg(QString::number(*level), QString::number(shifted)));
      }
      step.signal->level = shifted;
    }
  }
  LoadedProgramme loaded;
  loaded.name = source.name;
  // A run resumed at another --level would play other levels under the same name: the shift
  // is part of what the record knows the programme by.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(source.bytes);
  if (level) hash.addData(QStringLiteral("\n--level %1\n").arg(*level).toUtf8());
  loaded.fingerprint = QString::fromLatin1(hash.result().toHex());
  loaded.steps = std::move(read.steps);
  return loaded;
}

QString ProgrammeTime(long long seconds, int language) {
  const long long minutes = seconds / 60;
  if (minutes < 60) return LoadResString(kWholeMinutes, language).arg(minutes);
  if (minutes % 60 == 0) return LoadResString(kWholeHours, language).arg(minutes / 60);
  return LoadResString(kHoursAndMinutes, language).arg(minutes / 60).arg(minutes % 60);
}

QString ProgrammeListText(int language) {
  const QStringList names = BuiltInProgrammeNames();
  int width = 0;
  for (const QString& name : names) width = std::max(width, TerminalColumns(name));
  QString text;
  for (const QString& name : names) {
    const LoadedProgramme programme = LoadProgramme(name, std::nullopt, language);
    text += name + QString(width - TerminalColumns(name) + 4, u' ') +
            LoadResString(kProgrammeLength, language)
                .arg(ProgrammeTime(ProgrammeSeconds(programme.steps), language),
                     ProgrammeTime(SoundingSeconds(programme.steps), language)) +
            u'\n';
  }
  return text;
}

}  // namespace brumvale
