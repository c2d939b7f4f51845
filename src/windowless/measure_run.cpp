#include "windowless/measure_run.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include "cli/terminal_columns.h"
#include "measure/text_output.h"
#include "platform/output_devices.h"
#include "platform/sound_capture.h"
#include "platform/sound_server.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "session/live_measurement.h"
#include "windowless/device_list.h"
#include "windowless/stop_signals.h"

namespace brumvale {
namespace {

void Write(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

QString Fixed(double value, int decimals) {
  return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("nan");
}

bool WriteFile(const QString& path, const std::string& text) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(text.data(), static_cast<qint64>(text.size())) ==
             static_cast<qint64>(text.size()) &&
         file.commit();
}

QString Said(const QString& program, const QString& message) {
  return program + QLatin1String(": ") + message + u'\n';
}

}  // namespace

int MeasureWithoutWindow(const MeasurePresets& presets, int language, SoundServer& server,
                         SoundService& sound, SoundCapture& capture, OutputDevices& devices,
                         const Clocks& clocks, const MeasurementPlaces& places, std::FILE* out,
                         std::FILE* err) {
  const QString program = ProgramName(QCoreApplication::arguments());
  if (!server.WaitForConnection()) {
    Write(err, Said(program, LoadResString(text::kNoServerToList, language)));
    return 1;
  }
  // A device the server does not have is named before anything plays.
  if (presets.device) {
    const std::optional<std::vector<ListedDevice>> listed = devices.List();
    const std::string name = presets.device->toStdString();
    if (listed && std::none_of(listed->begin(), listed->end(),
                               [&](const ListedDevice& device) { return device.name == name; })) {
      QStringList names;
      for (const ListedDevice& device : *listed) {
        names << SafeTerminalText(QString::fromStdString(device.name));
      }
      Write(err, Said(program, QStringLiteral("--device '%1': %2")
                                   .arg(SafeTerminalText(*presets.device),
                                        LoadResString(text::kNoSuchDevice, language)
                                            .arg(names.join(QStringLiteral(", "))))));
      return kUsageError;
    }
  }

  LiveMeasurement::Settings settings;
  settings.sweep.from = presets.from.value_or(20);
  settings.sweep.to = presets.to.value_or(20000);
  settings.sweep.length = presets.sweepLength.value_or(5);
  settings.sweep.level = presets.level.value_or(settings.sweep.level);
  settings.repeats = presets.repeats.value_or(3);
  settings.output = presets.device.value_or(QString()).toStdString();
  settings.input = presets.input.value_or(QString()).toStdString();
  if (presets.referenceChannel) {
    settings.reference = *presets.referenceChannel == 0 ? LiveMeasurement::Reference::Left
                                                        : LiveMeasurement::Reference::Right;
  }
  settings.volumeDb = presets.volumeDb;
  QString calibration;
  if (presets.calibration) {
    QString why;
    settings.analysis.calibration = ReadCalibration(*presets.calibration, language, &why);
    if (!settings.analysis.calibration) {
      Write(err, Said(program, SafeTerminalText(why)));
      return 1;
    }
    calibration = QFileInfo(*presets.calibration).absoluteFilePath();
  }

  QEventLoop loop;
  LiveMeasurement measurement({sound, capture, devices, clocks});
  int shownRepeat = -1;
  measurement.changed = [&] {
    const LiveMeasurement::Status& now = measurement.Now();
    if (now.phase == LiveMeasurement::Phase::Playing && now.repeat != shownRepeat) {
      shownRepeat = now.repeat;
      Write(err,
            LoadResString(text::kMeasuringLine, language).arg(now.repeat + 1).arg(now.repeats) +
                u'\n');
    }
  };
  measurement.finished = [&] { loop.quit(); };
  StopSignals stop([&](int) { measurement.Stop(); });
  measurement.Start(settings);
  loop.exec();

  const LiveMeasurement::Status& now = measurement.Now();
  if (now.phase != LiveMeasurement::Phase::Done || !now.result) {
    Write(err, Said(program, FailureText(now, language)));
    return 1;
  }
  const LiveMeasurement::Result& result = *now.result;
  QString text;
  for (std::size_t i = 0; i < result.repeats.size(); ++i) {
    const measure::Analysis& analysis = result.repeats[i].analysis;
    text += LoadResString(text::kMeasureRepeatLine, language)
                .arg(i + 1)
                .arg(result.repeats.size())
                .arg(Fixed(analysis.delay_seconds * 1000, 2), Fixed(analysis.snr_db, 1)) +
            u'\n';
  }
  text += LoadResString(text::kMeasureBandsHeading, language) + u'\n';
  for (const measure::BandScatter& band : result.scatter) {
    text += QStringLiteral("%1 %2 %3 %4\n")
                .arg(QString::number(band.nominal, 'g', 6), 6)
                .arg(Fixed(band.mean_db, 2), 8)
                .arg(Fixed(band.deviation_db, 2), 6)
                .arg(Fixed(band.range_db, 2), 6);
  }
  Write(out, text);

  const std::pair<const std::optional<QString>*, std::string> files[] = {
      {&presets.writeResponse,
       presets.writeResponse ? measure::ResponseText(MeanResponse(result.repeats)) : std::string()},
      {&presets.writeDistortion, presets.writeDistortion
                                     ? measure::DistortionText(MeanDistortion(result.repeats))
                                     : std::string()},
  };
  int status = 0;
  for (const auto& [path, contents] : files) {
    if (!*path || WriteFile(**path, contents)) continue;
    Write(err,
          Said(program,
               LoadResString(text::kMeasureCannotWrite, language).arg(SafeTerminalText(**path))));
    status = 1;
  }
  StoredMeasurement kept = LiveMeasurementKept(result, settings, calibration, server, devices);
  if (KeepMeasurement(kept, places, program, language, out, err) != 0) status = 1;
  return status;
}

StoredMeasurement LiveMeasurementKept(const LiveMeasurement::Result& result,
                                      const LiveMeasurement::Settings& settings,
                                      const QString& calibration, SoundServer& server,
                                      OutputDevices& devices) {
  StoredMeasurement kept = StoredOf(result);
  kept.device = QString::fromStdString(settings.output);
  if (kept.device.isEmpty()) {
    for (const ListedDevice& device : devices.List().value_or(std::vector<ListedDevice>())) {
      if (device.isDefault) kept.device = QString::fromStdString(device.name);
    }
  }
  kept.input = QString::fromStdString(settings.input);
  if (kept.input.isEmpty()) {
    for (const ListedInput& input : ListInputs(server).value_or(std::vector<ListedInput>())) {
      if (input.isDefault) kept.input = QString::fromStdString(input.name);
    }
  }
  kept.time = QDateTime::currentDateTimeUtc();
  kept.calibration = calibration;
  return kept;
}

int PrintInputList(SoundServer& server, int language, std::FILE* out, std::FILE* err) {
  const std::optional<std::vector<ListedInput>> listed =
      server.WaitForConnection() ? ListInputs(server) : std::nullopt;
  std::optional<std::vector<DeviceRow>> rows;
  if (listed) {
    rows.emplace();
    for (const ListedInput& input : *listed) {
      QStringList marks;
      if (input.isMonitor) marks << LoadResString(text::kMonitorWord, language);
      if (input.isDefault) marks << LoadResString(text::kDefaultDeviceWord, language);
      rows->push_back({input.name, input.description, marks});
    }
  }
  return PrintDeviceRows(rows, text::kNoInputs, language, out, err);
}

}  // namespace brumvale
