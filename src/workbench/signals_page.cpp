#include "workbench/signals_page.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSettings>
#include <QVBoxLayout>

#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "session/signal_file.h"
#include "session/signal_table.h"
#include "workbench/spoken_label.h"

namespace brumvale {
namespace {

using namespace text;

std::size_t IndexOf(Waveform waveform) { return static_cast<std::size_t>(OptionIndexOf(waveform)); }

// How much of the loop's start the picture draws: four periods of a tone, 50 ms of the rest.
double StretchSeconds(const StandardSignal& signal) {
  if (FrequencyKindOf(signal.waveform) == FrequencyKind::One && signal.frequency > 0) {
    return std::clamp(4.0 / signal.frequency, 0.001, 0.2);
  }
  return 0.05;
}

// The words the settings file keeps the channels and phase by, as the command line takes them.
constexpr const char* kChannelWords[] = {"both", "left", "right"};
constexpr const char* kPhaseWords[] = {"same", "reversed"};

std::vector<std::uint8_t> PlayedImage(const StandardSignal& signal) {
  return SignalImage(signal, {.atLevel = true});
}

}  // namespace

SignalsPage::SignalsPage(WorkbenchContext& context, QWidget* parent)
    : QWidget(parent), context_(context), picture_(context.Language()), renderer_(PlayedImage) {
  const int language = context.Language();
  setObjectName(QStringLiteral("SignalsPage"));
  for (const SignalEntry& entry : SignalTable()) {
    Presets presets;
    presets.waveform = entry->waveform;
    settings_[IndexOf(entry->waveform)] = PresetStandardSignal(presets);
  }

  auto* listLabel = new QLabel(LoadResString(kSignalListLabel, language), this);
  listLabel->setBuddy(&list_);
  list_.setAccessibleName(LoadResString(kSignalListName, language));
  for (const Waveform waveform : Listed()) {
    auto* item = new QListWidgetItem(LoadResString(SignalOf(waveform).nameId, language), &list_);
    item->setData(Qt::UserRole, static_cast<int>(waveform));
  }
  list_.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* group = new QGroupBox(LoadResString(kSignalSettingsTitle, language), this);
  form_ = new QFormLayout(group);
  const QString hertz = LoadResString(kHertzSuffix, language);
  const QString seconds = LoadResString(kSecondsSuffix, language);
  const auto row = [&](QWidget& field, int labelId, QLabel* label = nullptr) {
    if (!label) label = new QLabel(group);
    label->setText(LoadResString(labelId, language));
    label->setBuddy(&field);
    field.setAccessibleName(SpokenLabel(label->text()));
    form_->addRow(label, &field);
  };
  for (QSpinBox* box : {&frequency_, &from_, &to_}) {
    box->setSuffix(hertz);
    box->setKeyboardTracking(false);
  }
  level_.setSuffix(LoadResString(kDbfsSuffix, language));
  level_.setDecimals(1);
  level_.setSingleStep(0.5);
  period_.setSuffix(seconds);
  period_.setDecimals(1);
  period_.setRange(kPeriodRange.lowest, kPeriodRange.highest);
  dwell_.setSuffix(seconds);
  dwell_.setDecimals(1);
  dwell_.setSingleStep(0.1);
  dwell_.setRange(kDwellRange.lowest, kDwellRange.highest);
  for (QDoubleSpinBox* box : {&level_, &period_, &dwell_}) box->setKeyboardTracking(false);
  for (const int id : {kBothChannelsChoice, kLeftChannelChoice, kRightChannelChoice}) {
    channels_.addItem(LoadResString(id, language));
  }
  for (const int id : {kSamePhaseChoice, kReversedPhaseChoice}) {
    phase_.addItem(LoadResString(id, language));
  }
  row(frequency_, kFrequencySettingLabel);
  row(level_, kRmsLevelSettingLabel, &levelLabel_);
  row(from_, kFromSettingLabel);
  row(to_, kToSettingLabel);
  row(period_, kPeriodSettingLabel);
  row(dwell_, kDwellSettingLabel);
  row(channels_, kChannelsSettingLabel);
  row(phase_, kPhaseSettingLabel);

  const std::pair<QPushButton*, int> buttons[] = {
      {&play_, kPlaySignalButton}, {&stop_, kStopSignalButton}, {&save_, kSaveSignalButton}};
  auto* buttonRow = new QHBoxLayout;
  for (const auto& [button, id] : buttons) {
    button->setText(LoadResString(id, language));
    button->setAccessibleName(SpokenLabel(button->text()));
    buttonRow->addWidget(button);
  }
  buttonRow->addStretch(1);
  status_.setWordWrap(true);

  auto* left = new QVBoxLayout;
  left->addWidget(listLabel);
  left->addWidget(&list_, 1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(group);
  middle->addLayout(buttonRow);
  middle->addWidget(&status_);
  middle->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(middle);
  layout->addWidget(&picture_, 1);
  QWidget* order[] = {&list_,  &frequency_, &level_, &from_, &to_,   &period_,
                      &dwell_, &channels_,  &phase_, &play_, &stop_, &save_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  Restore();
  ShowChosen();
  PlayerChanged();

  connect(&list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || showing_) return;
    chosen_ = Listed()[static_cast<std::size_t>(row)];
    ShowChosen();
  });
  for (QSpinBox* box : {&frequency_, &from_, &to_}) {
    connect(box, &QSpinBox::valueChanged, this, &SignalsPage::Changed);
  }
  for (QDoubleSpinBox* box : {&level_, &period_, &dwell_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, &SignalsPage::Changed);
  }
  for (QComboBox* box : {&channels_, &phase_}) {
    connect(box, &QComboBox::currentIndexChanged, this, &SignalsPage::Changed);
  }
  connect(&play_, &QPushButton::clicked, this, [this] {
    if (!Problem().isEmpty()) return;
    context_.player.PlaySignal(Chosen());
    PlayerChanged();
  });
  connect(&stop_, &QPushButton::clicked, this, [this] {
    context_.player.Stop();
    PlayerChanged();
  });
  connect(&save_, &QPushButton::clicked, this, &SignalsPage::SaveAsWav);
}

SignalsPage::~SignalsPage() {
  if (measurer_.joinable()) measurer_.join();
  if (saver_.joinable()) saver_.join();
}

std::vector<Waveform> SignalsPage::Listed() {
  std::vector<Waveform> listed;
  for (const SignalEntry& entry : SignalTable()) {
    // The channel test goes round a device's channels: the Channels page plays it.
    if (!entry->Takes(Setting::Layout)) listed.push_back(entry->waveform);
  }
  return listed;
}

void SignalsPage::Choose(Waveform waveform) {
  const std::vector<Waveform> listed = Listed();
  const auto at = std::find(listed.begin(), listed.end(), waveform);
  if (at != listed.end()) list_.setCurrentRow(static_cast<int>(at - listed.begin()));
}

StandardSignal SignalsPage::Chosen() const { return settings_[IndexOf(chosen_)]; }

bool SignalsPage::Shows(Setting setting) const {
  const SignalDescription& described = Describe(chosen_);
  if (!described.Takes(setting)) return false;
  switch (setting) {
    // The noises keep where the window's slider stands, which they do not play.
    case Setting::Frequency:
      return described.frequency == FrequencyKind::One;
    // A recording plays as it is.
    case Setting::Channels:
    case Setting::Phase:
      return !described.recording;
    default:
      return true;
  }
}

void SignalsPage::SetRenderer(Renderer renderer) {
  renderer_ = std::move(renderer);
  Measure();
}

void SignalsPage::ShowChosen() {
  showing_ = true;
  const SignalDescription& described = Describe(chosen_);
  const StandardSignal& signal = settings_[IndexOf(chosen_)];
  Choose(chosen_);
  const int language = context_.Language();
  frequency_.setRange(static_cast<int>(described.band.lowest),
                      static_cast<int>(described.band.highest));
  frequency_.setValue(signal.frequency);
  const SettingRange levels = described.LevelRange();
  level_.setRange(levels.lowest, levels.highest);
  level_.setValue(signal.level);
  levelLabel_.setText(LoadResString(
      described.levelKind == LevelKind::Peak ? kPeakLevelSettingLabel : kRmsLevelSettingLabel,
      language));
  level_.setAccessibleName(SpokenLabel(levelLabel_.text()));
  for (QSpinBox* box : {&from_, &to_}) {
    box->setRange(static_cast<int>(described.band.lowest),
                  static_cast<int>(described.band.highest));
  }
  from_.setValue(signal.from);
  to_.setValue(signal.to);
  period_.setValue(signal.period);
  dwell_.setValue(signal.dwell);
  channels_.setCurrentIndex(signal.left && signal.right ? 0 : signal.left ? 1 : 2);
  phase_.setCurrentIndex(signal.reversedPhase ? 1 : 0);
  phase_.setEnabled(signal.left && signal.right);
  const std::pair<QWidget*, Setting> rows[] = {
      {&frequency_, Setting::Frequency}, {&level_, Setting::Level},
      {&from_, Setting::From},           {&to_, Setting::To},
      {&period_, Setting::Period},       {&dwell_, Setting::Dwell},
      {&channels_, Setting::Channels},   {&phase_, Setting::Phase}};
  for (const auto& [field, setting] : rows) form_->setRowVisible(field, Shows(setting));
  showing_ = false;
  Keep();
  ShowStatus();
  Measure();
}

void SignalsPage::TakeSettings() {
  StandardSignal& signal = settings_[IndexOf(chosen_)];
  signal.frequency = frequency_.value();
  signal.level = level_.value();
  signal.from = from_.value();
  signal.to = to_.value();
  signal.period = period_.value();
  signal.dwell = dwell_.value();
  signal.left = channels_.currentIndex() != 2;
  signal.right = channels_.currentIndex() != 1;
  // One channel alone plays in the same phase, as the command line places it.
  signal.reversedPhase = signal.left && signal.right && phase_.currentIndex() == 1;
  phase_.setEnabled(signal.left && signal.right);
}

void SignalsPage::Changed() {
  if (showing_) return;
  TakeSettings();
  Keep();
  ShowStatus();
  Measure();
}

QString SignalsPage::Problem() const {
  const SignalDescription& described = Describe(chosen_);
  if (!described.Takes(Setting::From)) return {};
  const StandardSignal& signal = settings_[IndexOf(chosen_)];
  const int language = context_.Language();
  if (signal.from >= signal.to) return LoadResString(kSettingFromBelowTo, language);
  if (described.thirdOctaves && !HoldsThirdOctaveCentre(signal.from, signal.to)) {
    return LoadResString(kSettingNoCentre, language)
        .arg(QString::number(signal.from), QString::number(signal.to));
  }
  return {};
}

void SignalsPage::Measure() {
  if (measuring_) {
    // The loop being measured is already old: the newest settings are measured once it is done,
    // however many changes come meanwhile.
    measureAgain_ = true;
    picture_.SetMeasuring(true);
    return;
  }
  measureAgain_ = false;
  if (!Problem().isEmpty()) {
    measured_.reset();
    picture_.Show(std::nullopt);
    picture_.SetMeasuring(false);
    return;
  }
  measuring_ = true;
  picture_.SetMeasuring(true);
  if (measurer_.joinable()) measurer_.join();
  measurer_ = std::thread([this, signal = Chosen(), render = renderer_] {
    auto analysis = std::make_shared<std::optional<LoopAnalysis>>();
    try {
      *analysis = AnalyseLoop(render(signal), StretchSeconds(signal));
    } catch (const std::exception&) {
      // Nothing to show: Play says why, from the player.
    }
    QMetaObject::invokeMethod(
        this, [this, signal, analysis] { Measured(signal, std::move(*analysis)); },
        Qt::QueuedConnection);
  });
}

void SignalsPage::Measured(StandardSignal signal, std::optional<LoopAnalysis> analysis) {
  measuring_ = false;
  measured_ = signal;
  picture_.Show(std::move(analysis));
  picture_.SetMeasuring(false);
  if (measureAgain_) Measure();
}

void SignalsPage::SaveAsWav() {
  if (saving_ || !Problem().isEmpty()) return;
  const int language = context_.Language();
  const StandardSignal signal = Chosen();
  QString suggested = QLatin1String(WaveformWord(signal.waveform));
  switch (FrequencyKindOf(signal.waveform)) {
    case FrequencyKind::One:
      suggested += QStringLiteral("-%1").arg(signal.frequency);
      break;
    case FrequencyKind::Range:
      suggested += QStringLiteral("-%1-%2").arg(signal.from).arg(signal.to);
      break;
    case FrequencyKind::None:
      break;
  }
  const QString file = context_.services.dialogs.SaveFile(
      this, LoadResString(kSaveSignalTitle, language), suggested + QStringLiteral(".wav"),
      LoadResString(kWavFileFilter, language));
  if (file.isEmpty()) return;
  saving_ = true;
  ShowStatus();
  if (saver_.joinable()) saver_.join();
  saver_ = std::thread([this, signal, file] {
    QString error;
    bool written = false;
    try {
      written = WriteStandardSignalFile(signal, file, &error);
    } catch (const std::exception& failure) {
      error = file + QLatin1String(": ") + QString::fromLocal8Bit(failure.what());
    }
    QMetaObject::invokeMethod(
        this, [this, written, error] { Saved(written, error); }, Qt::QueuedConnection);
  });
}

void SignalsPage::Saved(bool written, const QString& error) {
  saving_ = false;
  ShowStatus();
  if (written) return;
  const int language = context_.Language();
  context_.services.dialogs.Tell(this, LoadResString(kSaveSignalFailed, language).arg(error),
                                 LoadResString(kSaveSignalTitle, language));
}

void SignalsPage::PlayerChanged() {
  stop_.setEnabled(context_.player.Now().playing != SessionPlayer::Playing::Nothing);
  ShowStatus();
}

void SignalsPage::ShowStatus() {
  const QString problem = Problem();
  play_.setEnabled(problem.isEmpty());
  save_.setEnabled(problem.isEmpty() && !saving_);
  const SessionPlayer::Status& now = context_.player.Now();
  const int language = context_.Language();
  QString status = problem;
  if (status.isEmpty()) status = now.failure;
  if (status.isEmpty() && now.rendering) status = LoadResString(kSignalPreparing, language);
  if (status.isEmpty() && now.playing == SessionPlayer::Playing::Signal) {
    status = LoadResString(kSignalPlaying, language);
  }
  status_.setText(status);
  status_.setAccessibleName(status);
}

void SignalsPage::Keep() const {
  QSettings* settings = context_.settings;
  if (!settings) return;
  const SignalDescription& described = Describe(chosen_);
  const StandardSignal& signal = settings_[IndexOf(chosen_)];
  settings->remove(QStringLiteral("signal"));
  settings->beginGroup(QStringLiteral("signal"));
  settings->setValue(QStringLiteral("waveform"), QLatin1String(described.word));
  if (Shows(Setting::Frequency)) settings->setValue(QStringLiteral("frequency"), signal.frequency);
  if (described.Takes(Setting::Level)) settings->setValue(QStringLiteral("level"), signal.level);
  if (described.Takes(Setting::From)) {
    settings->setValue(QStringLiteral("from"), signal.from);
    settings->setValue(QStringLiteral("to"), signal.to);
  }
  if (described.Takes(Setting::Period)) settings->setValue(QStringLiteral("period"), signal.period);
  if (described.Takes(Setting::Dwell)) settings->setValue(QStringLiteral("dwell"), signal.dwell);
  if (Shows(Setting::Channels)) {
    const int channels = signal.left && signal.right ? 0 : signal.left ? 1 : 2;
    settings->setValue(QStringLiteral("channels"), QLatin1String(kChannelWords[channels]));
    settings->setValue(QStringLiteral("phase"),
                       QLatin1String(kPhaseWords[signal.reversedPhase ? 1 : 0]));
  }
  settings->endGroup();
}

void SignalsPage::Restore() {
  QSettings* settings = context_.settings;
  if (!settings) return;
  settings->beginGroup(QStringLiteral("signal"));
  const std::optional<Waveform> named =
      WaveformNamed(settings->value(QStringLiteral("waveform")).toString().toStdString());
  const std::vector<Waveform> listed = Listed();
  if (named && std::find(listed.begin(), listed.end(), *named) != listed.end()) {
    chosen_ = *named;
    const SignalDescription& described = Describe(chosen_);
    StandardSignal& signal = settings_[IndexOf(chosen_)];
    // Each value as the page would take it, or its default where the file holds another.
    const auto number = [&](const char* key, SettingRange range, auto& value) {
      bool read = false;
      const double kept = settings->value(QLatin1String(key)).toDouble(&read);
      if (read && range.Holds(kept))
        value = static_cast<std::remove_reference_t<decltype(value)>>(kept);
    };
    if (described.Takes(Setting::Frequency)) number("frequency", described.band, signal.frequency);
    if (described.Takes(Setting::Level)) number("level", described.LevelRange(), signal.level);
    if (described.Takes(Setting::From)) {
      StandardSignal range = signal;
      number("from", described.band, range.from);
      number("to", described.band, range.to);
      if (range.from < range.to &&
          (!described.thirdOctaves || HoldsThirdOctaveCentre(range.from, range.to))) {
        signal.from = range.from;
        signal.to = range.to;
      }
    }
    if (described.Takes(Setting::Period)) number("period", kPeriodRange, signal.period);
    if (described.Takes(Setting::Dwell)) number("dwell", kDwellRange, signal.dwell);
    if (described.Takes(Setting::Channels) && !described.recording) {
      const QString channels = settings->value(QStringLiteral("channels")).toString();
      for (int i = 0; i < 3; ++i) {
        if (channels == QLatin1String(kChannelWords[i])) {
          signal.left = i != 2;
          signal.right = i != 1;
        }
      }
      const QString phase = settings->value(QStringLiteral("phase")).toString();
      if (phase == QLatin1String(kPhaseWords[0])) signal.reversedPhase = false;
      if (phase == QLatin1String(kPhaseWords[1])) signal.reversedPhase = true;
      if (!(signal.left && signal.right)) signal.reversedPhase = false;
    }
  }
  settings->endGroup();
}

}  // namespace brumvale
